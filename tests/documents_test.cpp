// Saving documents with their lines: names, times, totals, line snapshots and amounts, tasks, back
// links, saves from the cloud, and saves that fail part-way.
#include "core/store/store_internal.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <set>

using json11::Json;

namespace {

// Tests Core::save_document and the cloud merges it takes part in, each on a fresh store opened in
// a temporary directory with the clock pinned by at(). SetUp reads the stored tax and unit
// settings so that lines can name real ids. The helpers read rows back straight from the
// documents, document_lines and inventory tables, so each assertion checks what was written, not
// only what the call returned. A save with the second argument false has its name, times, totals,
// bookkeeping fields and line snapshots rebuilt. A save with true keeps these as they were sent.
class Documents : public ::testing::Test {
protected:
    // The size checks guard the fixed indexes used below (taxes[0], taxes[1], units[0], units[1]);
    // an ASSERT failing in SetUp stops the test before its body runs.
    void SetUp() override {
        at(local_seconds(2026, 3, 1, 10, 0, 0));
        core = make_core(dir.path(), "hu");
        core->open_database();
        ASSERT_NE(core->db, nullptr);
        taxes = stored_setting(*core, "taxes").array_items();
        units = stored_setting(*core, "units").array_items();
        ASSERT_GE(taxes.size(), 3u);
        ASSERT_GE(units.size(), 2u);
    }
    void TearDown() override {
        core.reset();
        set_clock({});
    }
    // Pins the clock to t and keeps t in now, so expectations can work out created and modified as
    // now × 1000 milliseconds; calling it again moves time on, as in at(now + 60).
    void at(std::time_t t) {
        now = t;
        set_clock([t] { return t; });
    }

    // Returns a null Json when no row has that name, which the tests use to show that a document
    // was removed or never written.
    Json document(const std::string& record_name) {
        auto rows = stored_rows(*core, "SELECT * FROM documents WHERE recordName = ?", {record_name});
        return rows.empty() ? Json() : Json(rows.front());
    }
    // Ordered by id, so index 0 is the line whose id ends in -001; ids are the record name plus a
    // three-digit position.
    std::vector<Json::object> lines_of(const std::string& record_name) {
        return stored_rows(*core, "SELECT * FROM document_lines WHERE documentRecordName = ? ORDER BY id",
                           {record_name});
    }
    // The query must return at least one row with its value aliased as n, because front() is read
    // unguarded; every call here uses COUNT(*) AS n, which always gives one row.
    std::size_t count(const std::string& sql, std::initializer_list<Json> values = {}) {
        return static_cast<std::size_t>(Json(stored_rows(*core, sql, values).front())["n"].number_value());
    }
    // A line at 27 %: 127 gross each.
    Json line(const std::string& name, double quantity) {
        // Quantity q at gross 127 and 27 % gives net 100q, tax 27q and gross 127q, in units[1].
        return Json::object{{"name", name},       {"quantity", quantity}, {"price", 127},
                            {"price_type", "GROSS"}, {"tax_id", taxes[0]["id"]}, {"unit_id", units[1]["id"]}};
    }

