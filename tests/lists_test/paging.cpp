// The list pages' paging and counts: a hundred rows a page and the unpaged mode holding all, and the
// count, totals and pages following every write.
#include "tests/lists_test/fixture.h"

namespace {

// Invoice i is created at 1000·i, so invoice 250 is the newest and heads the list. The first
// argument of list_html moves the page by that many: 0 goes back to the first page, a positive
// step moves forward, and -100 lists every row unpaged.
TEST_F(Lists, PagesHoldHundredRowsAndTheUnpagedModeHoldsAll) {
    {
        // All 250 invoices and 250 clients are written in one transaction, which must commit.
        store::Transaction batch(*core);
        for (int i = 1; i <= 250; ++i) {
            char number[32];
            std::snprintf(number, sizeof number, "SZLA/2026-%04d", i);
            document(invoice(std::string("INVOICE-") + number, number, "2026-03-20", 100, 0, "DONE", 1000.0 * i));
            client("K" + std::to_string(i), "Ügyfél " + std::to_string(i));
        }
        ASSERT_TRUE(batch.commit());
    }
    // Reads the number of the first row shown.
    auto first_number = [&] { return Json(core->list_rows.front())["number_formatted"].string_value(); };

    core->list_html(0, "INVOICE", year_filter(), "", "");
    EXPECT_EQ(core->list_page, 0);
    EXPECT_EQ(core->list_count, 250);
    EXPECT_EQ(core->list_rows.size(), 100u);
    // With the newest first, 250 invoices make pages of 100, 100 and 50, and the first page starts
    // with 0250.
    EXPECT_EQ(first_number(), "SZLA/2026-0250");
    // Two steps of one reach page 2, the last page, which holds the 50 oldest invoices, 0050 down
    // to 0001. Only the second call's HTML is kept.
    core->list_html(1, "INVOICE", year_filter(), "", "");
    std::string html = core->list_html(1, "INVOICE", year_filter(), "", "");
    EXPECT_EQ(core->list_page, 2);
    ASSERT_EQ(core->list_rows.size(), 50u);
    EXPECT_EQ(first_number(), "SZLA/2026-0050");
    EXPECT_EQ(occurrences(html, "<tr id="), 50u);
    // Past the last page: the head row and no rows; back before the first: the first page.
    core->list_html(5, "INVOICE", year_filter(), "", "");
    EXPECT_TRUE(core->list_rows.empty());
    // From page 7, a step of -9 gives page -2. That number is kept as the page, while the rows are
    // those of the first page.
    core->list_html(-9, "INVOICE", year_filter(), "", "");
    EXPECT_EQ(core->list_page, -2);
    EXPECT_EQ(first_number(), "SZLA/2026-0250");
    // From -2, a step of 2 returns to page 0, and a 0 keeps it there.
    core->list_html(2, "INVOICE", year_filter(), "", "");
    core->list_html(0, "INVOICE", year_filter(), "", "");
    EXPECT_EQ(core->list_page, 0);
    EXPECT_EQ(first_number(), "SZLA/2026-0250");

    // Unpaged: every row, the page and the count untouched, the totals line computed afresh.
    core->list_html(1, "INVOICE", year_filter(), "", "");
    // Stale values are planted before the unpaged call to show that it leaves the count alone but
    // rewrites the summary.
    core->list_summary = "stale";
    core->list_count = 7;
    // The unpaged call returns no HTML, only the rows.
    EXPECT_EQ(core->list_html(-100, "INVOICE", year_filter(), "", ""), "");
    EXPECT_EQ(core->list_rows.size(), 250u);
    EXPECT_EQ(core->list_page, 1);
    EXPECT_EQ(core->list_count, 7);
    // Each invoice of gross 100 rounds to net 7874 and tax 2126 fillér. So 250 of them give 19 685
    // Ft, 5 315 Ft and 25 000 Ft, and the dates come from year_filter.
    EXPECT_EQ(core->list_summary, "2026. 01. 01. \xEF\xBC\x8D 2026. 12. 31. | 19 685 Ft + 5 315 Ft = 25 000 Ft");

    // Clients are never paged; their count is of the rows the search matches, as a document list's.
    html = core->list_html(0, "clients", {}, "", "");
    EXPECT_EQ(core->list_rows.size(), 250u);
    EXPECT_EQ(occurrences(html, "<tr id="), 250u);
    // The lower-case ü of the search still matches the capital Ü of the names.
    html = core->list_html(0, "clients", {}, "ügyfél 12", "");
    EXPECT_EQ(core->list_rows.size(), 11u);  // 12, 120-129
    EXPECT_EQ(core->list_count, 11);
}

// The invoice list's count, totals and pages come from a summary kept beside the documents; every
// way of writing them must keep it equal to what the documents themselves give.
TEST_F(Lists, CountTotalsAndPagesFollowEveryWrite) {
    // The second payment method, named cash here, is given to every fifth invoice.
    const std::string cash = payments[1]["id"].string_value();
    auto invoice_at = [&](int i) {
        char number[32], date[32];
        std::snprintf(number, sizeof number, "SZLA/2026-%04d", i);
        // Month 1 + i·12/1100 runs from 1 to 11 for i up to 1000, and day 1 + i%28 stays between 1
        // and 28, so every date is valid. For example, i = 500 gives 2026-06-25, used as both the
        // issue and the due date.
        std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + i * 12 / 1100, 1 + i % 28);
        const bool eur = i % 7 == 0;
        // Gross varies in thirteen steps of 123.45. Every third invoice is paid, every eleventh is
        // an archive invoice, every seventh is in euros at 391.27, and odd and even ones carry
        // different search text.
        Json::object doc = invoice(std::string("INVOICE-") + number, number, date, 1000 + (i % 13) * 123.45, i % 3 == 0,
                                   "", 1000.0 * i);
        doc["issue_date"] = date;
        doc["type"] = i % 11 == 0 ? "ARCHIVE_INVOICE" : "INVOICE";
        doc["currency_code"] = eur ? "EUR" : "HUF";
        doc["exchange_rate"] = eur ? 391.27 : 1.0;
        if (i % 5 == 0) doc["payment_id"] = cash;
        doc["search"] = i % 2 ? "kovacs kft." : "szabo bt.";
        return doc;
    };
    {
        store::Transaction batch(*core);
        // Saved as plain records rather than through document(), the other way documents get
        // written.
        for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(core->save_record(invoice_at(i), "documents"));
        ASSERT_TRUE(batch.commit());
    }

