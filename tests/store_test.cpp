// The account store's new file: its schema, the columns an older file gains, and the default
// settings of both languages. The files on disk are in store_test/files.cpp, queries and record
// writes in store_test/records.cpp, transactions and threads in store_test/threads.cpp.
#include "tests/store_test/fixture.h"

namespace {

struct Column {
    Column(std::string name_, std::string type_, std::string default_ = "", bool key_ = false)
        : name(std::move(name_)), type(std::move(type_)), default_value(std::move(default_)), key(key_) {}
    std::string name;
    std::string type;
    // A default written in SQL as an empty string literal reads back as the two-character text ''
    // and not as "", so the two cases stay distinct.
    std::string default_value;  // "" for none
    bool key = false;
};

std::vector<Column> columns_of(Core& core, const std::string& table) {
    std::vector<Column> out;
    for (auto& row : stored_query(core, "PRAGMA table_info('" + table + "')")) {
        out.push_back({row["name"].string_value(), row["type"].string_value(),
                       row["dflt_value"].is_null() ? "" : row["dflt_value"].string_value(), row["pk"].number_value() > 0});
    }
    return out;
}

// Compares declared order as well as content, so a column added in the wrong place fails even if
// every name is present; each message names the table and column at fault.
void expect_columns(Core& core, const std::string& table, const std::vector<Column>& columns) {
    auto actual = columns_of(core, table);
    // ASSERT returns from the helper on a size mismatch, so the loop below never indexes past the
    // shorter vector.
    ASSERT_EQ(actual.size(), columns.size()) << table;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(actual[i].name, columns[i].name) << table << " column " << i;
        EXPECT_EQ(actual[i].type, columns[i].type) << table << "." << columns[i].name;
        EXPECT_EQ(actual[i].default_value, columns[i].default_value) << table << "." << columns[i].name;
        EXPECT_EQ(actual[i].key, columns[i].key) << table << "." << columns[i].name;
    }
}

// Builds columns of one declared type with no default and no key, keeping the order of the names
// given.
std::vector<Column> plain(std::initializer_list<const char*> names, const char* type) {
    std::vector<Column> out;
    for (const char* name : names) out.push_back({name, type, "", false});
    return out;
}

