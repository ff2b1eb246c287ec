// The list pages' text: the folded search taken literally, record values shown as text, the
// master-data view with the card and the record's documents, and the HTML and script escaping.
#include "tests/lists_test/fixture.h"

namespace {

TEST_F(Lists, SearchIsFoldedAndTakenLiterally) {
    client("C1", "Árvíztűrő Tükörfúrógép Kft.");
    client("C2", "O'Brien és Fia");
    client("C3", "Száz Százalék 100% Kft.");
    client("C4", "Ezer 1000 Bt.");
    // Lists the clients that match a search and returns their record names in the list's order.
    auto found = [&](const std::string& search) {
        core->list_html(0, "clients", {}, search, "");
        std::vector<std::string> names;
        for (const auto& row : core->list_rows) names.push_back(Json(row)["recordName"].string_value());
        return names;
    };
    using Names = std::vector<std::string>;
    // Accents and case are folded, so the plain lower-case spelling finds the accented name.
    EXPECT_EQ(found("arvizturo"), Names{"C1"});
    // Upper case, the spaces at both ends and the run of spaces between the words are all folded
    // away.
    EXPECT_EQ(found("  ÁRVÍZTŰRŐ   tükörfúrógép "), Names{"C1"});
    // The apostrophe is kept as a letter and still matches.
    EXPECT_EQ(found("o'brien"), Names{"C2"});
    // "%" and "_" are letters of the search, not wildcards.
    EXPECT_EQ(found("100%"), Names{"C3"});
    // As a wildcard, "_" would let "1_0" match the "100" in both C3 and C4; taken literally, it
    // matches neither.
    EXPECT_EQ(found("1_0"), Names{});
    // The SQL text is searched for as letters; no name contains it, so nothing is found.
    EXPECT_EQ(found("' OR 1=1 --"), Names{});
    // An empty search lists every client.
    EXPECT_EQ(found("").size(), 4u);

    document(invoice("INVOICE-1", "SZLA/2026-0001", "2026-03-20", 100, 0, "", 1000));
    Json::object other = invoice("INVOICE-2", "SZLA/2026-0002", "2026-03-20", 100, 0, "", 2000);
    other["client_name"] = "Árvíztűrő Tükörfúrógép Kft.";
    document(other);
    // Document lists fold the search the same way and match it against the client name; only
    // INVOICE-2 carries the accented name.
    core->list_html(0, "INVOICE", year_filter(), "arvizturo", "");
    ASSERT_EQ(core->list_rows.size(), 1u);
    EXPECT_EQ(Json(core->list_rows.front())["recordName"].string_value(), "INVOICE-2");
    EXPECT_EQ(core->list_count, 1);
}

TEST_F(Lists, RecordValuesAreShownAsText) {
    // A record name with an apostrophe and a double quote, checked both where it becomes an
    // element id and where it becomes a script argument.
    const std::string name = "CLIENT'\"1";
    client(name, kHostile, {{"identifier_number", kHostile}, {"note", kHostile}});
    // The invoice's number and client name carry kHostile, and the link to the client puts the
    // invoice on that client's master-data view.
    Json::object bill = invoice("INVOICE-1", kHostile, "2026-03-20", 100, 0, "", 1000);
    bill["client_name"] = kHostile;
    bill["clientRecordName"] = name;
    document(bill);
    // A task due on the fixture's day and a webshop order, each with kHostile in the fields they
    // show.
    ASSERT_TRUE(core->save_record({{"recordName", "TASK-1"}, {"type", "TASK"}, {"number_formatted", kHostile},
                                   {"due_date", "2026-03-10"}, {"client_name", kHostile}},
                                  "documents"));
    ASSERT_TRUE(core->save_record({{"recordName", "WEBSHOP_ORDER-1"}, {"type", "WEBSHOP_ORDER"},
                                   {"number_formatted", "#1"}, {"issue_date", "2026-03-03"}, {"client_name", kHostile},
                                   {"client_address", kHostile}},
                                  "documents"));
    // A stock movement whose item name, client name and note are all kHostile.
    ASSERT_TRUE(core->save_record({{"recordName", "M1"}, {"itemRecordName", "I1"}, {"item_name", kHostile},
                                   {"client_name", kHostile}, {"issue_date", "2026-03-02"}, {"reason", "RECEIVE"},
                                   {"note", kHostile}},
                                  "inventory"));

    // Each list kind with no record, plus the client's master-data view for the record name above.
    const std::vector<std::pair<std::string, std::string>> views = {
        {"clients", ""}, {"INVOICE", ""}, {"TASK", ""}, {"WEBSHOP_ORDER", ""}, {"inventory", ""}, {"client", name}};
    for (const auto& [kind, record] : views) {
        Json::object filter = year_filter();
        const std::string html = core->list_html(0, kind, filter, "", record);
        // The escaped form must appear, and neither the raw tag nor the raw apostrophe may.
        EXPECT_NE(html.find(kHostileShown), std::string::npos) << kind;
        EXPECT_EQ(html.find("<b>O"), std::string::npos) << kind;
        EXPECT_EQ(html.find("O'Brien"), std::string::npos) << kind;
    }
    // The record name as element id and as the script's argument.
    const std::string html = core->list_html(0, "clients", {}, "", "");
    // In the id, the name is only HTML-escaped. In the onclick argument it is first
    // script-escaped, with a backslash before each quote, and then HTML-escaped, so the
    // backslashes show as &#92;.
    EXPECT_NE(html.find("<tr id='CLIENT&#39;&quot;1' onclick='onListRowSelected(\"CLIENT&#92;&#39;&#92;&quot;1\", "
                        "\"client\")' > <td>" +
                        kHostileShown + "</td>"),
              std::string::npos);
    // The master-data view's buttons carry it the same way.
    ASSERT_TRUE(core->save_record({{"recordName", "ESTIMATE-1"}, {"type", "ESTIMATE"}, {"clientRecordName", name}},
                                  "documents"));
    // The estimate saved just before gives the client a second document type, so the view has a
    // filter button carrying the escaped name.
    const std::string view = core->list_html(0, "client", year_filter(), "", name);
    EXPECT_NE(view.find("\"recordName\":\"CLIENT&#92;&#39;&#92;&quot;1\", \"type\":\"client|ESTIMATE\"})'"),
              std::string::npos);

    // The calendar is built from the stored task rows and must escape their values as well.
    std::vector<Json> tasks;
    for (const auto& row : stored_query(*core, "SELECT * FROM documents WHERE type = 'TASK'")) tasks.emplace_back(row);
    const std::string calendar = core->calendar_html(2026, 3, tasks);
    EXPECT_NE(calendar.find(kHostileShown), std::string::npos);
    EXPECT_EQ(calendar.find("<b>O"), std::string::npos);
}

TEST_F(Lists, MasterDataViewShowsTheCardAndTheRecordsDocuments) {
    // The client's currency, payment method and term appear on the last line of the card.
    client("K1", "Kovács Kft.",
           {{"identifier_number", "12345678-1-42"}, {"status", "DOMESTIC"}, {"currency_code", "HUF"},
            {"payment_id", payments[0]["id"]}, {"term_id", stored_setting(*core, "terms")[2]["id"]}});
    ASSERT_TRUE(core->save_record({{"recordName", "I1"}, {"name", "Csavar"}, {"type", "INVENTORY_TRACKING"},
                                   {"description", "Horganyzott\ncsavar"}, {"sku", "CS-1"}, {"price_type", "NET"},
                                   {"selling_price", 12.5}, {"purchase_price", 8}, {"clearing_price", 9},
                                   {"tax_id", taxes[0]["id"]}, {"unit_id", units[0]["id"]}},
                                  "items"));
    // Every invoice gets two lines of 2.5 of this item. Five invoices therefore give ten lines and
    // 25 sold, the figures on the item's card.
    const Json line = Json::object{{"recordName", "I1"}, {"name", "Csavar"}, {"quantity", 2.5}};
    for (int i = 1; i <= 5; ++i) {
        Json::object bill = invoice("INVOICE-" + std::to_string(i), "SZLA/2026-000" + std::to_string(i), "2026-03-20",
                                    1270, 0, "", 1000.0 * i);
        bill["clientRecordName"] = "K1";
        document(bill, {line, line});
    }
    // Two estimates for the same client, created after every invoice.
    for (int i = 1; i <= 2; ++i)
        document({{"recordName", "ESTIMATE-" + std::to_string(i)}, {"type", "ESTIMATE"}, {"clientRecordName", "K1"},
                  {"issue_date", "2026-03-01"}, {"number_formatted", "AJ-" + std::to_string(i)},
                  {"created", 9000.0 + i}});

    std::string html = core->list_html(0, "client", year_filter(), "", "K1");
    // The expected card holds the name, address, tax status, identifier, and currency with payment
    // method and term. On the right are the document count 5 and the gross sum 5 × 1270 = 6 350
    // Ft.
    const std::string card =
        "<table cellpadding='24' cellspacing='0' width='100%'><tr><td style='white-space:normal'><h1>Kovács Kft.</h1>"
        "<h2>" + address() +
        "</h2><h2>Magyar adóalany</h2><h3>12345678-1-42&emsp;<span style='font-weight:normal'></span></h3><h3><span "
        "style='font-weight:normal'></span></h3><h3>HUF&emsp;<span style='font-weight:normal'>Átutalás</span>&emsp;30 "
        "nap</h3></td><td align='center'><h1 style='margin-bottom:-14px'>5</h1><h3>Beszerzés</h3><p>&nbsp;</p><h1 "
        "style='margin-bottom:-14px'>6 350 Ft</h1><h3>Bruttó</h3></td></tr></table><div align='center'>";
    EXPECT_EQ(html.substr(0, kFrame.size() + card.size()), kFrame + card);
    // The invoices, the type shown by default, appear as bold text with their count. Every other
    // type is a button that posts its type to the host, and the document list's head follows.
    EXPECT_NE(html.find(card + "<b>Számla (5)</b>&emsp;<input type='button' "
                               "onclick='window.chrome.webview.postMessage({\"action\":\"onMasterDataDocTypeFilter\", "
                               "\"recordName\":\"K1\", \"type\":\"client|ESTIMATE\"})' value='Árajánlat (2)' "
                               "/>&emsp;</div><br />" +
                        kTable + kDocumentHead),
              std::string::npos);
    // Each invoice once, although it has two lines; no totals inside the view.
    EXPECT_EQ(core->list_rows.size(), 5u);
    EXPECT_EQ(core->list_count, 5);
    EXPECT_EQ(occurrences(html, "<tr id='INVOICE-1'"), 1u);
    EXPECT_EQ(core->list_summary, "");

    // Naming the estimates after "|" selects them: the invoices become a button and the estimates
    // the bold entry.
    html = core->list_html(0, "client|ESTIMATE", year_filter(), "", "K1");
    EXPECT_NE(html.find("<input type='button' onclick='window.chrome.webview.postMessage({\"action\":"
                        "\"onMasterDataDocTypeFilter\", \"recordName\":\"K1\", \"type\":\"client|INVOICE\"})' "
                        "value='Számla (5)' />&emsp;<b>Árajánlat (2)</b>&emsp;</div><br />"),
              std::string::npos);
    EXPECT_EQ(core->list_rows.size(), 2u);

    // The item: sold quantity, tracked stock, the lines counted per type, the stock movements.
    ASSERT_TRUE(core->save_record({{"recordName", "M1"}, {"itemRecordName", "I1"}, {"item_name", "Csavar"},
                                   {"issue_date", "2026-03-01"}, {"reason", "RECEIVE"}, {"quantity", 30},
                                   {"stock", 30}, {"price", 8}, {"created", 1}},
                                  "inventory"));
    // M1 received 30 at 8; this second movement invoices 5, leaving stock 25 and a FIFO profit of
    // 20.
    ASSERT_TRUE(core->save_record({{"recordName", "M2"}, {"itemRecordName", "I1"}, {"item_name", "Csavar"},
                                   {"issue_date", "2026-03-02"}, {"reason", "INVOICE"}, {"quantity", -5},
                                   {"stock", 25}, {"price", 12}, {"profit_fifo", 20}, {"created", 2}},
                                  "inventory"));
    // The description's line break is shown as <br>, and the purchase price 8 comes from the
    // receipt. The 25 sold on the right matches the ten lines of 2.5, and the buttons count ten
    // invoice lines and two movements.
    html = core->list_html(0, "item", {}, "", "I1");
    EXPECT_NE(html.find("<table cellpadding='24' cellspacing='0' width='100%'><tr><td style='white-space:normal'>"
                        "<h1>Csavar</h1><h2>Készletkövetés"
                        "</h2><h3>Horganyzott<br>csavar</h3><h3><h3>CS-1&emsp;<span style='font-weight:normal'></span>"
                        "</h3></h3><h3>27%&emsp;<span style='font-weight:normal'>darab</span></h3><h3><h3>Eladási ár: "
                        "12,5&emsp;<span style='font-weight:normal'>Nettó</span></h3></h3><h3>Beszerzési ár (utolsó 8): "
                        "8&emsp;<span style='font-weight:normal'>Elszámoló ár: 9</span>&emsp;<span>Mennyiség (25)</span>"
                        "</h3><h4></h4></td><td align='center'><h1 style='margin-bottom:-14px'>25</h1><h3>Eladott</h3>"
                        "</td></tr></table><div align='center'><b>Számla (10)</b>&emsp;<input type='button' "
                        "onclick='window.chrome.webview.postMessage({\"action\":\"onMasterDataDocTypeFilter\", "
                        "\"recordName\":\"I1\", \"type\":\"item|inventory\"})' value='Raktár (2)' /></div><br />"),
              std::string::npos);
    // The item's default list is its invoices, each shown once despite its two lines.
    EXPECT_EQ(core->list_rows.size(), 5u);
    html = core->list_html(0, "item|inventory", {}, "", "I1");
    EXPECT_NE(html.find("value='Számla (10)' />&emsp;<b>Raktár (2)</b>&emsp;</div><br />"), std::string::npos);
    EXPECT_EQ(core->list_rows.size(), 2u);
    // The stock list's summary gives the FIFO profit, here the 20 of M2.
    EXPECT_EQ(core->list_summary, "FIFO haszon: 20 Ft");

    // Stock movements but no documents: only the stock button, and no list until it is chosen.
    ASSERT_TRUE(core->save_record({{"recordName", "I2"}, {"name", "Anyag"}, {"type", "PRODUCT"}}, "items"));
    ASSERT_TRUE(core->save_record({{"recordName", "M3"}, {"itemRecordName", "I2"}, {"issue_date", "2026-03-01"},
                                   {"reason", "ADD"}, {"quantity", 1}},
                                  "inventory"));
    // With no documents there is no bold entry, and the list keeps only the bare head cell.
    html = core->list_html(0, "item", {}, "", "I2");
    EXPECT_TRUE(html.ends_with("<div align='center'><input type='button' "
                               "onclick='window.chrome.webview.postMessage({\"action\":\"onMasterDataDocTypeFilter\", "
                               "\"recordName\":\"I2\", \"type\":\"item|inventory\"})' value='Raktár (1)' /></div><br />" +
                               kTable + "</td></tr></thead><tbody></tbody></table>"));

    // A client without documents: no entries and an empty list; the note line only with a note.
    client("K2", "Üres Bt.", {{"note", "Csak készpénz"}});
    // Without documents the count is 0 and the button row is empty.
    html = core->list_html(0, "client", {}, "", "K2");
    EXPECT_NE(html.find("<h4>Csak készpénz</h4></td><td align='center'><h1 style='margin-bottom:-14px'>0</h1>"),
              std::string::npos);
    EXPECT_TRUE(html.ends_with("<h3>Bruttó</h3></td></tr></table><div align='center'></div><br />" + kTable +
                               "</td></tr></thead><tbody></tbody></table>"));
    EXPECT_TRUE(core->list_rows.empty());

    // A record that is not there: an empty card and no list.
    html = core->list_html(0, "client|INVOICE", {}, "", "NO-SUCH-CLIENT");
    EXPECT_EQ(html, kFrame +
                        "<table cellpadding='24' cellspacing='0' width='100%'><tr><td style='white-space:normal'></td>"
                        "</tr></table>" +
                        kTable +
                        "</td></tr></thead><tbody></tbody></table>");
    EXPECT_TRUE(core->list_rows.empty());
    // An unknown item ends the same way.
    html = core->list_html(0, "item", {}, "", "NO-SUCH-ITEM");
    EXPECT_TRUE(html.ends_with("</td></tr></table>" + kTable + "</td></tr></thead><tbody></tbody></table>"));
}

// The month grid: day labels and class lists of the 42 cells, in order.
TEST(Escaping, HtmlAndScriptLiterals) {
    // Letters, including accented ones, digits and spaces pass through unchanged.
    EXPECT_EQ(html_escaped("Árvíztűrő tükörfúrógép 123 ABC"), "Árvíztűrő tükörfúrógép 123 ABC");
    // Angle brackets, double and single quotes, and the ampersand become entities.
    EXPECT_EQ(html_escaped("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    // The backtick, the dollar sign before "{" and the backslash are escaped too, while a dollar
    // sign not followed by "{" stays.
    EXPECT_EQ(html_escaped("a`b${c}\\d$e"), "a&#96;b&#36;{c}&#92;d$e");
    EXPECT_EQ(script_escaped("SZLA/2026-0001 Árvíz"), "SZLA/2026-0001 Árvíz");
    // Each double quote, apostrophe and backslash gets a backslash in front. The result is then
    // HTML-escaped, so the added backslashes appear as &#92;.
    EXPECT_EQ(script_escaped("A\"B'C\\D"), "A&#92;&quot;B&#92;&#39;C&#92;&#92;D");
    // A newline becomes a backslash and n, the backtick and the "$" of "${" get a backslash, and
    // the closing tag's brackets become entities.
    EXPECT_EQ(script_escaped("x`${y}\n</script>"), "x&#92;&#96;&#92;&#36;{y}&#92;n&lt;/script&gt;");
}

}  // namespace