    TempDir dir;
    std::unique_ptr<Core> core;
    Json::array taxes, units;
    std::time_t now = 0;
};

// The name is built from the type, the year and a six-digit number, so number 1 becomes
// INVOICE-2026-000001.
TEST_F(Documents, NewInvoiceIsNamedTimedTotalledAndItsLinesRewritten) {
    Json::object discounted = line("Kedvezményes szolgáltatás", 2).object_items();
    discounted["discount_type"] = "RATE";
    discounted["discount"] = 10;
    std::vector<Json> five = {line("Első tétel", 1), discounted, line("Harmadik", 1), line("Negyedik", 1),
                              line("Ötödik", 1)};
    // synced 7, recordChangeTag "old-tag" and paid 1 are deliberately stale inputs; the assertions
    // below show that a local save stores 0, an empty tag and 0 instead.
    const std::string name = core->save_document(
        five, false,
        {{"type", "INVOICE"}, {"number", 1}, {"number_formatted", "SZLA/2026-0001"}, {"issue_date", "2026-03-01"},
         {"client_name", "Kovács és Társa Kft."}, {"client_city", "Budapest"}, {"synced", 7},
         {"recordChangeTag", "old-tag"}, {"paid", 1}});
    EXPECT_EQ(name, "INVOICE-2026-000001");
    Json doc = document(name);
    ASSERT_TRUE(doc.is_object());
    // Times are stored in milliseconds: the pinned 2026-03-01 10:00:00 local time in seconds,
    // times 1000.
    EXPECT_EQ(doc["created"].number_value(), static_cast<double>(now) * 1000);
    EXPECT_EQ(doc["modified"].number_value(), static_cast<double>(now) * 1000);
    EXPECT_EQ(doc["paid"].number_value(), 0);
    EXPECT_EQ(doc["synced"].number_value(), 0);
    EXPECT_EQ(doc["recordChangeTag"].string_value(), "");
    EXPECT_EQ(doc["number_formatted"].string_value(), "SZLA/2026-0001");
    // Six units at 127 gross, 27 %; the discount is not part of the undiscounted line amounts but of the totals.
    EXPECT_NEAR(doc["total_net_amount"].number_value(), 600 - 20, 1e-9);
    // Worked numbers: four lines of 1 and one of 2 make six units, so net 6 × 100 = 600, tax 6 ×
    // 27 = 162 and gross 762; the 10 % RATE discount on the two-unit line takes off 20, 5.4 and
    // 25.4.
    EXPECT_NEAR(doc["total_tax_amount"].number_value(), 162 - 5.4, 1e-9);
    EXPECT_NEAR(doc["total_gross_amount"].number_value(), 762 - 25.4, 1e-9);

    auto rows = lines_of(name);
    ASSERT_EQ(rows.size(), 5u);
    // rows[1] is the discounted line, second in the input, so its id ends in -002.
    Json second(rows[1]);
    EXPECT_EQ(second["id"].string_value(), "INVOICE-2026-000001-002");
    // Line amounts are undiscounted (2 × 100 net, 2 × 27 tax); the discount is stored apart as
    // negative amounts, 10 % of each.
    EXPECT_NEAR(second["net_amount"].number_value(), 200, 1e-9);
    EXPECT_NEAR(second["tax_amount"].number_value(), 54, 1e-9);
    EXPECT_NEAR(second["gross_amount"].number_value(), 254, 1e-9);
    EXPECT_NEAR(second["discount_net_amount"].number_value(), -20, 1e-9);
    EXPECT_NEAR(second["discount_tax_amount"].number_value(), -5.4, 1e-9);
    EXPECT_NEAR(second["discount_gross_amount"].number_value(), -25.4, 1e-9);
    // The line holds the tax name, the tax rate and the unit name copied from the settings, not
    // only their ids.
    EXPECT_EQ(second["tax_name"].string_value(), "27%");
    EXPECT_EQ(second["tax_rate"].number_value(), 27);
    EXPECT_EQ(second["unit_name"].string_value(), units[1]["name"].string_value());
    // The line's search text is lower case with accents stripped and its words sorted, so "27%"
    // comes before letters in byte order; the unit name is one of the words.
    EXPECT_EQ(second["search"].string_value(), "27% kedvezmenyes szolgaltatas kilogramm");
    // Each line's search text is that of the whole stored line.
    for (const auto& row : rows) EXPECT_EQ(Json(row)["search"].string_value(), search_text(row));

    // The search text: each word once, in byte order.
    const std::string search = doc["search"].string_value();
    // No double space means no empty word was joined in, so split yields no empty strings to upset
    // the sort and uniqueness checks.
    EXPECT_EQ(search.find("  "), std::string::npos);
    std::vector<std::string> words = split(' ', search);
    EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
    EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), words.size());
    // Words come from the client fields, the formatted number (its slash kept) and the line names,
    // all folded to lower-case ASCII.
    for (const char* word : {"kovacs", "tarsa", "kft", "budapest", "szla/2026-0001", "elso", "otodik", "27%"})
        EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << word;

    // Saving again with three lines leaves three rows, numbered from 1 again, and keeps the name.
    Json::object again = doc.object_items();
    // Moving the clock on a minute lets modified differ from created, which shows that created is
    // kept and modified is renewed.
    at(now + 60);
    // Passing the stored row back, recordName included, makes this a re-save: the same name comes
    // back and the five old lines are replaced, not added to.
    EXPECT_EQ(core->save_document({line("A", 1), line("B", 1), line("C", 1)}, false, again), name);
    rows = lines_of(name);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Json(rows[2])["id"].string_value(), "INVOICE-2026-000001-003");
    EXPECT_EQ(document(name)["created"], doc["created"]);
    EXPECT_EQ(document(name)["modified"].number_value(), static_cast<double>(now) * 1000);
    // Still one document, so the re-save updated its row rather than adding one.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM documents"), 1u);
}

// Catalogue item rows can be passed as lines: the item's recordName becomes itemRecordName, its
// type becomes item_type, and which of its prices is used depends on the document type.
TEST_F(Documents, ItemRowsAsLinesAndSettingSnapshots) {
    Json::object item{{"recordName", "ITEM-1"},       {"type", "SERVICE"},         {"name", "Munkadíj"},
                      {"selling_price", 1000},        {"purchase_price", 600},     {"price_type", "NET"},
                      {"tax_id", taxes[1]["id"]},     {"unit_id", units[0]["id"]}, {"search", "stale"},
                      {"quantity", 1}};
    // The same item is saved on a sale and on a purchase document so the two prices can be
    // compared.
    const std::string invoice = core->save_document({item}, false, {{"type", "INVOICE"}});
    const std::string order = core->save_document({item}, false, {{"type", "PURCHASE_ORDER"}});
    Json sold(lines_of(invoice).front()), ordered(lines_of(order).front());
    EXPECT_EQ(sold["itemRecordName"].string_value(), "ITEM-1");
    EXPECT_EQ(sold["item_type"].string_value(), "SERVICE");
    EXPECT_EQ(sold["price"].number_value(), 1000);
    // The purchase order takes purchase_price (600); the invoice took selling_price (1000).
    EXPECT_EQ(ordered["price"].number_value(), 600);
    EXPECT_EQ(sold["tax_id"], taxes[1]["id"]);
    EXPECT_EQ(sold["tax_name"].string_value(), "18%");
    // A NET price of 1000 at 18 % gives gross 1000 + 180 = 1180.
    EXPECT_NEAR(sold["gross_amount"].number_value(), 1180, 1e-9);
    EXPECT_EQ(sold["unit_name"].string_value(), units[0]["name"].string_value());
    EXPECT_EQ(sold["unit_digits"].number_value(), 0);
    // The item's stale search text is not kept; it is rebuilt from the line as tax name, unit name
    // and item name.
    EXPECT_EQ(sold["search"].string_value(), "18% darab munkadij");

    // A tax or unit no longer in the settings: the first of each list, its id included. An empty
    // name takes the item's name.
    const std::string other = core->save_document(
        {Json::object{{"name", ""}, {"item_name", "Régi tétel"}, {"tax_id", "GONE"}, {"unit_id", "GONE"},
                      {"item_type", "PRODUCT"}, {"type", "SERVICE"}, {"price", 10}, {"quantity", 1}}},
        false, {{"type", "ESTIMATE"}});
    Json fallback(lines_of(other).front());
    EXPECT_EQ(fallback["tax_id"], taxes[0]["id"]);
    EXPECT_EQ(fallback["unit_id"], units[0]["id"]);
    EXPECT_EQ(fallback["name"].string_value(), "Régi tétel");
    // A given item_type is kept over the row's own type field, so SERVICE is ignored here.
    EXPECT_EQ(fallback["item_type"].string_value(), "PRODUCT");
}