    // Five filters: the whole year, March only, unpaid only, euros only, and the second payment
    // method.
    std::vector<Json::object> filters(5, year_filter());
    filters[1]["from_date"] = "2026-03-01";
    filters[1]["to_date"] = "2026-03-31";
    filters[2]["paid"] = "0";
    filters[3]["currency_code"] = "EUR";
    filters[4]["payment_id"] = cash;
    const Json::array currencies = stored_setting(*core, "currencies").array_items();
    auto check = [&](const std::string& when) {
        for (const Json::object& filter : filters) {
            for (const std::string search : {"", "Kovács"}) {
                // Writes the list's condition out independently, so the count, sums and rows it
                // gives are what the list must show; both invoice types belong to the invoice
                // list.
                const std::string where =
                    "(type = 'INVOICE' OR type = 'ARCHIVE_INVOICE') AND issue_date BETWEEN ? AND ? AND currency_code "
                    "LIKE ? AND payment_id LIKE ? AND paid LIKE ? AND search LIKE ?";
                // The folded form of "Kovács" as a substring pattern; an empty search uses the
                // match-all pattern.
                const std::string pattern = search.empty() ? "%%" : "%kovacs%";
                // Binds follow the placeholders' order: the five filter values, the search
                // pattern, then any extra value such as the OFFSET.
                auto values = [&](std::initializer_list<Json> more) {
                    std::vector<Json> all = {filter.at("from_date"), filter.at("to_date"), filter.at("currency_code"),
                                             filter.at("payment_id"), filter.at("paid"), pattern};
                    all.insert(all.end(), more.begin(), more.end());
                    return all;
                };
                // Each document's converted amount to the fillér, summed exactly.
                store::Statement plain(*core, "SELECT COUNT(recordName), " + std::string(kCentsSums) +
                                                  " FROM documents WHERE " + where);
                int index = 1;
                for (const Json& value : values({})) plain.bind(index++, value);
                ASSERT_TRUE(plain.step());
                const int count = static_cast<int>(plain.column_int64(0));
                // The summary starts with the date range, so only its tail is compared: net + tax
                // = gross, formatted in the home currency.
                const std::string sums = " | " + core->formatted_cents(plain.column_int64(1), "", true, currencies) +
                                         " + " + core->formatted_cents(plain.column_int64(2), "", true, currencies) +
                                         " = " + core->formatted_cents(plain.column_int64(3), "", true, currencies);
                // Checks the first, second and fifth pages and the page holding the last row; a
                // page past the end must be empty on both sides.
                for (int page : {0, 1, 4, count / 100}) {
                    // Going back to page 0 first makes the next step land exactly on page,
                    // whatever page the previous round left.
                    core->list_html(0, "INVOICE", filter, search, "");
                    if (page) core->list_html(page, "INVOICE", filter, search, "");
                    const std::string at = when + ", " + filter.at("from_date").string_value() + " " +
                                           filter.at("currency_code").string_value() + " " +
                                           filter.at("paid").string_value() + " '" + search + "' page " +
                                           std::to_string(page);
                    EXPECT_EQ(core->list_count, count) << at;
                    EXPECT_TRUE(core->list_summary.ends_with(sums)) << at << ": " << core->list_summary << sums;
                    std::vector<std::string> shown, stored;
                    for (const auto& row : core->list_rows) shown.push_back(Json(row)["recordName"].string_value());
                    // rowid breaks ties between equal creation times, so both sides agree on the
                    // order.
                    store::Statement rows(*core, "SELECT recordName FROM documents WHERE " + where +
                                                     " ORDER BY created DESC, rowid LIMIT 100 OFFSET ?");
                    index = 1;
                    for (const Json& value : values({page * 100})) rows.bind(index++, value);
                    while (rows.step()) stored.push_back(rows.column_text(0));
                    EXPECT_EQ(shown, stored) << at;
                }
            }
        }
    };
    check("as saved");

