// Imports of client and item lists: lines checked, normalised and counted, taxes and units matched,
// rows written in batches, and the import run on its caller's thread. Archived invoices, other
// encodings and the shipped sample account: imports_test/.
#include "tests/fakes/failing_disk.h"
#include "tests/imports_test/imports.h"

namespace imports_test {

TEST_F(Imports, ClientLinesAreCheckedNormalisedAndCounted) {
    open("hu");
    set_setting("countries", R"([{"code": "HU"}, {"code": "AT"}])");
    // Stored before the import: one client matched by name and postcode, one by identifier number.
    core->save_record({{"recordName", "STORED-1"}, {"name", "Meglévő Kft."}, {"postcode", "1111"}}, "clients");
    core->save_record({{"recordName", "STORED-2"}, {"name", "Más Név Bt."}, {"identifier_number", "11111111-2-42"}},
                      "clients");

    const std::string file =
        "\xEF\xBB\xBF"
        "Árvíztűrő  Tükörfúró Kft.;12345678-2-41;hu;Pest;Budapest;Fő utca 1.;1011;info@example.hu;+36 1 555 0101;"
        "első sor\n"
        "Név;Adószám;Ország;Megye;Város;Utca;Irányítószám;Email;Telefon;Megjegyzés\n"  // header: no such country
        "\n"
        "\"O'Brien & Társa\" Bt.;;HU;;Szeged;Kossuth u. 2.;6720;;;jegyzet\r\n"
        "Rövid sor;;HU;;Pécs;;7621;;\n"                       // 9 columns
        "Hosszú sor;;HU;;Pécs;;7621;;;;\n"                    // 11 columns
        "\"Pontos; Vesszős\";;HU;;Győr;;9021;;;\n"            // the quoted semicolon still splits
        "   ;;HU;;Győr;;9021;;;\n"                            // blank name
        "Idegen GmbH;ATU12345678;DE;;Berlin;;10115;;;\n"      // country not listed
        "Bécsi GmbH;ATU87654321;at;Wien;Wien;Ring 1;1010;;;\n"
        "Meglévő Kft.;;HU;;Budapest;;1111;;;\n"               // stored: same name and postcode
        "Új Név Kft.;11111111-2-42;HU;;Budapest;;1234;;;\n"   // stored: same identifier
        "Meglévő Kft.;;HU;;Budapest;;2222;;;\n"               // other postcode, empty identifier: new
        "Bécsi GmbH;;HU;;Wien;;1010;;;\n"                     // duplicate of a line above
        "Utolsó Zrt.;;HU;;Eger;;3300;;;sor vége";             // no final line feed
    Report report = import_clients(file);

    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.thread, std::this_thread::get_id());
    EXPECT_EQ(report.count, 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 2u + 5u);

    Json first = client("Árvíztűrő Tükörfúró Kft.");  // no byte-order mark, one blank
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["status"].string_value(), "DOMESTIC");
    EXPECT_EQ(first["identifier_number"].string_value(), "12345678-2-41");
    EXPECT_EQ(first["country_code"].string_value(), "HU");
    EXPECT_EQ(first["state"].string_value(), "Pest");
    EXPECT_EQ(first["city"].string_value(), "Budapest");
    EXPECT_EQ(first["street"].string_value(), "Fő utca 1.");
    EXPECT_EQ(first["postcode"].string_value(), "1011");
    EXPECT_EQ(first["email"].string_value(), "info@example.hu");
    EXPECT_EQ(first["phone"].string_value(), "+36 1 555 0101");
    EXPECT_EQ(first["note"].string_value(), "első sor");
    EXPECT_EQ(first["other"].string_value(), "");
    EXPECT_EQ(first["synced"].number_value(), 0);
    EXPECT_EQ(first["recordName"].string_value().size(), 36u);
    EXPECT_EQ(first["currency_code"].string_value(), "HUF");
    EXPECT_EQ(first["payment_id"].string_value(), stored_setting(*core, "payments")[0]["id"].string_value());
    EXPECT_EQ(first["term_id"].string_value(), stored_setting(*core, "terms")[0]["id"].string_value());
    EXPECT_NE(first["search"].string_value().find("arvizturo"), std::string::npos);

    Json quoted = client("O'Brien & Társa Bt.");
    ASSERT_TRUE(quoted.is_object());
    EXPECT_EQ(quoted["status"].string_value(), "PRIVATE_PERSON");
    EXPECT_EQ(quoted["note"].string_value(), "jegyzet");  // no carriage return

    Json vienna = client("Bécsi GmbH");
    EXPECT_EQ(vienna["country_code"].string_value(), "AT");
    EXPECT_EQ(vienna["status"].string_value(), "PRIVATE_PERSON");  // 11 characters
    EXPECT_EQ(vienna["postcode"].string_value(), "1010");
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE name = ?", {"Meglévő Kft."}), 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE postcode = '2222'"), 1u);
    EXPECT_FALSE(client("Új Név Kft.").is_object());
    EXPECT_FALSE(client("Idegen GmbH").is_object());
    EXPECT_EQ(client("Utolsó Zrt.")["note"].string_value(), "sor vége");
    // Stored records are never changed.
    EXPECT_EQ(client("Más Név Bt.")["recordName"].string_value(), "STORED-2");

    // The same file again: each line passed over is named with its reason, blank lines are not.
    const ImportReport again = import_clients_reported(*core, dir.path() + "clients.csv");
    EXPECT_TRUE(again.readable);
    EXPECT_EQ(again.count, 0);
    EXPECT_EQ(again.skipped, (std::map<ImportSkip, std::vector<int>>{
                                 {ImportSkip::wrong_fields, {5, 6, 7}},
                                 {ImportSkip::no_name, {8}},
                                 {ImportSkip::unknown_country, {2, 9}},
                                 {ImportSkip::already_stored, {1, 4, 10, 11, 12, 13, 14, 15}}}));
    EXPECT_FALSE(import_clients_reported(*core, dir.path() + "no such file.csv").readable);

    // The same file again finds every client: nothing is written.
    report = import_clients(file);
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.count, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 7u);

    // No listed country lets no line through; a missing file reports 0 once.
    set_setting("countries", "[]");
    EXPECT_EQ(import_clients("Másik Kft.;;HU;;Eger;;3300;;;\n").count, 0);
    Report missing;
    core->import_clients(dir.path() + "no such file.csv", missing.callback());
    EXPECT_EQ(missing.calls, 1);
    EXPECT_EQ(missing.count, 0);
}