// A new document never takes the row of a stored document of another record.
TEST_F(Documents, NewDocumentsNeverReplaceStoredOnes) {
    // Early January: the year's first invoice was dated in December, so the numbering offers its
    // name again.
    at(local_seconds(2027, 1, 5, 9, 30, 0));
    // With no nav_transaction_id the name takes the clock's year, 2027, not the year of the
    // 2026-12-31 issue date.
    const std::string first = core->save_document(
        {line("Decemberi", 1)}, false,
        {{"type", "INVOICE"}, {"number", 1}, {"number_formatted", "SZLA/2027-0001"}, {"issue_date", "2026-12-31"}});
    EXPECT_EQ(first, "INVOICE-2027-000001");
    // Number 1 again: INVOICE-2027-000001 is taken, so the save gets the next free number, 000002,
    // and does not overwrite the first document.
    const std::string second = core->save_document(
        {line("Januári", 1)}, false,
        {{"type", "INVOICE"}, {"number", 1}, {"number_formatted", "SZLA/2027-0001B"}, {"issue_date", "2027-01-05"}});
    EXPECT_EQ(second, "INVOICE-2027-000002");
    // Number 2 would give 000002, which the second document already holds, so this one moves on to
    // 000003.
    const std::string third = core->save_document({line("Harmadik", 1)}, false,
                                                  {{"type", "INVOICE"}, {"number", 2}, {"issue_date", "2027-01-05"}});
    EXPECT_EQ(third, "INVOICE-2027-000003");
    EXPECT_EQ(document(first)["number_formatted"].string_value(), "SZLA/2027-0001");
    // The first document's row and line are untouched by the two saves that wanted its name.
    EXPECT_EQ(Json(lines_of(first).front())["name"].string_value(), "Decemberi");
    // The number and its text stay as the editor gave them.
    EXPECT_EQ(document(second)["number"].number_value(), 1);
    EXPECT_EQ(document(second)["number_formatted"].string_value(), "SZLA/2027-0001B");

    // Drafts and tasks saved within one second.
    EXPECT_EQ(core->save_document({}, false, {{"type", "DRAFT"}}), "DRAFT-20270105093000");
    EXPECT_EQ(core->save_document({}, false, {{"type", "DRAFT"}}), "DRAFT-20270105093000-2");
    // A null recordName counts as absent, just like a missing one.
    EXPECT_EQ(core->save_document({}, false, {{"type", "DRAFT"}, {"recordName", nullptr}}), "DRAFT-20270105093000-3");
    EXPECT_EQ(core->save_document({}, false, {{"type", "TASK"}}), "TASK-20270105093000");
    // An empty name is no name.
    EXPECT_EQ(core->save_document({}, false, {{"type", "TASK"}, {"recordName", ""}}), "TASK-20270105093000-2");
    // Made in one second, each is a document of its own; one an older version wrote, without its id,
    // is known by the second alone.
    const Json::object first_draft = document("DRAFT-20270105093000").object_items();
    Json::object older_draft = document("DRAFT-20270105093000-2").object_items();
    // The two drafts differ by document_id even though their names share one timestamp.
    EXPECT_FALSE(store::same_document(first_draft, older_draft));
    older_draft.erase("document_id");
    // With no document_id, same_document goes by the timestamp in the name alone, so these two
    // count as one document.
    EXPECT_TRUE(store::same_document(first_draft, older_draft));
    // Worked count: three invoices, three drafts and two tasks make 8 rows.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM documents"), 8u);
    // No save stored a row with an empty recordName.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM documents WHERE recordName = ''"), 0u);
}