// Adds at the end, so the order of the append and push_back calls below is the column order the
// tests expect.
void append(std::vector<Column>& to, const std::vector<Column>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Maps each table name to its columns in declared order. The map sorts by table name, which
// matters only for its size and the per-table checks; the order inside each vector is what the
// tests compare.
std::map<std::string, std::vector<Column>> expected_schema() {
    std::map<std::string, std::vector<Column>> s;
    // Settings starts with three columns here and gets the three moment columns appended last,
    // before returning, so it ends with six.
    s["settings"] = {{"recordName", "VARCHAR", "", true}, {"value", "VARCHAR"}, {"synced", "INT", "0"}};
    // When a settings, client, item or stock row last changed, the moment of the change it stood over, and
    // that of the last change made here: added since the first layout, at the end.
    const std::vector<Column> moments = {
        {"modified", "BIGINT", "0"}, {"supersedes", "BIGINT", "0"}, {"editedHere", "BIGINT", "0"}};

    // Clients come to 22 columns: the key, seven plain texts, nine texts defaulting to '', search,
    // synced and the three moments.
    auto& clients = s["clients"];
    clients = {{"recordName", "VARCHAR", "", true}};
    append(clients, plain({"currency_id", "payment_id", "term_id", "country_code", "currency_code", "status", "name"},
                          "VARCHAR"));
    // These nine default to an empty SQL string, so their expected default text is '' while the
    // seven above have none.
    for (const char* name : {"identifier_number", "other", "state", "city", "street", "postcode", "email", "phone", "note"})
        clients.push_back({name, "VARCHAR", "''"});
    clients.push_back({"search", "VARCHAR"});
    clients.push_back({"synced", "INT", "0"});
    append(clients, moments);

    // Items come to 18 columns; only type among the leading columns carries a '' default, and the
    // three prices are DOUBLE.
    auto& items = s["items"];
    items = {{"recordName", "VARCHAR", "", true}, {"tax_id", "VARCHAR"}, {"unit_id", "VARCHAR"}, {"type", "VARCHAR", "''"}};
    append(items, plain({"name", "description", "sku", "upc"}, "VARCHAR"));
    append(items, plain({"selling_price", "purchase_price", "clearing_price"}, "DOUBLE"));
    append(items, plain({"price_type", "note", "search"}, "VARCHAR"));
    items.push_back({"synced", "INT", "0"});
    append(items, moments);

    // Documents keep their own created and modified BIGINT columns and a change tag, and take no
    // moment columns.
    auto& documents = s["documents"];
    documents = {{"recordName", "VARCHAR", "", true}, {"recordChangeTag", "VARCHAR", "''"}};
    append(documents, plain({"clientRecordName", "reference_recordName"}, "VARCHAR"));
    append(documents, plain({"created", "modified"}, "BIGINT"));
    append(documents, plain({"payment_id", "language_code", "currency_code", "type", "client_status"}, "VARCHAR"));
    documents.push_back({"number", "INT"});
    append(documents, plain({"number_formatted", "reference_number_formatted", "template"}, "VARCHAR"));
    documents.push_back({"paid", "INT"});
    append(documents,
           plain({"issue_date", "delivery_date", "due_date", "supplier_name", "supplier_country_code", "supplier_state",
                  "supplier_city", "supplier_street", "supplier_postcode", "supplier_address",
                  "supplier_identifier_number", "supplier_other", "client_name", "client_country_code", "client_state",
                  "client_city", "client_street", "client_postcode", "client_address", "client_identifier_number",
                  "client_other", "client_email", "client_phone", "payment_name", "payment_bank", "header_note",
                  "footer_note"},
                 "VARCHAR"));
    append(documents, plain({"exchange_rate", "total_net_amount", "total_tax_amount", "total_gross_amount"}, "DOUBLE"));
    append(documents, plain({"nav_transaction_id", "nav_status"}, "VARCHAR"));
    documents.push_back({"task_progress", "INT", "0"});
    append(documents, plain({"task_repeat", "search"}, "VARCHAR"));
    documents.push_back({"synced", "INT", "0"});
    // Added since the first layout, at the end.
    documents.push_back({"supplier_email", "VARCHAR", "''"});
    // These trailing six columns are the ones the older-file test drops to fake the first layout;
    // reopening must bring them back in this order with these defaults.
    documents.push_back({"supplier_phone", "VARCHAR", "''"});
    documents.push_back({"document_id", "VARCHAR", "''"});
    documents.push_back({"piece_modified", "VARCHAR", "''"});
    documents.push_back({"cashbook_owed", "INT", "0"});
    documents.push_back({"replacedChangeTag", "VARCHAR", "''"});

    // Lines are keyed by id instead of recordName and carry neither synced nor moment columns.
    auto& lines = s["document_lines"];
    lines = {{"id", "VARCHAR", "", true}};
    append(lines, plain({"documentRecordName", "itemRecordName", "item_type", "tax_id", "unit_id", "name", "description",
                         "sku", "upc", "tax_name", "tax_summary_name", "tax_summary_name2"},
                        "VARCHAR"));
    append(lines, plain({"tax_rate", "tax_rate2"}, "DOUBLE"));
    lines.push_back({"tax_compound", "INT"});
    lines.push_back({"unit_name", "VARCHAR"});
    lines.push_back({"unit_digits", "INT"});
    lines.push_back({"price_type", "VARCHAR"});
    append(lines, plain({"price", "quantity"}, "DOUBLE"));
    lines.push_back({"discount_type", "VARCHAR"});
    append(lines, plain({"discount", "discount_net_amount", "discount_tax_amount", "discount_gross_amount", "net_amount",
                         "tax_amount", "gross_amount"},
                        "DOUBLE"));
    lines.push_back({"task_completed", "INT", "0"});
    lines.push_back({"search", "VARCHAR"});

    // Inventory keeps quantity and the FIFO and LIFO remainders as INT, their histories as text,
    // and prices and profits as DOUBLE.
    auto& inventory = s["inventory"];
    inventory = {{"recordName", "VARCHAR", "", true}};
    append(inventory, plain({"documentRecordName", "clientRecordName", "itemRecordName"}, "VARCHAR"));
    inventory.push_back({"created", "BIGINT"});
    append(inventory, plain({"number_formatted", "client_name", "item_name", "reason", "issue_date"}, "VARCHAR"));
    append(inventory, plain({"quantity", "remaining_fifo", "remaining_lifo"}, "INT"));
    append(inventory, plain({"remaining_history_fifo", "remaining_history_lifo"}, "VARCHAR"));
    append(inventory,
           plain({"price", "last_avg_purchase_price", "profit_fifo", "profit_lifo", "profit_avg", "profit_clearing"},
                 "DOUBLE"));
    inventory.push_back({"stock", "INT"});
    append(inventory, plain({"note", "search"}, "VARCHAR"));
    inventory.push_back({"synced", "INT", "0"});
    append(inventory, moments);

    // The change tag, the copy, the copy the deletion was made on, the row's table, the copy its own
    // upload had replaced and when the deletion was made, added since the first layout.
    s["deleted"] = {{"recordName", "VARCHAR", "", true},
                    {"recordChangeTag", "VARCHAR", "''"},
                    {"deletedCopy", "VARCHAR", "''"},
                    {"madeOnChangeTag", "VARCHAR", "''"},
                    {"deletedTable", "VARCHAR", "''"},
                    {"replacedChangeTag", "VARCHAR", "''"},
                    {"deletedAt", "BIGINT", "0"}};
    // Settings takes the moments only here, so its three columns come first and the moments close
    // the vector, as for clients, items and inventory.
    append(s["settings"], moments);
    return s;
}

// Accepts only 36 characters with hyphens at positions 8, 13, 18 and 23 and uppercase hex digits
// elsewhere. For example, 1234ABCD-0000-0000-0000-00000000ABCD passes, but the same text with abcd
// fails on the lowercase letters.
bool is_uuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Replaces every `id` that is a fresh UUID by "UUID" and collects the ids.
Json without_ids(const Json& value, std::vector<std::string>& ids) {
    // Arrays and objects are rebuilt member by member, so the result keeps the input's shape with
    // only the id values changed.
    if (value.is_array()) {
        Json::array out;
        for (const Json& item : value.array_items()) out.push_back(without_ids(item, ids));
        return out;
    }
    if (value.is_object()) {
        Json::object out;
        for (const auto& [key, member] : value.object_items()) {
            // Only a key named id is replaced. A non-string id yields an empty string_value, fails
            // is_uuid and is copied through unchanged.
            if (key == "id" && is_uuid(member.string_value())) {
                ids.push_back(member.string_value());
                out[key] = "UUID";
            } else {
                out[key] = without_ids(member, ids);
            }
        }
        return out;
    }
    // Numbers, strings, booleans and null come back unchanged.
    return value;
}

// Pairs the texts with the keys by position, so each call must give its texts in the key order
// below. With fewer texts, the later keys are left out of the object.
Json::object labels(std::initializer_list<const char*> texts) {
    // 21 keys; every call in this file passes exactly 21 texts.
    static const char* keys[] = {"invoice",    "proforma",      "estimate",      "delivery_note", "purchase_order",
                                 "purchase_receive", "draft",    "reference",     "supplier",      "billto",
                                 "vendor",     "issue_date",    "delivery_date", "due_date",      "payment_name",
                                 "quantity",   "price",         "net",           "tax",           "gross",
                                 "total"};
    Json::object out;
    std::size_t i = 0;
    for (const char* text : texts) out[keys[i++]] = text;
    return out;
}

// The English label set, expected under translate.en whichever UI language made the database.
Json::object english_labels() {
    return labels({"Invoice", "Proforma", "Estimate", "Delivery Note", "Purchase Order", "Purchase Receive", "Draft",
                   "Reference", "Supplier", "Bill to", "Vendor", "Issue", "Delivery", "Due", "Payment", "Quantity",
                   "Price", "Net", "Tax", "Gross", "Total"});
}

// The German label set, expected under translate.de in both languages.
Json::object german_labels() {
    return labels({"Rechnung", "Proformarechnung", "Angebot", "Lieferschein", "Bestellung", "Wareneingangserfassung",
                   "Luftzug", "Referenz", "Verkauf", "Kunde", "Anbieter", "Rechnungsdatum", "Leistungsdatum",
                   "Zahlungsdatum", "Zahlung", "Anzahl", "Preis", "Nettobetrag", "MwSt.", "Bruttobetrag",
                   "Gesamtbetrag"});
}

// The eighteen rows of a new database with every id replaced by "UUID", as the UI language gives them.
std::vector<std::pair<std::string, Json>> expected_settings(bool hu) {
    // Picks the English or the Hungarian text for the language under test.
    auto t = [hu](const char* en, const char* hun) { return Json(hu ? hun : en); };
    Json::array currencies, taxes, units, languages;
    // English and German translations are present for both languages; the Hungarian set is added
    // below only when hu is true.
    Json::object translate{{"en", english_labels()}, {"de", german_labels()}};
    if (hu) {
        currencies.push_back(Json::object{{"code", "HUF"}, {"digits_line", 0}, {"digits_total", 0}, {"decimal_point", ","},
                                          {"thousands_sep", " "}, {"symbol", "Ft"}, {"pattern", "3412"}});
        // Only the first three taxes carry a rate. For example, i = 0 gives 27 for 27%, while i =
        // 3 (AAM) and every later name gets 0.
        int rates[] = {27, 18, 5};
        int i = 0;
        // Seventeen taxes, all with the same name and summary name, no second summary and no
        // compounding.
        for (const char* name : {"27%", "18%", "5%", "AAM", "TAM", "KBAET", "KBAUK", "EAM", "ATK", "EUFAD37", "EUFADE",
                                 "EUE", "HO", "FAD", "KAH", "KAM", "KAR"}) {
            taxes.push_back(Json::object{{"id", "UUID"}, {"name", name}, {"summary_name", name},
                                         {"rate", i < 3 ? rates[i] : 0}, {"summary_name2", ""}, {"rate2", 0},
                                         {"compound", 0}});
            ++i;
        }
        // Fifteen units, each with a fresh id and zero digits.
        for (const char* name : {"darab", "kilogramm", "karton", "csomag", "tonna", "hónap", "nap", "óra", "perc",
                                 "méter", "kilométer", "folyóméter", "liter", "köbméter", "kilowatt óra"})
            units.push_back(Json::object{{"id", "UUID"}, {"name", name}, {"digits", 0}});
        // The Hungarian database lists three languages with hu first; the English one lists two.
        languages = {Json::object{{"code", "hu"}}, Json::object{{"code", "en"}}, Json::object{{"code", "de"}}};
        translate["hu"] = labels({"Számla", "Díjbekérő", "Árajánlat", "Szállítólevél", "Megrendelés", "Bevételezés",
                                  "Piszkozat", "Hivatkozás", "Szállító", "Vevő", "Beszállító", "Kiállítás", "Teljesítés",
                                  "Határidő", "Fizetési mód", "Mennyiség", "Ár", "Nettó", "ÁFA", "Bruttó", "Összesen"});
    } else {
        currencies.push_back(Json::object{{"code", "USD"}, {"digits_line", 2}, {"digits_total", 0}, {"decimal_point", "."},
                                          {"thousands_sep", ","}, {"symbol", "$"}, {"pattern", "2034"}});
        currencies.push_back(Json::object{{"code", "EUR"}, {"digits_line", 2}, {"digits_total", 2}, {"decimal_point", ","},
                                          {"thousands_sep", "."}, {"symbol", "€"}, {"pattern", "3412"}});
        // rate2 is taken as Json so one helper can give both the integer 0 and the fractional
        // 9.975.
        auto tax = [](const char* name, const char* summary, int rate, const char* summary2, Json rate2) {
            return Json::object{{"id", "UUID"}, {"name", name}, {"summary_name", summary}, {"rate", rate},
                                {"summary_name2", summary2}, {"rate2", rate2}, {"compound", 0}};
        };
        // Three taxes; only the third has a second summary name and rate.
        taxes = {tax("5%", "5%", 5, "", 0), tax("10%", "10%", 10, "", 0), tax("GST/QST", "GST", 5, "QST", 9.975)};
        units = {Json::object{{"id", "UUID"}, {"name", "Each"}, {"digits", 0}},
                 Json::object{{"id", "UUID"}, {"name", "Hour"}, {"digits", 0}}};
        languages = {Json::object{{"code", "en"}}, Json::object{{"code", "de"}}};
    }
    // formats starts with the date pattern and gains three keys per document type in the loop
    // below, 19 members in all.
    Json::object formats{{"date", hu ? "YYYY. MM. DD." : "YYYY-MM-DD"}};
    const std::pair<const char*, Json> prefixes[] = {
        {"invoice", t("INVOICE", "SZAMLA")},          {"estimate", t("ESTIMATE", "ARAJANLAT")},
        {"proforma", t("PROFORMA", "PROFORMA")},      {"delivery_note", t("DELIVERY", "SZLEV")},
        {"purchase_order", t("PO", "RENDELES")},      {"purchase_receive", t("RECEIVE", "BEVETELEZES")}};
    // Each of the six types gets the same number pattern, its own prefix and an initial number of
    // 1. For example, invoice gives invoice_number, invoice_number_prefix and
    // invoice_number_initial.
    for (const auto& [type, prefix] : prefixes) {
        formats[std::string(type) + "_number"] = "/YYYY-NNNN";
        formats[std::string(type) + "_number_prefix"] = prefix;
        formats[std::string(type) + "_number_initial"] = 1;
    }
    // The order of these 18 pairs must match the rowid order of the settings rows, because the
    // test compares them index by index.
    return {
        {"local", Json::object{{"db_ver", "221101"}, {"syncToken", ""}}},
        {"countries", Json::array{Json::object{{"code", "HU"}}}},
        {"payments", Json::array{Json::object{{"id", "UUID"}, {"name", t("Bank Transfer", "Átutalás")},
                                              {"payment_name", t("Bank Transfer", "Átutalás")},
                                              {"bank", "BANK 12345678-12345678"}},
                                 Json::object{{"id", "UUID"}, {"name", t("Cash", "Készpénz")},
                                              {"payment_name", t("Cash", "Készpénz")}, {"bank", ""}}}},
        {"terms", Json::array{Json::object{{"id", "UUID"}, {"name", t("Due on Receipt", "Számlázás napján")}},
                              Json::object{{"id", "UUID"}, {"name", t("NET 7", "7 nap")}},
                              Json::object{{"id", "UUID"}, {"name", t("NET 30", "30 nap")}}}},
        {"supplier", Json::object{{"name", t("My Company", "Saját cégem")}, {"identifier_number", ""}, {"other", ""},
                                  {"state", ""}, {"city", ""}, {"street", ""}, {"postcode", ""}, {"nav_user_id", ""},
                                  {"nav_user_pwd", ""}, {"nav_xml_alairokulcs", ""}, {"nav_xml_cserekulcs", ""},
                                  {"small_business_indicator", "false"}, {"cash_accounting_indicator", "false"}}},
        {"currencies", currencies},
        {"taxes", taxes},
        {"units", units},
        {"languages", languages},
        {"translate", translate},
        {"header_notes", Json::array{Json::object{{"id", "UUID"}, {"name", t("Empty", "Üres")}, {"type", "INVOICE"},
                                                  {"note", ""}}}},
        {"footer_notes", Json::array{Json::object{{"id", "UUID"}, {"name", t("Thank you", "Köszönjük!")},
                                                  {"type", "INVOICE"}, {"note", t("Thank you", "Köszönjük!")}}}},
        {"line_notes", Json::array{}},
        {"formats", formats},
        {"templates", Json::object{{"INVOICE", "001"}, {"PROFORMA", "001"}, {"ESTIMATE", "001"}, {"DELIVERY_NOTE", "001"},
                                   {"PURCHASE_ORDER", "001"}, {"PURCHASE_RECEIVE", "001"}, {"DRAFT", "001"}}},
        {"theme_colors", Json::object{{"accent_font_color", "000000"}, {"accent_background_color", "ffffff"}}},
        {"defaults", Json::object{{"inventory_profit", "profit_fifo"}}},
        {"webshop_connect", Json::object{{"id", "woocommerce"}, {"domain", ""}, {"key1", ""}, {"key2", ""}}},
    };
}

}  // namespace