TEST_F(Imports, ClientStatusOutsideHungarianIsCustomer) {
    open("en");
    Report report = import_clients("Acme Ltd;12345678-2-41;hu;;Budapest;;1011;;;\nJane Doe;;HU;;Budapest;;1012;;;\n");
    EXPECT_EQ(report.count, 2);
    EXPECT_EQ(client("Acme Ltd")["status"].string_value(), "CUSTOMER");
    EXPECT_EQ(client("Jane Doe")["status"].string_value(), "CUSTOMER");
    EXPECT_EQ(client("Acme Ltd")["currency_code"].string_value(), "USD");
}

TEST_F(Imports, ItemLinesMatchTaxesAndUnitsAndReadPrices) {
    open("hu");
    core->save_record({{"recordName", "STORED-ITEM"}, {"name", "Meglévő termék"}}, "items");
    const std::string file =
        "\xEF\xBB\xBF"
        "Kerámia  bögre;Kézzel festett;SKU-1;5991234567890;12.50;27%;darab;első\r\n"
        "Név;Leírás;Cikkszám;Vonalkód;Ár;Adó;Egység;Megjegyzés\n"  // header: no such tax
        "Vesszős ár;;;;12,50;aam;DARAB;\n"                         // tax and unit in other case
        "Betűs ár;;;;tizenkettő;5%;óra;\n"
        "Szóközös adó;;;;1;  27%;darab;\n"                          // tax names are not trimmed
        "Ismeretlen egység;;;;1;27%;db;\n"
        "O'Reilly kés;;;;-3.5e2;18%;darab;\n"
        "Rövid;;;;1;27%;darab\n"
        "Meglévő termék;;;;1;27%;darab;\n"
        "Kerámia bögre;;;;99;27%;darab;\n";  // the same name again
    Report report = import_items(file);
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.count, 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM items"), 5u);

    const Json::array taxes = stored_setting(*core, "taxes").array_items();
    const Json::array units = stored_setting(*core, "units").array_items();
    Json mug = item("Kerámia bögre");
    ASSERT_TRUE(mug.is_object());
    EXPECT_EQ(mug["type"].string_value(), "PRODUCT");
    EXPECT_EQ(mug["description"].string_value(), "Kézzel festett");
    EXPECT_EQ(mug["sku"].string_value(), "SKU-1");
    EXPECT_EQ(mug["upc"].string_value(), "5991234567890");
    EXPECT_EQ(mug["selling_price"].number_value(), 12.5);
    EXPECT_EQ(mug["tax_id"], taxes[0]["id"]);
    EXPECT_EQ(mug["unit_id"], units[0]["id"]);
    EXPECT_EQ(mug["price_type"].string_value(), "NET");
    EXPECT_EQ(mug["note"].string_value(), "első");
    EXPECT_EQ(mug["recordName"].string_value().size(), 36u);

    Json comma = item("Vesszős ár");
    EXPECT_EQ(comma["selling_price"].number_value(), 12);
    EXPECT_EQ(comma["tax_id"], taxes[3]["id"]);  // AAM
    EXPECT_EQ(item("Betűs ár")["selling_price"].number_value(), 0);
    EXPECT_EQ(item("Betűs ár")["unit_id"], units[7]["id"]);  // óra
    EXPECT_EQ(item("O'Reilly kés")["selling_price"].number_value(), -350);
    EXPECT_FALSE(item("Szóközös adó").is_object());
    EXPECT_FALSE(item("Ismeretlen egység").is_object());
    EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE name = ?", {"Kerámia bögre"}), 1u);
}