// A reported invoice is named after its own number and year of issue, whatever the clock says when it
// is stored; copies stored under two names by an earlier version become one at the next download,
// with one set of stock movements and one take from the stock layers.
TEST_F(Documents, AReportedInvoiceIsNamedByItsNumberAndItsCopiesBecomeOne) {
    // Five past midnight on 1 January 2027, while the issue dates below fall in 2026.
    at(local_seconds(2027, 1, 1, 0, 5, 0));
    // With a nav_transaction_id the name uses the issue year and the invoice number: 2026 and 8.
    EXPECT_EQ(core->save_document({line("Szilveszteri", 1)}, false,
                                  {{"type", "INVOICE"}, {"number", 8}, {"issue_date", "2026-12-31"},
                                   {"nav_transaction_id", "T-32"}}),
              "INVOICE-2026-000008");
    // Its name held here by an invoice of the old naming: never the next number, another invoice's name.
    ASSERT_FALSE(core->save_document({}, true, {{"recordName", "INVOICE-2026-000009"}, {"type", "INVOICE"}}).empty());
    // INVOICE-2026-000009 is taken, so the transaction id is appended instead of moving to a new
    // number, which would be another invoice's name.
    EXPECT_EQ(core->save_document({line("Régi nevű mellett", 1)}, false,
                                  {{"type", "INVOICE"}, {"number", 9}, {"issue_date", "2026-12-30"},
                                   {"nav_transaction_id", "T-33"}}),
              "INVOICE-2026-000009-T-33");

    // An inventory-tracked line; the copies below are stored through the cloud path, so their
    // stock movements are written by hand.
    const Json::object sale{{"itemRecordName", "ITEM-T"}, {"item_type", "INVENTORY_TRACKING"}, {"quantity", 1},
                            {"price", 100}, {"name", "Raktári"}};
    const Json::object invoice{{"type", "INVOICE"}, {"number", 7}, {"issue_date", "2026-12-31"},
                               {"number_formatted", "SZ/2026-0007"}, {"nav_transaction_id", "T-31"}};
    // The copy the settling installation stored on New Year's Day, each copy's take in the layer.
    Json::object older = invoice;
    // The duplicate, held under a clock-year name and marked synced.
    older["recordName"] = "INVOICE-2027-000001";
    older["synced"] = 1;
    ASSERT_FALSE(core->save_document({sale}, true, older).empty());
    // Each copy's name maps to the quantity it took; remaining 3 of 5 counts both takes of 1.
    const std::string took = R"({"INVOICE-2026-000007":1,"INVOICE-2027-000001":1})";
    ASSERT_TRUE(core->save_record({{"recordName", "LAYER"}, {"itemRecordName", "ITEM-T"}, {"reason", "ADD"},
                                   {"quantity", 5}, {"remaining_fifo", 3}, {"remaining_lifo", 3},
                                   {"remaining_history_fifo", took}, {"remaining_history_lifo", took}},
                                  "inventory"));
    // Two movements point at the duplicate; after the merge only one may remain.
    for (const char* movement : {"STOCK-T-31-1", "SALE-OF-AN-OLDER-VERSION"})
        ASSERT_TRUE(core->save_record({{"recordName", movement}, {"documentRecordName", "INVOICE-2027-000001"},
                                       {"itemRecordName", "ITEM-T"}, {"reason", "INVOICE"}, {"quantity", -1}},
                                      "inventory"));
    // A pending cashbook entry under the duplicate's name, to check that it gets renamed.
    ASSERT_TRUE(core->save_record(
        {{"recordName", "cashbook_pending"}, {"value", R"(["INVOICE-2027-000001"])"}, {"synced", -1}}, "settings"));

    // The reporter's copy comes down.
    Json::object theirs = invoice;
    // The cloud record carries the document, with its lines, as JSON text in fields.data.value.
    theirs["lines"] = Json::array{sale};
    const Json record = Json::object{{"recordName", "INVOICE-2026-000007"}, {"recordType", "Documents"},
                                     {"recordChangeTag", "tag-1"},
                                     {"fields", Json::object{{"data", Json::object{{"value", Json(theirs).dump()}}}}}};
    // Applying this download has to find the local duplicate with the same nav_transaction_id and
    // fold it into the reporter's copy.
    ASSERT_TRUE(core->apply_zone_changes(
        {Json::object{{"zones", Json::array{Json::object{{"records", Json::array{record}}, {"syncToken", "t-1"}}}}}},
        true));

    // One row is left for the transaction id, under the reporter's name.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM documents WHERE nav_transaction_id = 'T-31'"), 1u);
    EXPECT_TRUE(document("INVOICE-2026-000007").is_object());
    // The duplicate's lines went with it.
    EXPECT_TRUE(lines_of("INVOICE-2027-000001").empty());
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM deleted WHERE recordName IN ('INVOICE-2027-000001', "
                    "'SALE-OF-AN-OLDER-VERSION')"),
              2u)
        << "the cloud loses the copy and its doubled movement too";
    // Only this item's invoice movements are selected, so a doubled movement would show as a
    // second row.
    const auto sales = stored_rows(*core, "SELECT recordName, documentRecordName, synced FROM inventory WHERE "
                                          "itemRecordName = 'ITEM-T' AND reason = 'INVOICE'");
    ASSERT_EQ(sales.size(), 1u);
    // The kept movement now points at the surviving name and has synced 0, so it goes up again.
    EXPECT_EQ(Json(sales.front()).dump(),
              Json(Json::object{{"recordName", "STOCK-T-31-1"}, {"documentRecordName", "INVOICE-2026-000007"},
                                {"synced", 0}})
                  .dump());
    const Json layer(stored_rows(*core, "SELECT * FROM inventory WHERE recordName = 'LAYER'").front());
    // Worked: remaining was 3 after two takes of 1; dropping the duplicate's take gives 1 back,
    // making 4.
    EXPECT_EQ(layer["remaining_fifo"].number_value(), 4);
    // The history keeps only the surviving name's take.
    EXPECT_EQ(Json::parse(layer["remaining_history_lifo"].string_value()), Json(Json::object{{"INVOICE-2026-000007", 1}}));
    // The pending cashbook entry now names the surviving invoice.
    EXPECT_EQ(core->cashbook_pending(), std::vector<std::string>{"INVOICE-2026-000007"});

    // A copy here that owes its accounting upload, and the reporter's copy, whose lines changed
    // later, owing none (the earlier version it was written by knows nothing of the upload): the
    // invoice kept owes it all the same.
    Json::object owing{{"recordName", "INVOICE-2027-000002"}, {"type", "INVOICE"}, {"number", 10},
                       {"issue_date", "2026-12-31"}, {"nav_transaction_id", "T-41"}, {"synced", 1},
                       {"cashbook_owed", 1}, {"modified", 1000.0}, {"document_id", "OWING-COPY"}};
    // The local copy: synced, owing its cashbook upload, modified at 1000 ms and with its own
    // document_id.
    ASSERT_FALSE(core->save_document({line("Első sor", 1)}, true, owing).empty());
    Json::object later{{"type", "INVOICE"}, {"number", 10}, {"issue_date", "2026-12-31"},
                       {"nav_transaction_id", "T-41"}, {"modified", 2000.0}};
    // The incoming copy is newer (2000 > 1000) and has changed lines, but it carries no
    // cashbook_owed field.
    later["lines"] = Json::array{line("Javított sor", 2)};
    const Json later_record =
        Json::object{{"recordName", "INVOICE-2026-000010"}, {"recordType", "Documents"}, {"recordChangeTag", "tag-2"},
                     {"fields", Json::object{{"data", Json::object{{"value", Json(later).dump()}}}}}};
    ASSERT_TRUE(core->apply_zone_changes(
        {Json::object{{"zones", Json::array{Json::object{{"records", Json::array{later_record}}, {"syncToken", "t-2"}}}}}},
        true));
    // The local copy's clock-year name is gone.
    EXPECT_TRUE(document("INVOICE-2027-000002").is_null());
    // The lines come from the newer incoming copy.
    EXPECT_EQ(lines_of("INVOICE-2026-000010").at(0)["name"], "Javított sor");
    // The owed flag and the document_id of the local copy carry over to the invoice that is kept.
    EXPECT_EQ(document("INVOICE-2026-000010")["cashbook_owed"].number_value(), 1);
    EXPECT_EQ(document("INVOICE-2026-000010")["document_id"], "OWING-COPY");
    EXPECT_EQ(document("INVOICE-2026-000010")["synced"].number_value(), 0) << "it goes up owing";
    const std::vector<std::string> owed = core->cashbook_pending();
    // Both kept invoices are now pending, the earlier one and this one.
    EXPECT_EQ(std::set<std::string>(owed.begin(), owed.end()),
              (std::set<std::string>{"INVOICE-2026-000007", "INVOICE-2026-000010"}));
}

