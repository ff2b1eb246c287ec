// The shipped sample account a new data folder receives, in both interface languages.
#include "tests/imports_test/imports.h"

#ifdef TAVRIN_DEMO_FOLDER
// A new data folder opened as DEMO receives the shipped sample account of the interface language.
TEST(SampleAccount, NewDataFolderHoldsTheSampleCompanyInBothLanguages) {
    // Each language runs as its own subcase in a fresh folder, so the second run cannot reuse the
    // first one's database.
    for (const std::string language : {"hu", "en"}) {
        // Labels every failure below with the language being checked.
        SCOPED_TRACE(language);
        TempDir dir;
        // Given the sample folder, a new data folder opens the DEMO account instead of an empty
        // one.
        auto core = make_core(dir.path(), language, TAVRIN_DEMO_FOLDER);
        ASSERT_EQ(core->current_account, "DEMO");
        core->open_database();
        ASSERT_NE(core->db, nullptr);
        // Copied, not rebuilt: the shipped file is of the current schema version.
        EXPECT_EQ(read_file(dir.path() + "DEMO.tvr").size(),
                  read_file(std::string(TAVRIN_DEMO_FOLDER) + "DEMO_" + language + ".tvr").size());
        // The copied file already carries the schema version, so opening it needs no upgrade.
        EXPECT_EQ(stored_setting(*core, "local")["db_ver"].string_value(), "221101");
        const std::string logo = read_file(dir.path() + "DEMOlogo");
        // A PNG file starts with the standard eight-byte PNG signature, so the logo arrived as an
        // image and not as text.
        EXPECT_TRUE(logo.starts_with("\x89PNG\r\n\x1a\n"));
        // The logo is the shipped file byte for byte.
        EXPECT_EQ(logo, read_file(std::string(TAVRIN_DEMO_FOLDER) + "DEMOlogo"));

        // Takes the first column of the first row, so each query passed here must return one row.
        auto count = [&](const std::string& sql) {
            return static_cast<int>(stored_rows(*core, sql).front().begin()->second.number_value());
        };
        // Collects the first column of every row; the set drops duplicates and its order does not
        // matter.
        auto texts = [&](const std::string& sql) {
            std::set<std::string> out;
            for (auto& row : stored_rows(*core, sql)) out.insert(row.begin()->second.string_value());
            return out;
        };
        const bool hu = language == "hu";

        EXPECT_GE(count("SELECT COUNT(*) FROM clients"), 12);
        const std::set<std::string> countries = {"HU", "AT", "DE", "SK", "CH", "US"};
        EXPECT_EQ(texts("SELECT DISTINCT country_code FROM clients"), countries);
        // The Hungarian sample uses five client statuses, while the English one has only two.
        const std::set<std::string> statuses =
            hu ? std::set<std::string>{"DOMESTIC", "COMMUNITY", "THIRD_STATE", "PRIVATE_PERSON", "VENDOR"}
               : std::set<std::string>{"CUSTOMER", "VENDOR"};
        EXPECT_EQ(texts("SELECT DISTINCT status FROM clients"), statuses);
        // Every client has a search text and a 36-character record name.
        EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE search = '' OR LENGTH(recordName) <> 36"), 0);

        const std::set<std::string> item_types = {"PRODUCT", "SERVICE", "INVENTORY_TRACKING"};
        EXPECT_EQ(texts("SELECT DISTINCT type FROM items"), item_types);
        // Every stock-tracked item has stock left, made of receipts, manual additions and sales.
        EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE type = 'INVENTORY_TRACKING' AND "
                        "(SELECT COALESCE(SUM(quantity), 0) FROM inventory WHERE itemRecordName = items.recordName) <= 0"),
                  0);
        // Each of the five movement reasons appears in the sample.
        const std::set<std::string> reasons = {"ADD", "RECEIVE", "INVOICE", "STORNO", "DAMAGE"};
        EXPECT_EQ(texts("SELECT DISTINCT reason FROM inventory"), reasons);

        std::set<std::string> types = {"INVOICE", "PROFORMA", "ESTIMATE", "DELIVERY_NOTE", "PURCHASE_ORDER",
                                       "PURCHASE_RECEIVE", "DRAFT", "TASK"};
        // Archived invoices appear only in the Hungarian sample.
        if (hu) types.insert("ARCHIVE_INVOICE");
        EXPECT_EQ(texts("SELECT DISTINCT type FROM documents"), types);
        EXPECT_GE(count("SELECT COUNT(*) FROM documents WHERE type = 'INVOICE' AND paid = 1"), 5);
        EXPECT_GE(count("SELECT COUNT(*) FROM documents WHERE type = 'INVOICE' AND paid = 0"), 2);
        // Exactly one invoice has a negative gross total and refers to an invoice record.
        EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE type = 'INVOICE' AND total_gross_amount < 0 AND "
                        "reference_recordName LIKE 'INVOICE-%'"),
                  1);
        EXPECT_GE(count("SELECT COUNT(*) FROM documents WHERE type = 'ESTIMATE' AND reference_recordName LIKE 'INVOICE-%'"), 1);
        // At least two repeating tasks have a due date after their issue date.
        EXPECT_GE(count("SELECT COUNT(*) FROM documents WHERE type = 'TASK' AND task_repeat <> '' AND due_date > issue_date"), 2);
        EXPECT_GE(count("SELECT COUNT(*) FROM documents WHERE type = 'TASK' AND task_progress > 0"), 1);
        // At least three currencies are used across the documents.
        EXPECT_GE(count("SELECT COUNT(DISTINCT currency_code) FROM documents"), 3);
        // Excluding archived invoices, the issue dates span at least 300 days; julianday gives
        // days, and CAST truncates the difference.
        EXPECT_GE(count("SELECT CAST(julianday(MAX(issue_date)) - julianday(MIN(issue_date)) AS INT) FROM documents "
                        "WHERE type <> 'ARCHIVE_INVOICE'"),
                  300);
        // Totals are the sums of the stored lines, and every row has its search text.
        EXPECT_EQ(count("SELECT COUNT(*) FROM documents d WHERE ABS(d.total_net_amount - (SELECT "
                        "COALESCE(SUM(net_amount + discount_net_amount), 0) FROM document_lines l WHERE "
                        "l.documentRecordName = d.recordName)) > 0.001"),
                  0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE search = '' OR search IS NULL"), 0);
        // No document line is left without a stored document.
        EXPECT_EQ(count("SELECT COUNT(*) FROM document_lines WHERE documentRecordName NOT IN "
                        "(SELECT recordName FROM documents)"),
                  0);
        // Stock is valued in forints: the sales of the EUR and USD invoices are posted at the line price
        // times the invoice's rate, and every sale of the sample leaves a profit.
        EXPECT_GE(count("SELECT COUNT(*) FROM inventory i JOIN documents d ON d.recordName = i.documentRecordName "
                        "WHERE i.reason = 'INVOICE' AND d.currency_code IN ('EUR', 'USD')"),
                  8);
        // Every sale movement's price equals its line price times the document's exchange rate
        // within 0.001; for example, 12.5 at a rate of 395.2 must be stored as 4940.
        EXPECT_EQ(count("SELECT COUNT(*) FROM inventory i JOIN documents d ON d.recordName = i.documentRecordName "
                        "JOIN document_lines l ON l.documentRecordName = d.recordName AND l.itemRecordName = "
                        "i.itemRecordName WHERE i.reason = 'INVOICE' AND ABS(i.price - l.price * d.exchange_rate) > 0.001"),
                  0);
        // Every sale row must show a positive profit under the FIFO, LIFO and average methods.
        EXPECT_EQ(count("SELECT COUNT(*) FROM inventory WHERE reason = 'INVOICE' AND (profit_fifo <= 0 OR "
                        "profit_lifo <= 0 OR profit_avg <= 0)"),
                  0);
        // Texts of the language: document languages and item names.
        EXPECT_GT(count(std::string("SELECT COUNT(*) FROM documents WHERE language_code = '") + language + "'"), 10);
        // The item names follow the language, so this mug exists once under its name in that
        // language.
        EXPECT_EQ(count(hu ? "SELECT COUNT(*) FROM items WHERE name = 'Kézműves kerámia bögre'"
                           : "SELECT COUNT(*) FROM items WHERE name = 'Handmade ceramic mug'"),
                  1);
        // The supplier name is the same in both languages.
        EXPECT_EQ(stored_setting(*core, "supplier")["name"].string_value(), "Minta Műhely Kft.");
    }
}
#endif