    // Saved again with other values (a replace), marked paid, cancelled, deleted, rolled back.
    Json::object moved = invoice_at(500);
    // Invoice 500 is saved again with a new date, currency, rate and gross, replacing its stored
    // row.
    moved["issue_date"] = "2026-03-15";
    moved["currency_code"] = "EUR";
    moved["exchange_rate"] = 389.5;
    moved["total_gross_amount"] = 77.77;
    document(moved);
    // Written with plain SQL, outside the program's save functions, as is the deletion below.
    ASSERT_TRUE(store::run(*core, "UPDATE documents SET paid = 1, nav_status = 'DONE' WHERE number_formatted = ?",
                           {"SZLA/2026-0301"}));
    ASSERT_TRUE(store::run(*core, "DELETE FROM documents WHERE recordName = ?", {"INVOICE-SZLA/2026-0302"}));
    {
        // Everything inside is rolled back, so the net of 1e9 and the deletion of 0304 must leave
        // no trace in the count or the totals.
        store::Transaction undone(*core);
        Json::object gone = invoice_at(303);
        gone["total_net_amount"] = 1e9;
        document(gone);
        ASSERT_TRUE(store::run(*core, "DELETE FROM documents WHERE recordName = ?", {"INVOICE-SZLA/2026-0304"}));
        undone.rollback();
    }
    // Written past the program: no currency, no search text, no creation time, no record name.
    ASSERT_TRUE(store::run(*core,
                           "INSERT INTO documents (recordName, type, issue_date, created, search, currency_code, "
                           "payment_id, paid, total_net_amount, total_tax_amount, total_gross_amount, exchange_rate) "
                           "VALUES ('RAW-1', 'INVOICE', '2026-03-02', 5, 'kovacs', NULL, ?1, 0, 10, 2.7, 12.7, 1), "
                           "('RAW-2', 'INVOICE', '2026-03-03', NULL, NULL, 'HUF', ?1, 0, 20, 5.4, 25.4, 1), "
                           "(NULL, 'INVOICE', '2026-03-04', 7, 'kovacs', 'HUF', ?1, 1, 30, 8.1, 38.1, 1)",
                           {Json(payments[0]["id"])}));
    check("after writes");

    // A download: a new invoice, a changed one and a deletion, applied in one transaction.
    auto change = [](const Json::object& doc) {
        // Shapes a document as a downloaded change: its name, a record type, a change tag, and the
        // document's JSON text as the data field's value.
        return Json::object{{"recordName", doc.at("recordName")},
                            {"recordType", "Documents"},
                            {"recordChangeTag", "t2"},
                            {"fields", Json::object{{"data", Json::object{{"value", Json(doc).dump()}}}}}};
    };
    // The new invoice shares the summary row of the newest one and is newer still.
    Json::object fresh = invoice_at(1000);
    fresh["recordName"] = "INVOICE-NEW";
    fresh["number_formatted"] = "SZLA/2026-1001";
    fresh["created"] = 1001000;
    fresh["client_name"] = "Kovács Kft.";
    fresh["modified"] = 1;
    // Invoice 10 is moved into February and marked unpaid, and its stored row is flagged synced
    // before the download.
    Json::object changed = invoice_at(10);
    changed["issue_date"] = "2026-02-02";
    changed["paid"] = 0;
    changed["modified"] = 1;
    ASSERT_TRUE(store::run(*core, "UPDATE documents SET synced = 1 WHERE recordName = ?", {changed["recordName"]}));
    // One zone with a sync token and three records: the new invoice, the changed one, and the
    // deletion of invoice 20.
    const Json page = Json::object{
        {"zones", Json::array{Json::object{
                      {"syncToken", "T"},
                      {"records", Json::array{change(fresh), change(changed),
                                              Json::object{{"recordName", "INVOICE-SZLA/2026-0020"}, {"deleted", true}}}}}}}};
    ASSERT_TRUE(core->apply_zone_changes({page}, false));
    check("after a download");

    // Another instance of the program writes the same file.
    sqlite3* other = nullptr;
    // A second connection to the same database file, at the data folder plus the account name,
    // changes rows without going through the core.
    ASSERT_EQ(sqlite3_open_v2((dir.path() + core->current_account + ".tvr").c_str(), &other, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other,
                           "DELETE FROM documents WHERE recordName = 'INVOICE-SZLA/2026-0030'; UPDATE documents SET "
                           "total_gross_amount = 1 WHERE recordName = 'INVOICE-SZLA/2026-0031'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    check("after another connection's writes");

    // Closing and reopening must give the same count, totals and pages.
    core->close_database();
    core->open_database();
    check("after reopening");
}

}  // namespace