// A draft moved to another name elsewhere meets its copy here under the old one, changed and not yet
// uploaded: whichever copy's edit goes on, the draft stays used up where either copy was.
TEST_F(Documents, ACopyMovedApartKeepsWhatOnlyMovesForward) {
    // The base draft: not yet used up (empty reference) and referring to SZ/1.
    const Json::object kept{{"type", "DRAFT"}, {"nav_status", "refused"}, {"reference_recordName", ""},
                            {"reference_number_formatted", "SZ/1"}};
    // The used-up form: a reference to an invoice and its number SZ/2.
    Json::object used = kept;
    used["reference_recordName"] = "INVOICE-2026-000002";
    used["reference_number_formatted"] = "SZ/2";
    // Stores a local copy under the given name and times, unsynced and with an old change tag; a
    // failing ASSERT returns only from this lambda, so the test is marked failed but its later
    // steps still run.
    auto here = [&](Json::object row, const char* name, double created, double modified) {
        row["recordName"] = name;
        row["created"] = created;
        row["document_id"] = std::string("ID-") + name;
        row["modified"] = modified;
        row["synced"] = 0;
        row["recordChangeTag"] = "tag-old";
        ASSERT_EQ(core->save_document({line("Piszkozat", 1)}, true, row), name);
    };
    // Builds the cloud record of the same draft renamed to name-2 at modified 2000, with the same
    // created time and document_id as the local copy.
    auto moved = [&](Json::object row, const char* name, double created) {
        row["created"] = created;
        row["document_id"] = std::string("ID-") + name;
        row["modified"] = 2000.0;
        return Json::object{{"recordName", std::string(name) + "-2"}, {"recordType", "Documents"},
                            {"recordChangeTag", "tag-new"},
                            {"fields", Json::object{{"data", Json::object{{"value", Json(row).dump()}}}}}};
    };
    // Edited here later than the used-up copy that comes down: the edit goes on there.
    Json::object edited = kept;
    edited["header_note"] = "Itt javítva";
    // DRAFT-A: the local edit at 3000 is newer than the incoming 2000, and the incoming copy is
    // the used-up one.
    here(edited, "DRAFT-A", 5000, 3000);
    // Used up here and edited earlier than the copy that comes down: it goes.
    here(used, "DRAFT-B", 6000, 1000);
    ASSERT_TRUE(core->apply_zone_changes(
        {Json::object{{"zones", Json::array{Json::object{{"records", Json::array{moved(used, "DRAFT-A", 5000),
                                                                                 moved(kept, "DRAFT-B", 6000)}},
                                                         {"syncToken", "t-1"}}}}}},
        true));
    // Both old names are gone; each draft now lives only under its -2 name.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM documents WHERE recordName IN ('DRAFT-A', 'DRAFT-B')"), 0u);
    // DRAFT-A keeps the newer local edit, even though the incoming copy's name won.
    EXPECT_EQ(document("DRAFT-A-2")["header_note"], "Itt javítva");
    for (const char* name : {"DRAFT-A-2", "DRAFT-B-2"}) {
        // Being used up survives whichever edit won: both drafts end issued, refer to SZ/2 and
        // have synced 0.
        EXPECT_EQ(stored_value(core->draft_keeping_of(name), "report").state, DraftKeeping::State::issued) << name;
        EXPECT_EQ(document(name)["reference_number_formatted"], "SZ/2") << name;
        EXPECT_EQ(document(name)["synced"].number_value(), 0) << name << " goes up used up";
    }
}

