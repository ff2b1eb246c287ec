// The list pages built from a small account: exact frames, head rows and rows, status dots and
// totals lines of the invoice lists and of the other kinds. Paging and counts are in
// lists_test/paging.cpp, search and what is shown as text in lists_test/text.cpp, the month grids in
// lists_test/calendar.cpp.
#include "tests/lists_test/fixture.h"

namespace {

// Builds four invoices, one archived invoice and one estimate, then checks the invoice list's
// exact markup, row order, status dots and totals lines under several filters. The dot colours
// below show that today is 10 March 2026.
TEST_F(Lists, InvoiceListsHaveTheirHeadRowDotsAndTotals) {
    // The row checked below shows how invoice() places its arguments: formatted number, due date
    // (the third date cell, 2026. 03. 09.), gross amount, paid flag, reporting status and created
    // stamp. The issue and delivery dates come out as 1 March. Only A gets a number (7), which the
    // number range further down relies on.
    Json::object a = invoice("INVOICE-A", "SZLA/2026-0001", "2026-03-09", 12700, 1, "DONE", 1000);
    a["number"] = 7;
    document(a);
    // B is unpaid with an empty reporting status, so its reporting dot is grey. It shares
    // payments[1] with the archived invoice, but it is in HUF, so the EUR filter later still
    // leaves it out.
    Json::object b = invoice("INVOICE-B", "SZLA/2026-0002", "2026-03-10", 1270, 0, "", 2000);
    b["payment_id"] = payments[1]["id"];
    document(b);
    // C is unpaid and due 9 March, the day before today. That makes it the only invoice in the
    // overdue list further down.
    document(invoice("INVOICE-C", "SZLA/2026-0003", "2026-03-09", 127, 0, "DONE_WARN", 3000));
    // D has a negative amount, is due 20 March (after today) and carries A's number as its
    // reference. Being unpaid and not yet due, it gets a yellow payment dot.
    Json::object d = invoice("INVOICE-D", "SZLA/2026-0004", "2026-03-20", -12700, 0, "ABORTED", 4000);
    d["reference_number_formatted"] = "SZLA/2026-0001";
    document(d);
    // The archived invoice is in EUR at rate 400, so 10 € net and 2.5 € tax count as 4 000 Ft and
    // 1 000 Ft in the sums. Its created value of 500 is the smallest, so it comes last.
    document({{"recordName", "ARCHIVE-E"}, {"type", "ARCHIVE_INVOICE"}, {"number_formatted", "R-17"},
              {"issue_date", "2026-02-15"}, {"delivery_date", "2026-02-15"}, {"due_date", "2026-02-20"},
              {"client_name", "Müller GmbH"}, {"total_net_amount", 10}, {"total_tax_amount", 2.5},
              {"total_gross_amount", 12.5}, {"currency_code", "EUR"}, {"exchange_rate", 400}, {"paid", 1},
              {"payment_id", payments[1]["id"]}, {"created", 500}});
    // The estimate is a different kind, so the invoice list shows five rows, not six.
    document({{"recordName", "ESTIMATE-F"}, {"type", "ESTIMATE"}, {"number_formatted", "AJ-1"},
              {"issue_date", "2026-03-05"}, {"client_name", "Kovács Kft."}, {"total_gross_amount", 500},
              {"currency_code", "HUF"}, {"exchange_rate", 1}, {"created", 6000}});

    // The totals line is traced as follows. Net is 10 000 + 1 000 + 100 − 10 000 + 10×400 = 5 100.
    // Tax is 2 700 + 270 + 27 − 2 700 + 2.5×400 = 1 297. Gross is 6 397.
    std::string html = core->list_html(0, "INVOICE", year_filter(), "", "");
    EXPECT_EQ(html.substr(0, kFrame.size() + kTable.size() + kDocumentHead.size()), kFrame + kTable + kDocumentHead);
    EXPECT_TRUE(html.ends_with("</tr></tbody></table>"));
    // list_count matches the row count here because there are fewer rows than one page.
    ASSERT_EQ(core->list_rows.size(), 5u);
    EXPECT_EQ(core->list_count, 5);
    // Newest first; the archived invoice is part of the invoice list.
    std::vector<std::string> order;
    // The order follows created, descending: 4000, 3000, 2000, 1000, 500.
    for (const auto& row : core->list_rows) order.push_back(Json(row)["recordName"].string_value());
    EXPECT_EQ(order, (std::vector<std::string>{"INVOICE-D", "INVOICE-C", "INVOICE-B", "INVOICE-A", "ARCHIVE-E"}));

    // Paid: green whatever the due date; reported without remarks: green.
    EXPECT_NE(html.find("<tr id='INVOICE-A' onclick='onListRowSelected(\"INVOICE-A\", \"INVOICE\")' ><td>" +
                        dot(kGreen) + " SZLA/2026-0001</td><td>2026. 03. 01.</td><td>2026. 03. 01.</td><td>2026. 03. "
                        "09.</td><td>Kovács Kft.</td><td class='align_right'>12 700 Ft " +
                        dot(kGreen) + "</td></tr>"),
              std::string::npos);
    // Unpaid and due today: yellow; not yet reported: grey.
    EXPECT_NE(html.find("<td>" + dot(kGrey) + " SZLA/2026-0002</td>"), std::string::npos);
    // The payment dot follows the amount at the end of the row.
    EXPECT_NE(html.find("1 270 Ft " + dot(kYellow) + "</td></tr>"), std::string::npos);
    // Unpaid and due yesterday: red; reported with a remark: yellow.
    EXPECT_NE(html.find("<td>" + dot(kYellow) + " SZLA/2026-0003</td>"), std::string::npos);
    // The leading '>' ties the match to the start of the cell, so the tail of a longer amount such
    // as 1 127 Ft cannot match.
    EXPECT_NE(html.find(">127 Ft " + dot(kRed) + "</td></tr>"), std::string::npos);
    // Aborted report: red; the reference number follows the arrow.
    EXPECT_NE(html.find("<td>" + dot(kRed) + " SZLA/2026-0004 \xE2\x9E\x94 SZLA/2026-0001</td>"), std::string::npos);
    // D is unpaid but due after today, so its payment dot is yellow even though the amount is
    // negative.
    EXPECT_NE(html.find("-12 700 Ft " + dot(kYellow)), std::string::npos);
    // Foreign amounts in their own currency.
    EXPECT_NE(html.find("<td class='align_right'>12,50 € " + dot(kGreen) + "</td></tr>"), std::string::npos);
    // Sums in the home currency, each invoice converted by its own rate.
    EXPECT_EQ(core->list_summary, "2026. 01. 01. \xEF\xBC\x8D 2026. 12. 31. | 5 100 Ft + 1 297 Ft = 6 397 Ft");

    // Adding currency, payment method and a paid flag given as the string "1" leaves only the
    // archived invoice. Each filter's label is appended to the date range in the summary, and the
    // sums are 4 000 Ft + 1 000 Ft.
    Json::object eur_cash_paid = year_filter();
    eur_cash_paid["currency_code"] = "EUR";
    eur_cash_paid["payment_id"] = payments[1]["id"];
    eur_cash_paid["paid"] = "1";
    core->list_html(0, "INVOICE", eur_cash_paid, "", "");
    EXPECT_EQ(core->list_rows.size(), 1u);
    EXPECT_EQ(core->list_summary,
              "2026. 01. 01. \xEF\xBC\x8D 2026. 12. 31., EUR, Készpénz, Kifizetett | 4 000 Ft + 1 000 Ft = 5 000 Ft");
    // The only EUR invoice with that payment is paid, so asking for unpaid ones gives an empty
    // body and zero sums.
    eur_cash_paid["paid"] = "0";
    html = core->list_html(0, "INVOICE", eur_cash_paid, "", "");
    EXPECT_EQ(html, kFrame + kTable + kDocumentHead + "</tbody></table>");
    EXPECT_EQ(core->list_count, 0);
    EXPECT_EQ(core->list_summary,
              "2026. 01. 01. \xEF\xBC\x8D 2026. 12. 31., EUR, Készpénz, Kifizetetlen | 0 Ft + 0 Ft = 0 Ft");

    // Overdue: unpaid invoices due before today, typed as invoices, totals without a date range.
    html = core->list_html(0, "overdue", {}, "", "");
    // Overdue excludes A (paid), B (due today, not before today) and D (due 20 March). That leaves
    // C, with sums of 100 + 27 = 127 Ft. The row's kind is INVOICE, not the list name.
    ASSERT_EQ(core->list_rows.size(), 1u);
    EXPECT_NE(html.find(kTable + kDocumentHead + "<tr id='INVOICE-C' onclick='onListRowSelected(\"INVOICE-C\", "
                                                 "\"INVOICE\")' ><td>" +
                        dot(kYellow) + " SZLA/2026-0003</td>"),
              std::string::npos);
    EXPECT_EQ(core->list_summary, "Lejárt számlák | 100 Ft + 27 Ft = 127 Ft");

    // Without the tax authority's reporting no reporting dot.
    core->is_hungarian = false;
    // Without reporting, only the payment dots remain, one per row, hence five.
    html = core->list_html(0, "INVOICE", year_filter(), "", "");
    EXPECT_EQ(occurrences(html, "&#x2B24;"), 5u);
    // With no reporting dot, the number cell starts directly with the number.
    EXPECT_NE(html.find("' ><td>SZLA/2026-0001</td>"), std::string::npos);
    // Later checks expect the reporting dots again.
    core->is_hungarian = true;

    // Archived invoices alone: no dots, but sums; estimates: the date range only.
    html = core->list_html(0, "ARCHIVE_INVOICE", year_filter(), "", "");
    // Listed on its own, the archived invoice has no dot at all, yet its sums still convert at
    // rate 400.
    EXPECT_EQ(html, kFrame + kTable + kDocumentHead +
                        "<tr id='ARCHIVE-E' onclick='onListRowSelected(\"ARCHIVE-E\", \"ARCHIVE_INVOICE\")' "
                        "><td>R-17</td><td>2026. 02. 15.</td><td>2026. 02. 15.</td><td>2026. 02. 20.</td><td>Müller "
                        "GmbH</td><td class='align_right'>12,50 €</td></tr></tbody></table>");
    EXPECT_EQ(core->list_summary, "2026. 01. 01. \xEF\xBC\x8D 2026. 12. 31. | 4 000 Ft + 1 000 Ft = 5 000 Ft");
    // An estimate row is listed, but its summary has no sums.
    core->list_html(0, "ESTIMATE", year_filter(), "", "");
    EXPECT_EQ(core->list_rows.size(), 1u);
    EXPECT_EQ(core->list_summary, "2026. 01. 01. \xEF\xBC\x8D 2026. 12. 31.");

    // A number range instead of dates; a date column the lists do not know gives no rows.
    Json::object numbers = year_filter();
    // A from_to_type of 1 filters on the document number, here 5 to 20. Only A has a number (7).
    numbers["from_to_type"] = 1;
    numbers["from_number"] = 5;
    numbers["to_number"] = 20;
    core->list_html(0, "INVOICE", numbers, "", "");
    ASSERT_EQ(core->list_rows.size(), 1u);
    EXPECT_EQ(Json(core->list_rows.front())["recordName"].string_value(), "INVOICE-A");
    Json::object injected = year_filter();
    // A date column that is not one of the known ones yields no rows rather than widening the
    // match.
    injected["date_type"] = "1 OR 1 = 1 OR issue_date";
    core->list_html(0, "INVOICE", injected, "", "");
    EXPECT_EQ(core->list_rows.size(), 0u);
    injected = year_filter();
    // Quote characters in the currency code match no document.
    injected["currency_code"] = "%' OR '1'='1";
    core->list_html(0, "INVOICE", injected, "", "");
    EXPECT_EQ(core->list_rows.size(), 0u);
    // All six saved documents are still in the table after the two odd filters.
    EXPECT_EQ(stored_query(*core, "SELECT COUNT(*) AS n FROM documents").front().at("n").int_value(), 6);

    // The widest amounts a document may hold add up to the fillér, where sums of doubles lose it: in
    // the footer with and without a search, in the report and in the client's turnover.
    Json::array currencies = stored_setting(*core, "currencies").array_items();
    // Setting two total digits on the home currency (first in the list) makes every sum below show
    // fillér, as in ",90".
    Json::object home = currencies[0].object_items();
    home["digits_total"] = 2;
    currencies[0] = home;
    ASSERT_TRUE(core->save_record({{"recordName", "currencies"}, {"value", Json(currencies).dump()}}, "settings"));
    client("K-WIDE", "Kovács Kft.");
    // Ten invoices with net + tax = gross. Summed exactly: 10×7 874 015 748 031.49 = 78 740 157
    // 480 314.90 net, 10×2 125 984 251 968.50 = 21 259 842 519 685.00 tax, and 10×9 999 999 999
    // 999.99 = 99 999 999 999 999.90 gross.
    for (int i = 0; i < 10; ++i) {
        Json::object widest = invoice("WIDE-" + std::to_string(i), "W-" + std::to_string(i), "2026-04-30",
                                      9999999999999.99, 0, "", 7000 + i);
        // The April issue date keeps these invoices out of the March rows checked above.
        widest["issue_date"] = "2026-04-01";
        widest["clientRecordName"] = "K-WIDE";
        widest["total_net_amount"] = 7874015748031.49;
        widest["total_tax_amount"] = 2125984251968.50;
        document(widest);
    }
    Json::object april = year_filter();
    april["from_date"] = "2026-04-01";
    april["to_date"] = "2026-04-30";
    const std::string sums = " | 78 740 157 480 314,90 Ft + 21 259 842 519 685,00 Ft = 99 999 999 999 999,90 Ft";
    // The search matches the client name on all ten invoices, so both runs must end with the same
    // sums.
    for (const char* search : {"", "Kovács"}) {
        core->list_html(0, "INVOICE", april, search, "");
        EXPECT_TRUE(core->list_summary.ends_with(sums)) << core->list_summary;
    }
    // The rows from this call, with -100 as its first argument, are what the report is built from.
    core->list_html(-100, "INVOICE", april, "", "");
    const Json rows(Json::array(core->list_rows.begin(), core->list_rows.end()));
    EXPECT_NE(core->documents_report_html(false, rows, april).find(">99 999 999 999 999,90 Ft<"), std::string::npos);
    // The "client" kind takes the client's record name as the last argument, and its turnover
    // shows the same gross sum.
    EXPECT_NE(core->list_html(0, "client", {}, "", "K-WIDE").find(">99 999 999 999 999,90 Ft<"), std::string::npos);

    // Amounts far beyond what a document may hold, stored by an earlier version or come from the cloud,
    // on two days: the page still comes, the sums they are in show no value, the others stay exact.
    client("K-OLD", "Régi Kft.");
    Json::object may = year_filter();
    may["from_date"] = "2026-05-01";
    may["to_date"] = "2026-05-31";
    // Two invoices hold amounts far too large, the second one in EUR at rate 400, and the third is
    // a normal 1 270 Ft. Each has 270 tax, and net is gross minus 270.
    const std::vector<std::pair<double, const char*>> olds = {{9e18, "HUF"}, {1e300, "EUR"}, {1270, "HUF"}};
    for (std::size_t i = 0; i < olds.size(); ++i) {
        const std::string n = std::to_string(i);
        Json::object old = invoice("OLD-" + n, "R-" + n, "2026-05-30", olds[i].first, 0, "", 8000.0 + i);
        // Issue dates are 1, 2 and 3 May.
        old["issue_date"] = "2026-05-0" + std::to_string(i + 1);
        old["clientRecordName"] = "K-OLD";
        old["currency_code"] = olds[i].second;
        old["exchange_rate"] = i == 1 ? 400 : 1;
        old["total_net_amount"] = olds[i].first - 270;
        old["total_tax_amount"] = 270;
        document(old);
    }
    // The tax sum stays exact at 270 + 270×400 + 270 = 108 540. The net and gross sums include the
    // outsized amounts, so they show no value.
    const std::string unknown = " | \xE2\x80\x94 Ft + 108 540,00 Ft = \xE2\x80\x94 Ft";
    for (const char* search : {"", "Kovács"}) {
        // The outsized amounts do not drop rows: all three are listed and counted, with and
        // without a search.
        html = core->list_html(0, "INVOICE", may, search, "");
        EXPECT_EQ(core->list_rows.size(), 3u) << search;
        EXPECT_EQ(core->list_count, 3) << search;
        EXPECT_NE(html.find("<tr id='OLD-2'"), std::string::npos) << search;
        EXPECT_TRUE(core->list_summary.ends_with(unknown)) << core->list_summary;
    }
    // The report and the client turnover show the same missing and exact sums as the list footer.
    core->list_html(-100, "INVOICE", may, "", "");
    const std::string report =
        core->documents_report_html(false, Json(Json::array(core->list_rows.begin(), core->list_rows.end())), may);
    EXPECT_NE(report.find("<b>\xE2\x80\x94 Ft</b></td><td><b>108 540,00 Ft</b>"), std::string::npos);
    EXPECT_NE(core->list_html(0, "client", {}, "", "K-OLD").find(">\xE2\x80\x94 Ft</h1>"), std::string::npos);
    // Once they are corrected the sums are exact again.
    ASSERT_TRUE(store::run(*core, "UPDATE documents SET total_net_amount = 1000, total_gross_amount = 1270, "
                                  "exchange_rate = 1 WHERE recordName IN ('OLD-0', 'OLD-1')"));
    // After the update, each of the three invoices counts as 1 000 net and 270 tax at rate 1: 3
    // 000 + 810 = 3 810.
    core->list_html(0, "INVOICE", may, "", "");
    EXPECT_TRUE(core->list_summary.ends_with(" | 3 000,00 Ft + 810,00 Ft = 3 810,00 Ft")) << core->list_summary;
    EXPECT_NE(core->list_html(0, "client", {}, "", "K-OLD").find(">3 810,00 Ft</h1>"), std::string::npos);
}

// Checks the head rows and rows of clients, items, stock movements, tasks and webshop orders. It
// also checks the profit totals of the movements and the output for an unknown kind.
TEST_F(Lists, OtherKindsHaveTheirHeadRowsAndRows) {
    // Only C1 gets tax number, email and phone. The empty cell after its tax number is the
    // other-identifier column.
    client("C1", "Béla Bt.", {{"identifier_number", "12345678-1-42"}, {"email", "bela@example.hu"}, {"phone", "+36 1 234 5678"}});
    client("C2", "alma Zrt.");
    client("C3", "Árvíztűrő Kft.");
    // Clients are listed under the kind "clients", but their rows report the kind "client".
    std::string html = core->list_html(0, "clients", {}, "", "");
    EXPECT_TRUE(html.starts_with(kFrame + kTable +
                                 "Név</td><td>Cím</td><td>Adószám</td><td>Egyéb azonosító</td><td>Email</td><td>Telefon"
                                 "</td></tr></thead><tbody><tr id='C2'"));
    EXPECT_NE(html.find("<tr id='C1' onclick='onListRowSelected(\"C1\", \"client\")' > <td>Béla Bt.</td><td>" + address() +
                        "</td><td>12345678-1-42</td><td></td><td>bela@example.hu</td><td>+36 1 234 5678</td></tr>"),
              std::string::npos);
    // Names in the locale's order: accented letters with their base letters.
    EXPECT_LT(html.find("id='C2'"), html.find("id='C3'"));
    // The order alma, Árvíztűrő, Béla shows a lowercase name sorting before an uppercase one and Á
    // sorting with A, not after Z.
    EXPECT_LT(html.find("id='C3'"), html.find("id='C1'"));
    // Client lists have no totals line.
    EXPECT_EQ(core->list_summary, "");

    // Every item gets the same description, UPC, purchase and clearing prices, first tax and first
    // unit. Only name, type, price type and selling price vary.
    auto item = [&](const std::string& name, const std::string& item_name, const std::string& type,
                    const std::string& price_type, double price) {
        ASSERT_TRUE(core->save_record({{"recordName", name}, {"name", item_name}, {"description", "Piros"},
                                       {"sku", "SKU-" + name}, {"upc", "599"}, {"type", type},
                                       {"price_type", price_type}, {"selling_price", price}, {"purchase_price", 60},
                                       {"clearing_price", 70.25}, {"tax_id", taxes[0]["id"]}, {"unit_id", units[0]["id"]}},
                                      "items"));
    };
    // The four items are a net-priced product, a gross-priced service and two stock-tracked items.
    item("I1", "Alma", "PRODUCT", "NET", 100);
    item("I2", "Bérmunka", "SERVICE", "GROSS", 1234.5);
    item("I3", "Csavar", "INVENTORY_TRACKING", "NET", 10);
    item("I4", "Dübel", "INVENTORY_TRACKING", "NET", 5);
    // Every movement belongs to item I3, is dated 2 March and has the note "első".
    auto movement = [&](const std::string& name, const std::string& reason, double quantity, double stock, double price,
                        double profit, double created) {
        ASSERT_TRUE(core->save_record({{"recordName", name}, {"itemRecordName", "I3"}, {"item_name", "Csavar"},
                                       {"client_name", "Szállító Kft."}, {"number_formatted", "BEV-" + name},
                                       {"issue_date", "2026-03-02"}, {"reason", reason}, {"quantity", quantity},
                                       {"stock", stock}, {"price", price}, {"profit_fifo", profit},
                                       {"profit_lifo", 1}, {"note", "első"}, {"created", created}},
                                      "inventory"));
    };
    // The quantities 5, −3 and +1 leave I3 with a stock of 3, and the FIFO profits 0 + 180 − 60
    // give the 120 Ft total.
    movement("M1", "RECEIVE", 5, 5, 40, 0, 1000);
    movement("M2", "INVOICE", -3, 2, 100, 180, 2000);
    movement("M3", "STORNO", 1, 3, -100, -60, 3000);

    // Items sort by name. The price goes into the net or gross column by price type, and the other
    // column stays empty.
    html = core->list_html(0, "items", {}, "", "");
    EXPECT_TRUE(html.starts_with(
        kFrame + kTable +
        "Név</td><td>Leírás</td><td>SKU</td><td>UPC</td><td>ÁFA</td><td>Mennyiségi egység</td><td "
        "class='align_right'>Eladási ár (Nettó)</td><td class='align_right'>Eladási ár (Bruttó)</td><td "
        "class='align_right'>Beszerzési ár</td><td class='align_right'>Elszámoló ár</td><td "
        "class='align_right'>Készlet</td></tr></thead><tbody><tr id='I1' onclick='onListRowSelected(\"I1\", "
        "\"item\")'><td>Alma</td><td>Piros</td><td>SKU-I1</td><td>599</td><td>27%</td><td>darab</td><td "
        "class='align_right'>100</td><td class='align_right'></td><td class='align_right'>60</td><td "
        "class='align_right'>70,25</td><td class='align_right'></td></tr>"));
    // Gross price in its own column; a service has no stock; tracked items show their summed stock.
    EXPECT_NE(html.find("<td class='align_right'></td><td class='align_right'>1 234,5</td><td class='align_right'>60</td>"
                        "<td class='align_right'>70,25</td><td class='align_right'></td></tr>"),
              std::string::npos);
    EXPECT_NE(html.find("Csavar</td>"), std::string::npos);
    // I3's stock of 3 equals the sum of its movements' quantities, 5 − 3 + 1.
    EXPECT_NE(html.find("<td class='align_right'>70,25</td><td class='align_right'>3</td></tr><tr id='I4'"),
              std::string::npos);
    // I4 is tracked but has no movements yet, so it shows 0 where untracked items show nothing.
    EXPECT_TRUE(html.ends_with("<td class='align_right'>70,25</td><td class='align_right'>0</td></tr></tbody></table>"));

    Json::object march{{"from_date", "2026-03-01"}, {"to_date", "2026-03-31"}};
    // The inventory filter here carries only a date range.
    html = core->list_html(0, "inventory", march, "", "");
    const std::string inventory_head =
        "Termék</td><td>Partner</td><td>Sorszám</td><td>Kiállítás</td><td>Ok</td><td "
        "class='align_right'>Mennyiség</td><td class='align_right'>Készlet</td><td class='align_right'>Beszerzési "
        "ár</td><td class='align_right'>Eladási ár</td><td class='align_right'>FIFO haszon</td><td "
        "class='align_right'>Megjegyzés</td></tr></thead><tbody>";
    // The newest movement comes first. A storno puts its negative price in the selling-price
    // column and shows its negative profit, while the purchase-price cell stays empty.
    EXPECT_TRUE(html.starts_with(kFrame + kTable + inventory_head +
                                 "<tr id='M3' onclick='onListRowSelected(\"M3\", \"STORNO\")' ><td>Csavar</td><td>Szállító "
                                 "Kft.</td><td>BEV-M3</td><td>2026. 03. 02.</td><td>Sztornó</td><td "
                                 "class='align_right'>1</td><td class='align_right'>3</td><td class='align_right'></td><td "
                                 "class='align_right'>-100 Ft</td><td class='align_right'>-60 Ft</td><td "
                                 "class='align_right'>első</td></tr>"));
    // A receipt shows its price as a purchase price, and its zero profit is left blank.
    EXPECT_NE(html.find("<tr id='M1' onclick='onListRowSelected(\"M1\", \"RECEIVE\")' ><td>Csavar</td><td>Szállító "
                        "Kft.</td><td>BEV-M1</td><td>2026. 03. 02.</td><td>Bevételezés</td><td class='align_right'>5</td>"
                        "<td class='align_right'>5</td><td class='align_right'>40 Ft</td><td class='align_right'></td>"
                        "<td class='align_right'></td><td class='align_right'>első</td></tr>"),
              std::string::npos);
    // 0 + 180 − 60 = 120.
    EXPECT_EQ(core->list_summary, "FIFO haszon: 120 Ft");
    EXPECT_EQ(core->list_count, 3);
    // A range ending on 1 March leaves out the 2 March movements, yet the profit line still
    // appears with 0 Ft.
    march["to_date"] = "2026-03-01";
    core->list_html(0, "inventory", march, "", "");
    EXPECT_EQ(core->list_rows.size(), 0u);
    EXPECT_EQ(core->list_summary, "FIFO haszon: 0 Ft");

    // Fractional profits add up to the fillér, where their sum as doubles ends one fillér off; a profit
    // stored far beyond what a document may hold leaves the sum without a value, and the rows shown.
    Json::array currencies = stored_setting(*core, "currencies").array_items();
    // Two line digits on the home currency make the profit total show fillér.
    Json::object home = currencies[0].object_items();
    home["digits_line"] = 2;
    currencies[0] = home;
    ASSERT_TRUE(core->save_record({{"recordName", "currencies"}, {"value", Json(currencies).dump()}}, "settings"));
    // The first three profits sum exactly to 20 948 441 863 685.59. The fourth is far beyond what
    // a document may hold.
    const double profits[] = {7281398632898.66, 7400920761287.44, 6266122469499.49, 1e300};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(core->save_record({{"recordName", "S" + std::to_string(i)}, {"itemRecordName", "I4"},
                                       {"item_name", "Dübel"}, {"issue_date", "2026-04-0" + std::to_string(i + 1)},
                                       {"reason", "INVOICE"}, {"quantity", -1}, {"price", 1}, {"profit_fifo", profits[i]},
                                       {"created", 5000 + i}},
                                      "inventory"));
    // 1 to 3 April covers S0, S1 and S2.
    Json::object april{{"from_date", "2026-04-01"}, {"to_date", "2026-04-03"}};
    core->list_html(0, "inventory", april, "", "");
    EXPECT_EQ(core->list_summary, "FIFO haszon: 20 948 441 863 685,59 Ft");
    // Extending to 30 April brings in S3 with its outsized profit.
    april["to_date"] = "2026-04-30";
    html = core->list_html(0, "inventory", april, "", "");
    EXPECT_EQ(core->list_rows.size(), 4u);
    EXPECT_NE(html.find("<tr id='S3'"), std::string::npos);
    EXPECT_EQ(core->list_summary, "FIFO haszon: \xE2\x80\x94 Ft");

    // Tasks by due date: one-off tasks green when done, red when due, yellow before; repeating ones
    // red when due, green before.
    const std::string rule = "{\"day_type\":\"day\",\"day\":15,\"months\":[]}";
    // Tasks are saved as documents of type TASK. An empty repeat means a one-off task.
    auto task = [&](const std::string& name, const std::string& due, int progress, const std::string& repeat) {
        ASSERT_TRUE(core->save_record({{"recordName", name}, {"type", "TASK"}, {"number_formatted", "Feladat " + name},
                                       {"due_date", due}, {"task_progress", progress}, {"task_repeat", repeat},
                                       {"client_name", "Kovács Kft."}},
                                      "documents"));
    };
    // Due today and not done: red.
    task("TASK-1", "2026-03-10", 40, "");
    // Done: green. With the earliest due date it is the first row.
    task("TASK-2", "2026-03-08", 100, "");
    // Repeating and due tomorrow: green, even at 0%.
    task("TASK-3", "2026-03-11", 0, rule);
    // One-off and due after today: yellow.
    task("TASK-4", "2026-03-12", 0, "");
    // Repeating and due yesterday: red.
    task("TASK-5", "2026-03-09", 0, rule);
    html = core->list_html(0, "TASK", {}, "", "");
    EXPECT_TRUE(html.starts_with(kFrame + kTable +
                                 "Feladat</td><td>Határidő</td><td>Ismétlés</td><td>Partner</td></tr></thead><tbody>"
                                 "<tr id='TASK-2' onclick='onListRowSelected(\"TASK-2\", \"TASK\")' ><td>" +
                                 dot(kGreen) + " <b>100%</b> Feladat TASK-2</td><td>2026. 03. 08.</td><td>Nincs "
                                               "ismétlés</td><td>Kovács Kft.</td></tr>"));
    EXPECT_NE(html.find("<td>" + dot(kRed) + " <b>40%</b> Feladat TASK-1</td>"), std::string::npos);
    // A task's repeat cell shows the text repeat_description gives for its rule. One with no rule
    // shows "Nincs ismétlés".
    EXPECT_NE(html.find("<td>" + dot(kGreen) + " <b>0%</b> Feladat TASK-3</td><td>2026. 03. 11.</td><td>" +
                        core->repeat_description(rule) + "</td>"),
              std::string::npos);
    EXPECT_NE(html.find("<td>" + dot(kYellow) + " <b>0%</b> Feladat TASK-4</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>" + dot(kRed) + " <b>0%</b> Feladat TASK-5</td>"), std::string::npos);
    // All five tasks are counted, whatever their colour.
    EXPECT_EQ(core->list_count, 5);

    // The client's email, phone and address are stored on the order itself.
    ASSERT_TRUE(core->save_record({{"recordName", "WEBSHOP_ORDER-1"}, {"type", "WEBSHOP_ORDER"},
                                   {"number_formatted", "#1001"}, {"issue_date", "2026-03-03"},
                                   {"client_name", "Vevő Vera"}, {"client_email", "vera@example.hu"},
                                   {"client_phone", "+36 30 111 2222"}, {"client_address", "Szeged"},
                                   {"total_gross_amount", 5000}, {"currency_code", "HUF"}},
                                  "documents"));
    // The whole page is compared, so the column order and the absence of dots are both fixed here.
    html = core->list_html(0, "WEBSHOP_ORDER", {}, "", "");
    EXPECT_EQ(html, kFrame + kTable +
                        "Sorszám</td><td>Rendelés</td><td>Partner</td><td>Email</td><td>Telefon</td><td>Cím</td><td "
                        "class='align_right'>Bruttó</td></tr></thead><tbody><tr id='WEBSHOP_ORDER-1' "
                        "onclick='onListRowSelected(\"WEBSHOP_ORDER-1\", \"WEBSHOP_ORDER\")' ><td>#1001</td><td>2026. "
                        "03. 03.</td><td>Vevő Vera</td><td>vera@example.hu</td><td>+36 30 111 2222</td><td>Szeged</td>"
                        "<td class='align_right'>5 000 Ft</td></tr></tbody></table>");

    // A kind the lists do not know: the frame and an empty table.
    EXPECT_EQ(core->list_html(0, "nonsense", {}, "", ""),
              kFrame + kTable + "</td></tr></thead><tbody></tbody></table>");
    // An unknown kind gets a head row with no column names and an empty body, and no totals line.
    EXPECT_EQ(core->list_summary, "");
}

}  // namespace
