// Imports of archived invoices: their clients, items, taxes and dates, the modes that write only their
// kinds, and files that do not parse.
#include "tests/imports_test/imports.h"

namespace imports_test {

// Parses the date into a tm and lets mktime read it as local time with daylight saving declared
// off, then scales seconds to milliseconds, so the expectations below match the stored created
// values.
double midnight_ms(const std::string& date) {
    std::tm tm{};
    strptime(date.c_str(), "%Y-%m-%d", &tm);
    tm.tm_isdst = 0;
    return static_cast<double>(mktime(&tm)) * 1000.0;
}

TEST_F(Imports, ArchivedInvoicesWithClientsItemsTaxesAndDates) {
    open("hu");
    const Json::array taxes = stored_setting(*core, "taxes").array_items();
    const Json::array units = stored_setting(*core, "units").array_items();
    const Json::array payments = stored_setting(*core, "payments").array_items();
    // Later checks use taxes[0] as the 27 % rate, so a different stored order fails here first
    // instead of further down.
    ASSERT_EQ(taxes[0]["name"].string_value(), "27%");

    Json::object first_invoice =
        invoice("E-2023/0001", "O'Hara Kft.", "2023-05-17",
                {archived_line("Kávé", 1000, 2, 27, "darab"), archived_line("Könyv", 500, 1, 0, "DARAB"),
                 archived_line("Titok", 100, 1, 27.9, "nincs ilyen")});
    // The stored payment is "Készpénz": its é letters already match, only the ASCII letters differ
    // in case, so this name resolves to payments[1].
    first_invoice["payment_name"] = "KéSZPéNZ";  // letter case counts for ASCII letters only
    Json::object second_invoice =
        invoice("E-2023/0002", "Ékezetes Árvíz Bt.", "2023-05-17", {archived_line("Kávé", 1000, 1, 27, "darab")});
    second_invoice["payment_name"] = "Bankkártya";
    second_invoice["client_identifier_number"] = "12345678-2-41";
    // Six invoices, with E-2023/0004 repeated and one with no date, so the count of invoices in
    // the file and the number of documents written come apart.
    const Json::array invoices = {
        first_invoice,
        second_invoice,
        invoice("E-2023/0003", "O'Hara Kft.", "2023-05-17", {}),  // the client of the first invoice
        invoice("E-2023/0004", "Negyedik Kft.", "2023-06-01", {archived_line("Szolgáltatás", 100, 1, 18, "óra")}),
        invoice("E-2023/0004", "Negyedik Kft.", "2023-06-02", {}),  // the same number again
        invoice("E-2023/0005", "Dátum Nélkül Kft.", "", {}),
    };

    // Mode 0 writes clients, items and documents; the byte-order mark in front must not stop the
    // JSON from being read.
    Report report = import_invoices("\xEF\xBB\xBF" + invoice_file(invoices), 0);
    EXPECT_EQ(report.calls, 1);
    EXPECT_EQ(report.thread, std::this_thread::get_id());
    // Six counts every invoice in the file, including the repeated number, although only five
    // documents are stored.
    EXPECT_EQ(report.count, 6);

    // O'Hara, Ékezetes Árvíz, Negyedik and Dátum Nélkül: the third invoice reuses O'Hara's client
    // instead of adding one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 4u);
    // Kávé appears on two invoices but is stored once, leaving Kávé, Könyv, Titok and
    // Szolgáltatás.
    EXPECT_EQ(count("SELECT COUNT(*) FROM items"), 4u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 5u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM inventory"), 0u);  // archives post no stock

    Json ohara = client("O'Hara Kft.");
    ASSERT_TRUE(ohara.is_object());
    EXPECT_EQ(ohara["country_code"].string_value(), "HU");
    EXPECT_EQ(ohara["status"].string_value(), "DOMESTIC");
    EXPECT_EQ(ohara["currency_code"].string_value(), "HUF");
    // The client gets the first payment even though its invoice names Készpénz, payments[1].
    EXPECT_EQ(ohara["payment_id"], payments[0]["id"]);

    Json coffee = item("Kávé");
    EXPECT_EQ(coffee["selling_price"].number_value(), 1000);
    EXPECT_EQ(coffee["tax_id"], taxes[0]["id"]);
    EXPECT_EQ(coffee["unit_id"], units[0]["id"]);
    // "nincs ilyen" matches no unit, so the stored item has an empty unit.
    EXPECT_EQ(item("Titok")["unit_id"].string_value(), "");

    // Archived documents are keyed by "ARCHIVE-" followed by the invoice number.
    Json first = row("SELECT * FROM documents WHERE recordName = ?", {"ARCHIVE-E-2023/0001"});
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["type"].string_value(), "ARCHIVE_INVOICE");
    EXPECT_EQ(first["number"].number_value(), 0);
    EXPECT_EQ(first["number_formatted"].string_value(), "E-2023/0001");
    EXPECT_EQ(first["paid"].number_value(), 1);
    EXPECT_EQ(first["clientRecordName"], ohara["recordName"]);
    EXPECT_EQ(first["language_code"].string_value(), "hu");
    EXPECT_EQ(first["template"].string_value(), "001");
    EXPECT_EQ(first["payment_id"], payments[1]["id"]);  // Készpénz
    EXPECT_EQ(first["payment_name"].string_value(), "Készpénz");
    EXPECT_EQ(first["supplier_address"].string_value().empty(), false);
    EXPECT_NE(first["client_address"].string_value().find("Budapest"), std::string::npos);
    EXPECT_EQ(first["created"].number_value(), midnight_ms("2023-05-17"));
    // Totals come from the lines: 2000 at 27 %, 500 exempt, 100 at 27 % (27.9 counts as 27).
    EXPECT_NEAR(first["total_net_amount"].number_value(), 2600, 1e-9);
    // Tax: 2000 × 0.27 = 540, plus 0 on the exempt 500, plus 100 × 0.27 = 27, giving 567.
    EXPECT_NEAR(first["total_tax_amount"].number_value(), 567, 1e-9);

    auto lines = stored_rows(*core, "SELECT * FROM document_lines WHERE documentRecordName = ? ORDER BY id",
                             {"ARCHIVE-E-2023/0001"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Json(lines[0])["itemRecordName"], coffee["recordName"]);
    EXPECT_EQ(Json(lines[0])["item_type"].string_value(), "PRODUCT");
    EXPECT_EQ(Json(lines[0])["price_type"].string_value(), "NET");
    EXPECT_EQ(Json(lines[0])["name"].string_value(), "Kávé");
    EXPECT_EQ(Json(lines[0])["tax_id"], taxes[0]["id"]);
    // An exempt line stays exempt: the first tax without a rate, not the first tax.
    EXPECT_EQ(Json(lines[1])["tax_id"], taxes[3]["id"]);
    EXPECT_EQ(Json(lines[1])["tax_amount"].number_value(), 0);
    EXPECT_EQ(Json(lines[2])["tax_id"], taxes[0]["id"]);
    // Unlike the stored Titok item, which has an empty unit, the document line falls back to the
    // first unit.
    EXPECT_EQ(Json(lines[2])["unit_id"].string_value(), units[0]["id"].string_value());  // snapshot of the first unit

    // The same issue date in a row: T, T - 1, T - 1; another date its own value; no date -1000.
    Json second = row("SELECT * FROM documents WHERE recordName = ?", {"ARCHIVE-E-2023/0002"});
    EXPECT_EQ(second["created"].number_value(), midnight_ms("2023-05-17") - 1);
    EXPECT_EQ(second["payment_id"], payments[0]["id"]);  // no such payment: the first
    // The third invoice shares the date too, yet it gets T - 1 again, not T - 2.
    EXPECT_EQ(row("SELECT * FROM documents WHERE recordName = ?", {"ARCHIVE-E-2023/0003"})["created"].number_value(),
              midnight_ms("2023-05-17") - 1);
    EXPECT_EQ(row("SELECT * FROM documents WHERE recordName = ?", {"ARCHIVE-E-2023/0003"})["clientRecordName"],
              ohara["recordName"]);
    Json fourth = row("SELECT * FROM documents WHERE recordName = ?", {"ARCHIVE-E-2023/0004"});
    EXPECT_EQ(fourth["created"].number_value(), midnight_ms("2023-06-01"));
    // The repeated E-2023/0004 dated 2023-06-02 is not written, so the first one's date stands.
    EXPECT_EQ(fourth["issue_date"].string_value(), "2023-06-01");  // the first of the two
    EXPECT_EQ(row("SELECT * FROM documents WHERE recordName = ?", {"ARCHIVE-E-2023/0005"})["created"].number_value(),
              -1000);

    // A second import finds everything and writes nothing, but still counts the invoices.
    report = import_invoices(invoice_file(invoices), 0);
    // The count stays 6 even though every row is already stored.
    EXPECT_EQ(report.count, 6);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 4u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM items"), 4u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 5u);
}

TEST_F(Imports, ArchivedInvoiceModesWriteOnlyTheirKinds) {
    struct Expect {
        int mode;
        std::size_t clients, items, documents;
    };
    // The expected rows per mode: 0 writes all three kinds, 1 clients, 2 items, 3 clients and
    // items, 4 clients and documents, 5 items and documents, and 6 and -1 write nothing, while
    // every mode still counts both invoices.
    const Expect expected[] = {{0, 2, 2, 2}, {1, 2, 0, 0}, {2, 0, 2, 0}, {3, 2, 2, 0},
                               {4, 2, 0, 2}, {5, 0, 2, 2}, {6, 0, 0, 0}, {-1, 0, 0, 0}};
    const std::string file = invoice_file({
        invoice("M-1", "Első Kft.", "2024-01-10", {archived_line("Alma", 10, 1, 27, "kilogramm")}),
        invoice("M-2", "Második Kft.", "2024-01-11", {archived_line("Körte", 20, 1, 5, "kilogramm")}),
    });
    for (const Expect& e : expected) {
        // A fresh directory and core for each mode, so rows from one mode cannot count toward the
        // next.
        TempDir data;
        core = make_core(data.path(), "hu");
        core->open_database();
        Report report = import_invoices(file, e.mode);
        EXPECT_EQ(report.calls, 1) << e.mode;
        EXPECT_EQ(report.count, 2) << e.mode;
        EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), e.clients) << e.mode;
        EXPECT_EQ(count("SELECT COUNT(*) FROM items"), e.items) << e.mode;
        EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), e.documents) << e.mode;
        if (e.mode == 5) {
            // Invoices without a stored client keep an empty client reference; their lines name the items.
            EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE clientRecordName = ''"), 2u);
            EXPECT_EQ(count("SELECT COUNT(*) FROM document_lines WHERE LENGTH(itemRecordName) = 36"), 2u);
        }
        if (e.mode == 4) {
            // Mode 4 stores no items, so the lines keep an empty item reference.
            EXPECT_EQ(count("SELECT COUNT(*) FROM document_lines WHERE itemRecordName = ''"), 2u);
        }
        // Released while data is still in scope, so the database closes before its directory goes
        // away at the end of the iteration.
        core.reset();
    }
}

TEST_F(Imports, ArchivedInvoiceFilesThatDoNotParseCountNothing) {
    open("hu");
    // A line break before or inside the array counts nothing here, although standard JSON allows
    // that whitespace; an object instead of an array and a broken array count nothing as well.
    for (const std::string& content :
         {std::string(), std::string("\n[{}]"), std::string("[\n{}]"), std::string("{\"a\": 1}"), std::string("[{]")}) {
        Report report = import_invoices(content, 0);
        EXPECT_EQ(report.calls, 1);
        EXPECT_EQ(report.count, 0) << content;
    }
    Report missing;
    // A missing file still calls back exactly once, reporting 0.
    core->import_invoices(dir.path() + "missing.tavrinimport", 0, missing.callback());
    EXPECT_EQ(missing.calls, 1);
    EXPECT_EQ(missing.count, 0);
    // Elements that are not objects still count, and make empty archives.
    Report odd = import_invoices("[1, \"x\"]", 2);
    EXPECT_EQ(odd.count, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0u);
}

}  // namespace imports_test