// Saving from a source document writes a back link onto the source and, for most types, clears the
// new document's own reference.
TEST_F(Documents, BackLinksToTheSourceDocument) {
    const std::string estimate = core->save_document({line("Ajánlat", 1)}, false,
                                                     {{"type", "ESTIMATE"}, {"number_formatted", "AJ/1"}});
    // Marking the estimate synced lets the test show that the back link resets it to 0.
    stored_query(*core, "UPDATE documents SET synced = 1");
    const std::string invoice = core->save_document(
        {line("Ajánlat", 1)}, false,
        {{"type", "INVOICE"}, {"number_formatted", "SZ/1"}, {"reference_recordName", estimate},
         {"reference_number_formatted", "AJ/1"}});
    Json source = document(estimate);
    EXPECT_EQ(source["reference_recordName"].string_value(), invoice);
    EXPECT_EQ(source["reference_number_formatted"].string_value(), "SZ/1");
    EXPECT_EQ(source["synced"].number_value(), 0);
    // An invoice made from an estimate does not keep its reference.
    EXPECT_EQ(document(invoice)["reference_recordName"].string_value(), "");
    EXPECT_EQ(document(invoice)["reference_number_formatted"].string_value(), "");

    // An invoice cancelling an invoice keeps its reference and links the cancelled one to it.
    const std::string storno = core->save_document(
        {line("Ajánlat", -1)}, false,
        {{"type", "INVOICE"}, {"number_formatted", "SZ/2"}, {"reference_recordName", invoice},
         {"reference_number_formatted", "SZ/1"}});
    // An invoice referring to another invoice keeps its reference, and the referred invoice gets
    // the back link, so the two point at each other.
    EXPECT_EQ(document(storno)["reference_recordName"].string_value(), invoice);
    EXPECT_EQ(document(storno)["reference_number_formatted"].string_value(), "SZ/1");
    EXPECT_EQ(document(invoice)["reference_recordName"].string_value(), storno);
    EXPECT_EQ(document(invoice)["reference_number_formatted"].string_value(), "SZ/2");

    // A purchase receipt made from an order.
    const std::string order = core->save_document({line("Rendelés", 1)}, false,
                                                  {{"type", "PURCHASE_ORDER"}, {"number_formatted", "RE/1"}});
    // From an order, the receipt's name and formatted number go onto the order, and the receipt's
    // own reference is cleared.
    const std::string receipt = core->save_document(
        {line("Rendelés", 1)}, false,
        {{"type", "PURCHASE_RECEIVE"}, {"number_formatted", "BE/1"}, {"reference_recordName", order}});
    EXPECT_EQ(document(order)["reference_recordName"].string_value(), receipt);
    EXPECT_EQ(document(order)["reference_number_formatted"].string_value(), "BE/1");
    EXPECT_EQ(document(receipt)["reference_recordName"].string_value(), "");

    // Other documents set no back link and lose their reference.
    const std::string note = core->save_document({}, false,
                                                 {{"type", "DELIVERY_NOTE"}, {"reference_recordName", order}});
    // The delivery note left the order's back link untouched.
    EXPECT_EQ(document(order)["reference_recordName"].string_value(), receipt);
    EXPECT_EQ(document(note)["reference_recordName"].string_value(), "");

    // Names and formatted numbers with apostrophes are plain values.
    ASSERT_EQ(core->save_document({}, false, {{"type", "ESTIMATE"}, {"recordName", "ESTIMATE-D'Arc"}}),
              "ESTIMATE-D'Arc");
    // Apostrophes in the name, the formatted number and the reference are stored and matched as
    // given, back link included.
    EXPECT_EQ(core->save_document({line("O'Neil", 1)}, false,
                                  {{"type", "INVOICE"}, {"recordName", "INVOICE-O'Neil"},
                                   {"number_formatted", "O'1"}, {"reference_recordName", "ESTIMATE-D'Arc"}}),
              "INVOICE-O'Neil");
    EXPECT_EQ(document("ESTIMATE-D'Arc")["reference_recordName"].string_value(), "INVOICE-O'Neil");
    EXPECT_EQ(document("ESTIMATE-D'Arc")["reference_number_formatted"].string_value(), "O'1");
    // The line id is the record name plus -001, apostrophe included.
    EXPECT_EQ(Json(lines_of("INVOICE-O'Neil").front())["id"].string_value(), "INVOICE-O'Neil-001");
}