TEST(Store, NewAccountFileHasTheSchemaAndReopeningChangesNothing) {
    TempDir dir;
    // Opening with a language and an account name creates data/Acme.tvr under the temporary
    // directory.
    auto core = open_core(dir, "hu", "Acme");
    ASSERT_NE(core->db, nullptr);
    ASSERT_TRUE(exists(dir.path() + "data/Acme.tvr"));

    auto expected = expected_schema();
    // The table count must equal the seven tables of expected_schema, so any extra table fails
    // even though its columns are never checked.
    auto tables = stored_query(*core, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    ASSERT_EQ(tables.size(), expected.size());
    for (const auto& [table, columns] : expected) expect_columns(*core, table, columns);
    // Indexes with no SQL text are the ones SQLite makes by itself for keys; the filter counts
    // only the 13 the store creates.
    EXPECT_EQ(stored_query(*core, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL").size(), 13u);
    // Compares the serializer's exact text, spacing included, not just the parsed value.
    EXPECT_EQ(stored_setting(*core, "local").dump(), "{\"db_ver\": \"221101\", \"syncToken\": \"\"}");

    // Opening the same file again (closed first, or still open) writes nothing.
    auto before = stored_query(*core, "SELECT * FROM settings ORDER BY rowid");
    core->close_database();
    // The bytes are read after a close, so the reopenings below must leave the file identical byte
    // for byte.
    std::string bytes = read_file(dir.path() + "data/Acme.tvr");
    core->open_database();
    // A second open while the file is already open must also create or rewrite nothing.
    core->open_database();
    EXPECT_EQ(stored_query(*core, "SELECT * FROM settings ORDER BY rowid"), before);
    core->close_database();
    // Any row rewritten with the same content, or any schema step run again, could change the
    // file's bytes and fail this check.
    EXPECT_EQ(read_file(dir.path() + "data/Acme.tvr"), bytes);
}

// A file made before documents kept the company's e-mail and phone gets their columns at its next
// open; its documents print as they did, without the contacts that the settings hold now, and a
// document saved since keeps and prints them.
TEST(Store, OlderFileGetsTheSupplierContactColumnsAndItsDocumentsPrintAsBefore) {
    TempDir dir;
    const Json::object invoice{{"type", "INVOICE"}, {"template", "001"}, {"client_name", "Vevő Bt."},
                               {"supplier_email", "info@kiss.hu"}, {"supplier_phone", "+36 1 234 5678"}};
    const std::vector<Json> lines = {Json::object{{"name", "Alma"}, {"quantity", 2}, {"price", 100}}};
    // Gives an empty page when no row matches, so a missing document makes the later comparisons
    // fail instead of crashing the test.
    auto printed = [](Core& core, const std::string& name) {
        const auto rows = stored_rows(core, "SELECT * FROM documents WHERE recordName = ?", {name});
        return rows.empty() ? std::string() : core.document_html(1, Json(rows.front()), Json::array{}, "0,0");
    };
    std::string older, page_before;
    {
        auto core = open_core(dir, "hu", "Acme");
        // The index goes first because SQLite refuses to drop a column that an index uses.
        ASSERT_TRUE(store::run(*core, "DROP INDEX documents_cashbook_owed"));
        // Dropping the six newest columns leaves documents in the first layout.
        for (const char* column :
             {"supplier_email", "supplier_phone", "document_id", "piece_modified", "cashbook_owed", "replacedChangeTag"})
            ASSERT_TRUE(store::run(*core, std::string("ALTER TABLE documents DROP COLUMN ") + column));
        // The invoice carries supplier contacts, but this layout has no column to keep them.
        older = core->save_document(lines, false, invoice);
        page_before = printed(*core, older);
        ASSERT_EQ(page_before.find("info@kiss.hu"), std::string::npos);
        // Putting an e-mail into the supplier setting means any page printed from the current
        // settings would now differ from page_before, which the check after reopening would catch.
        Json::object supplier = stored_setting(*core, "supplier").object_items();
        supplier["email"] = "info@kiss.hu";
        ASSERT_TRUE(core->save_record({{"recordName", "supplier"}, {"value", Json(supplier).dump()}}, "settings"));
    }
    // The first core went out of scope at the closing brace, so this open starts from the file on
    // disk and must add the dropped columns.
    auto core = open_core(dir, "hu", "Acme");
    expect_columns(*core, "documents", expected_schema()["documents"]);
    // Empty, as a document of the first layout uploads them.
    EXPECT_EQ(stored_query(*core, "SELECT * FROM documents WHERE supplier_email = '' AND supplier_phone = ''").size(), 1u);
    EXPECT_EQ(printed(*core, older), page_before);
    // Saved in the current layout, this document keeps the contacts that came with the invoice.
    const std::string newer = core->save_document(lines, false, invoice);
    // The contacts print after a line break, e-mail then phone, joined by a comma and a space.
    EXPECT_NE(printed(*core, newer).find("<br>info@kiss.hu, +36 1 234 5678</div>"), std::string::npos);
}

TEST(Store, DefaultSettingsOfBothLanguages) {
    // Each language gets its own temporary directory, so the two runs share no file.
    for (bool hu : {true, false}) {
        SCOPED_TRACE(hu ? "hu" : "en");
        TempDir dir;
        auto core = open_core(dir, hu ? "hu" : "en");
        // Opened without an account name, the store uses the DEMO account.
        EXPECT_EQ(core->current_account, "DEMO");
        auto rows = stored_query(*core, "SELECT * FROM settings ORDER BY rowid");
        auto expected = expected_settings(hu);
        ASSERT_EQ(rows.size(), 18u);
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& [key, value] = expected[i];
            EXPECT_EQ(rows[i]["recordName"].string_value(), key);
            // The local row is marked -1 and every other row 0, so a test that merely checks that
            // synced is falsy would not catch a change to local.
            EXPECT_EQ(rows[i]["synced"].number_value(), key == "local" ? -1.0 : 0.0) << key;
            const std::string& text = rows[i]["value"].string_value();
            Json parsed = Json::parse(text);
            EXPECT_EQ(parsed.dump(), text) << key;  // stored in the serializer's own form
            // The ids from all rows are collected into one vector, and the check ignores their
            // values by replacing them with UUID.
            EXPECT_EQ(without_ids(parsed, ids), value) << key << ": " << text;
            EXPECT_EQ(stored_setting(*core, key), parsed) << key;
        }
        // 2 payments, 3 terms, the taxes, the units and 2 notes, each with its own id.
        EXPECT_EQ(ids.size(), hu ? 2u + 3u + 17u + 15u + 2u : 2u + 3u + 3u + 2u + 2u);
        // The set has as many members as the vector only if no id repeats. For example, the
        // Hungarian run gives 39 ids and the English run 12.
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
        // The accounts setting, which is none of the eighteen rows, must read back as an empty
        // array.
        EXPECT_EQ(stored_setting(*core, "accounts"), Json(Json::array{}));

        // A second new database shares no id with the first.
        TempDir other;
        auto second = open_core(other, hu ? "hu" : "en");
        std::vector<std::string> more;
        // Only the collected ids are used; the rewritten value is discarded.
        for (auto& row : stored_query(*second, "SELECT value FROM settings")) without_ids(Json::parse(row["value"].string_value()), more);
        // Each id of the second database must be absent from the first, so ids are freshly made
        // and not fixed in the defaults.
        for (const std::string& id : more) EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0);
    }
}