// Counts the rows of another connection at each insert: the rows the import has committed so far.
struct CommitProbe {
    sqlite3* reader = nullptr;
    std::vector<int> committed_at_insert;
    static void function(sqlite3_context* context, int, sqlite3_value**) {
        auto* probe = static_cast<CommitProbe*>(sqlite3_user_data(context));
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(probe->reader, "SELECT COUNT(*) FROM clients", -1, &stmt, nullptr);
        probe->committed_at_insert.push_back(sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1);
        sqlite3_finalize(stmt);
        sqlite3_result_null(context);
    }
};

TEST_F(Imports, ClientsAreWrittenInBatchesOfAHundredAndOnlyWrittenRowsCount) {
    open("hu");
    CommitProbe probe;
    ASSERT_EQ(sqlite3_open_v2((dir.path() + "data/DEMO.tvr").c_str(), &probe.reader, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_create_function(core->db, "probe", 0, SQLITE_UTF8, &probe, &CommitProbe::function, nullptr,
                                      nullptr),
              SQLITE_OK);
    stored_query(*core, "CREATE TRIGGER probe_insert AFTER INSERT ON clients BEGIN SELECT probe(); END");
    // The store refuses rows beyond the 230th (a full disk, say): those lines are not counted.
    stored_query(*core, 
        "CREATE TRIGGER full_store BEFORE INSERT ON clients WHEN (SELECT COUNT(*) FROM clients) >= 230 "
        "BEGIN SELECT RAISE(FAIL, 'full'); END");

    std::string file;
    for (int i = 0; i < 250; ++i) file += "Ügyfél " + std::to_string(i) + ";;HU;;Budapest;;1000;;;\n";
    Report report = import_clients(file);
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.count, 230);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 230u);
    // The import ends at the first refused row, and says so.
    EXPECT_EQ(import_clients_reported(*core, dir.path() + "clients.csv").refused, StoreFailure::other);

    // Row k (from 0) sees the batches before its own committed, and nothing of its own batch.
    ASSERT_EQ(probe.committed_at_insert.size(), 230u);
    for (int k = 0; k < 230; ++k) EXPECT_EQ(probe.committed_at_insert[k], k / 100 * 100) << k;
    sqlite3_close(probe.reader);
}

// The store refuses the import (another program holds the file, a full disk, a folder that cannot
// be written): the import ends, says why, and never gives its lines a false reason of their own.
TEST_F(Imports, AnImportTheStoreRefusesSaysWhyAndNoLineIsBlamed) {
    failing_disk::install();
    open("hu");
    const std::string clients = dir.write("clients.csv", "Első Kft.;;HU;;Győr;;9021;;;\nMásodik Kft.;;HU;;Pécs;;7621;;;\n");
    const std::string items = dir.write("items.csv", "Bögre;;;;12;27%;darab;\n");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir.path() + "data/DEMO.tvr").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    stored_query(*core, "PRAGMA busy_timeout = 50");
    for (const ImportReport& held : {import_clients_reported(*core, clients), import_items_reported(*core, items)}) {
        EXPECT_EQ(held.count, 0);
        EXPECT_EQ(held.refused, StoreFailure::locked);
        EXPECT_TRUE(held.skipped.empty()) << "no line is blamed for the store";
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    for (const auto& [state, failure] : {std::pair{failing_disk::State::full, StoreFailure::disk_full},
                                         std::pair{failing_disk::State::read_only, StoreFailure::read_only}}) {
        failing_disk::Scoped disk(state);
        const ImportReport refused = import_clients_reported(*core, clients);
        EXPECT_EQ(refused.count, 0);
        EXPECT_EQ(refused.refused, failure);
        EXPECT_TRUE(refused.skipped.empty());
    }
    // Freed, the same files import whole.
    EXPECT_EQ(import_clients_reported(*core, clients).count, 2);
    const ImportReport freed = import_items_reported(*core, items);
    EXPECT_EQ(freed.count, 1);
    EXPECT_EQ(freed.refused, StoreFailure::none);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE name IN ('Első Kft.', 'Második Kft.')"), 2u);
}

TEST_F(Imports, ImportRunsOnItsCallersThread) {
    open("hu");
    const std::string path = dir.write("clients.csv", "Szálas Kft.;;HU;;Budapest;;1000;;;\n");
    Report report;
    std::thread::id worker;
    std::thread thread([&] {
        worker = std::this_thread::get_id();
        core->import_clients(path, report.callback());
    });
    thread.join();
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.count, 1);
    EXPECT_EQ(report.thread, worker);
}

}  // namespace imports_test