// task_progress is the share of lines with task_completed set, as a whole percent.
TEST_F(Documents, TaskProgressAndDueDate) {
    // Builds a task whose first `completed` of `lines` lines are ticked and returns the stored
    // row; the clock moves on a second so each save gets its own timestamp name.
    auto task = [&](int lines, int completed, Json::object extra = {}) {
        std::vector<Json> list;
        for (int i = 0; i < lines; ++i)
            list.push_back(Json::object{{"name", "Lépés " + std::to_string(i)}, {"task_completed", i < completed ? 1 : 0}});
        Json::object doc{{"type", "TASK"}, {"number_formatted", ""}, {"due_date", "2026-03-10"}};
        for (auto& [k, v] : extra) doc[k] = v;
        at(now + 1);
        return document(core->save_document(list, false, doc));
    };
    // Progress is truncated: 1 of 3 gives 33, and 2 of 3 gives 66, not 67.
    EXPECT_EQ(task(3, 1)["task_progress"].number_value(), 33);
    EXPECT_EQ(task(3, 2)["task_progress"].number_value(), 66);
    // 29 of 100 is expected as 28, which pins the exact arithmetic of the share; any change in how
    // it is worked out shows up here.
    EXPECT_EQ(task(100, 29)["task_progress"].number_value(), 28);
    // No lines gives 0, with no division by zero.
    Json empty = task(0, 0);
    EXPECT_EQ(empty["task_progress"].number_value(), 0);
    // A task with an empty number_formatted is given a default title.
    EXPECT_EQ(empty["number_formatted"].string_value(), "Feladat");
    // With no repeat rule, the given due date stays.
    EXPECT_EQ(empty["due_date"].string_value(), "2026-03-10");
    // A ticked box from the editor counts as completed.
    Json ticked = document(core->save_document({Json::object{{"name", "x"}, {"task_completed", true}}}, false,
                                               {{"type", "TASK"}}));
    // One line, ticked: 1 of 1 is 100.
    EXPECT_EQ(ticked["task_progress"].number_value(), 100);

    // Repeating on the 15th: saved on 1 March, due on 15 March.
    const std::string rule = Json(Json::object{{"day_type", "day"}, {"day", 15}}).dump();
    // The rule replaces the given due date of 2026-03-10.
    Json repeating = task(1, 0, {{"task_repeat", rule}, {"number_formatted", "Heti"}});
    EXPECT_EQ(repeating["due_date"].string_value(), "2026-03-15");
    // The stored date equals next_repeat_date for the same rule, so the save uses that
    // calculation.
    EXPECT_EQ(repeating["due_date"].string_value(), iso_date(core->next_repeat_date(rule)));
    // A given title is kept.
    EXPECT_EQ(repeating["number_formatted"].string_value(), "Heti");
}

// A save with true stores the sent row as it is, apart from the search text.
TEST_F(Documents, SaveFromTheCloudStoresWhatWasSent) {
    // A tracked item exists, so a local save would post stock; the last check shows that this save
    // does not.
    ASSERT_TRUE(core->save_record({{"recordName", "ITEM-T"}, {"name", "Raktári"}, {"type", "INVENTORY_TRACKING"}},
                                  "items"));
    Json::object sent_line{{"itemRecordName", "ITEM-T"}, {"item_type", "INVENTORY_TRACKING"}, {"quantity", 2},
                           {"price", 50},               {"net_amount", 1},                 {"tax_amount", 2},
                           {"gross_amount", 3},         {"tax_name", "felhő"},             {"tax_id", "CLOUD-TAX"},
                           {"name", "Felhős sor"}};
    // The bookkeeping fields, total and reference are deliberately unlike anything a local save
    // would produce.
    const std::string name = core->save_document(
        {sent_line}, true,
        {{"recordName", "INVOICE-2026-000042"}, {"type", "INVOICE"}, {"synced", 1},
         {"recordChangeTag", "tag-7"}, {"modified", 1600000000000.0}, {"total_gross_amount", 99},
         {"reference_recordName", "ESTIMATE-X"}, {"number_formatted", "SZ/42"}});
    EXPECT_EQ(name, "INVOICE-2026-000042");
    Json doc = document(name);
    // synced, the change tag and modified are kept as sent, not reset as in a local save.
    EXPECT_EQ(doc["synced"].number_value(), 1);
    EXPECT_EQ(doc["recordChangeTag"].string_value(), "tag-7");
    EXPECT_EQ(doc["modified"].number_value(), 1600000000000.0);
    // A total of 99 is kept though the only line's gross is 3, so totals are not worked out again.
    EXPECT_EQ(doc["total_gross_amount"].number_value(), 99);
    EXPECT_EQ(doc["reference_recordName"].string_value(), "ESTIMATE-X");
    // The search text is still rebuilt from the sent values: the sent tax name, the line name and
    // the formatted number, folded and sorted.
    EXPECT_EQ(doc["search"].string_value(), "felho felhos sor sz/42");
    Json row(lines_of(name).front());
    EXPECT_EQ(row["id"].string_value(), "INVOICE-2026-000042-001");
    // Sent amounts are stored as they are; 2 × 50 would never give these numbers.
    EXPECT_EQ(row["gross_amount"].number_value(), 3);
    EXPECT_EQ(row["tax_id"].string_value(), "CLOUD-TAX");
    // No inventory movement was written for the tracked line.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory"), 0u);
}

// A save that fails part-way leaves the store exactly as it was: no document, no lines, no stock
// movement, no back link; an existing document keeps its old lines.
TEST_F(Documents, FailedSaveLeavesNothingHalfWritten) {
    // The tracked item whose stock the saves below move.
    ASSERT_TRUE(core->save_record({{"recordName", "ITEM-T"}, {"name", "Raktári"}, {"type", "INVENTORY_TRACKING"}},
                                  "items"));
    Json::object stocked{{"itemRecordName", "ITEM-T"}, {"item_type", "INVENTORY_TRACKING"}, {"quantity", 5},
                         {"price", 10},                {"name", "Raktári"}};
    // Receiving 5 creates the stock layer that the failed sale must leave alone.
    const std::string receipt = core->save_document({stocked}, false, {{"type", "PURCHASE_RECEIVE"}});
    const std::string estimate = core->save_document({line("Ajánlat", 1)}, false, {{"type", "ESTIMATE"}});
    const std::string existing = core->save_document({line("Régi 1", 1), line("Régi 2", 1)}, false,
                                                     {{"type", "PROFORMA"}});
    // Everything is marked synced, so any unwanted write shows up as synced 0.
    stored_query(*core, "UPDATE documents SET synced = 1");
    // Reads the layer the receipt created; front() needs that row to exist.
    auto layer = [&] {
        return Json(stored_rows(*core, "SELECT remaining_fifo, remaining_history_fifo FROM inventory WHERE "
                                       "documentRecordName = ?",
                                {receipt})
                        .front());
    };
    const Json layer_before = layer();

    // The document row is the last write of a save: make exactly that one fail.
    stored_query(*core, "CREATE TEMP TRIGGER refuse_invoice BEFORE INSERT ON main.documents "
                "WHEN NEW.recordName = 'INVOICE-FAIL' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // A sale of 3 plus an ordinary line, referring to the estimate, so a full save would touch
    // lines, inventory and the estimate's back link.
    Json::object sale = stocked;
    sale["quantity"] = 3;
    sale["price"] = 20;
    // An empty name is how the failure is reported.
    EXPECT_EQ(core->save_document({sale, line("Másik", 1)}, false,
                                  {{"recordName", "INVOICE-FAIL"}, {"type", "INVOICE"}, {"reference_recordName", estimate}}),
              "");
    EXPECT_FALSE(document("INVOICE-FAIL").is_object());
    EXPECT_TRUE(lines_of("INVOICE-FAIL").empty());
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory WHERE documentRecordName = 'INVOICE-FAIL'"), 0u);
    // The layer's remaining quantity and history are as they were before.
    EXPECT_EQ(layer(), layer_before);
    EXPECT_EQ(document(estimate)["reference_recordName"].string_value(), "");
    // The estimate was neither linked nor marked for upload.
    EXPECT_EQ(document(estimate)["synced"].number_value(), 1);

    // A line write failing half-way through a re-save: the old lines stay.
    stored_query(*core, "CREATE TEMP TRIGGER refuse_line BEFORE INSERT ON main.document_lines "
                "WHEN NEW.id LIKE '%-002' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // Re-saving the proforma with three lines: line -001 goes in and -002 is refused.
    Json::object proforma = document(existing).object_items();
    EXPECT_EQ(core->save_document({line("Új 1", 1), line("Új 2", 1), line("Új 3", 1)}, false, proforma), "");
    auto rows = lines_of(existing);
    // The two old lines remain, none of the new ones do, and the document was not marked for
    // upload.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Json(rows[0])["name"].string_value(), "Régi 1");
    EXPECT_EQ(document(existing)["synced"].number_value(), 1);

    // Once the store accepts writes again the same saves go through, and the invoice posts its stock.
    stored_query(*core, "DROP TRIGGER temp.refuse_invoice");
    stored_query(*core, "DROP TRIGGER temp.refuse_line");
    // The same name now saves, this time with no reference.
    EXPECT_EQ(core->save_document({sale}, false, {{"recordName", "INVOICE-FAIL"}, {"type", "INVOICE"}}),
              "INVOICE-FAIL");
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory WHERE documentRecordName = 'INVOICE-FAIL'"), 1u);
    // Worked: 5 received minus 3 sold leaves 2.
    EXPECT_EQ(layer()["remaining_fifo"].number_value(), 2);

    // A closed store writes nothing and says so.
    core->close_database();
    // After close_database the save returns an empty name.
    EXPECT_EQ(core->save_document({line("x", 1)}, false, {{"type", "INVOICE"}}), "");
}

}  // namespace
