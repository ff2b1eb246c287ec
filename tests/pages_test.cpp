// Document pages, layouts and reports as text: the header block of every layout, the sections of
// an invoice in the home and in a foreign currency, and values with HTML specials kept as text.
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

using json11::Json;

namespace {

// Counts occurrences of part in text, overlaps included, because each search restarts one
// character after the last match: "aa" occurs 3 times in "aaaa".
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Every test gets a fresh database in its own temporary directory, a core with Hungarian as its
// language, the clock pinned to 10 March 2026, account ACC1, and the stored tax and unit lists for
// building item lines.
class Pages : public ::testing::Test {
protected:
    // The clock is pinned before the core is made, so anything the core takes from the present
    // moment is the same on every run.
    void SetUp() override {
        set_clock([] { return local_seconds(2026, 3, 10); });
        core = make_core(dir.path(), "hu");
        core->open_database();
        // A fatal failure in SetUp skips the test body, so no test runs against a core without a
        // database.
        ASSERT_NE(core->db, nullptr);
        // The account name matters to later tests: the logo file is looked up as the account
        // followed by "logo", and the watermark appears only for the DEMO account.
        core->current_account = "ACC1";
        // Taxes and units are read once; line() finds their ids by name, so names such as "27%"
        // and "darab" must exist in the stored defaults.
        taxes = stored_setting(*core, "taxes").array_items();
        units = stored_setting(*core, "units").array_items();
    }
    // The clock is handed back to the default by an empty function, so tests in other fixtures see
    // the real time again.
    void TearDown() override {
        core.reset();
        set_clock({});
    }
    // Settings are stored as JSON text in the value field of a "settings" record whose recordName
    // is the key.
    void put_setting(const std::string& key, const Json& value) {
        ASSERT_TRUE(core->save_record({{"recordName", key}, {"value", value.dump()}}, "settings"));
    }
    // The id of the tax or unit of that name.
    std::string id_of(const Json::array& list, const std::string& name) {
        // Item lines refer to taxes and units by id, not by name, so the id is taken from the
        // entry whose name matches.
        return Json(find_object(list, false, "name", name))["id"].string_value();
    }
    // Builds a net-priced line in units of "darab". For example, line("Alma", 1, 100, "27%") gives
    // net 100, tax 27 and gross 127 in forints.
    Json line(const std::string& name, double quantity, double price, const std::string& tax) {
        return Json::object{{"name", name},         {"quantity", quantity},           {"price", price},
                            {"price_type", "NET"},  {"tax_id", id_of(taxes, tax)},    {"unit_id", id_of(units, "darab")}};
    }
    // A plain HUF invoice at rate 1 with English labels, an issue time that pages must drop, and a
    // two-line client address that the page should write with a <br>.
    static Json::object invoice(const std::string& layout) {
        return {{"type", "INVOICE"},
                {"template", layout},
                {"language_code", "en"},
                {"currency_code", "HUF"},
                {"exchange_rate", 1},
                {"number_formatted", "SZ-2026-0007"},
                {"payment_name", "Transfer"},
                {"issue_date", "2026-03-01T10:20:30"},
                {"delivery_date", "2026-03-02"},
                {"due_date", "2026-03-09"},
                {"client_name", "Alma Kft."},
                {"client_address", "Fő utca 1.\n1011 Budapest"},
                {"supplier_name", "Körte Bt."},
                {"supplier_email", "info@korte.hu"},
                {"payment_bank", "BANK 1111"}};
    }
    // Reads the height the page script gives the header; -1 means no such script was found, which
    // tells it apart from a height of 0.
    int header_height(const std::string& html) {
        std::smatch m;
        static const std::regex height("style\\.height = (-?[0-9]+);</script>");
        if (!std::regex_search(html, m, height)) return -1;
        return std::stoi(m[1]);
    }

    TempDir dir;
    std::unique_ptr<Core> core;
    Json::array taxes;
    Json::array units;
};

// For each layout the test checks the header height, whether the accent style block has content,
// and the text of every plain box against a table keyed by box class.
TEST_F(Pages, EveryLayoutHasItsHeightAccentAndPlaceholderTexts) {
    struct Expected {
        int height;
        int plain_boxes;  // boxes other than logo, supplier and client
        bool accent;
    };
    // Both the empty name and an unknown name are expected to give height 0 and no boxes.
    const std::map<std::string, Expected> layouts = {{"TASK", {222, 8, false}}, {"001", {365, 14, false}},
                                                     {"002", {348, 14, true}},  {"003", {308, 12, true}},
                                                     {"004", {278, 13, true}},  {"005", {325, 15, true}},
                                                     {"", {0, 0, false}},       {"xyz", {0, 0, false}}};
    // Box class -> its text for a plain invoice (English document labels, no reference).
    const std::map<std::string, std::string> texts = {
        {"DocumentTitle", "Invoice"},  {"DocumentNumber", "SZ-2026-0007"},
        {"PaymentName", "Transfer"},   {"IssueDate", "2026. 03. 01."},
        {"DeliveryDate", "2026. 03. 02."}, {"DueDate", "2026. 03. 09."},
        {"ReferenceNumber", ""},       {"_ReferenceNumber", ""},
        {"_ReferenceNumber} {ReferenceNumber", ""},
        {"_IssueDate", "Issue"},       {"_DeliveryDate", "Delivery"},
        {"_DueDate", "Due"},           {"_PaymentName", "Payment"},
        {"Line", ""},                  {"Box", ""},
        {"Box1", ""},                  {"_TaskRepeat", core->translated("repeat", "")},
        {"TaskRepeat", core->repeat_description("")}};
    // Only boxes with a class and plain-text content match; the client box has no class, so it
    // never counts toward plain_boxes.
    static const std::regex box("<div class='([^']*)' style='position:absolute;[^']*'>([^<]*)</div>");

    for (const auto& [name, expected] : layouts) {
        SCOPED_TRACE("layout " + name);
        Json::object document = invoice(name);
        // The task layout is selected here by both the template name and the document type TASK.
        if (name == "TASK") document["type"] = "TASK";
        // The 1 selects the document view (the -1 preview adds margins, shadows and clickable rows
        // in a later test); "0,0" is passed on to the page-number script.
        const std::string html = core->document_html(1, document, Json::array{line("Alma", 1, 100, "27%")}, "0,0");
        EXPECT_EQ(header_height(html), expected.height);
        // The accent style block is expected to be empty, rendered as "<style></style>", exactly
        // for the layouts without an accent.
        EXPECT_EQ(html.find("<style></style>") == std::string::npos, expected.accent);
        // No logo file was written in this test, so no image may appear.
        EXPECT_EQ(html.find("<img"), std::string::npos);  // no logo file

        int plain = 0;
        for (std::sregex_iterator it(html.begin(), html.end(), box), end; it != end; ++it) {
            const std::string css_class = (*it)[1];
            if (css_class == "supplier") continue;
            ++plain;
            // An unexpected class gets "?" as its wanted text, so it fails with its class name
            // printed.
            std::string want = texts.count(css_class) ? texts.at(css_class) : "?";
            // A task's title is its translated type label and not "Invoice".
            if (css_class == "DocumentTitle" && name == "TASK") want = core->translated("TASK", "");
            EXPECT_EQ((*it)[2].str(), want) << css_class;
        }
        // The count also catches a box that is missing, which the per-box comparison alone would
        // not.
        EXPECT_EQ(plain, expected.plain_boxes);
    }

    // 001 in full: the exact title box, the supplier with caption, bank and e-mail, the client box.
    const std::string html = core->document_html(1, invoice("001"), Json::array{line("Alma", 1, 100, "27%")}, "0,0");
    EXPECT_NE(html.find("<div class='DocumentTitle' style='position:absolute;left:400;top:30;width:360;height:25;"
                        "font-size:22px;font-weight:bold;'>Invoice</div>"),
              std::string::npos);
    // The bold block inside the supplier box is empty because invoice() gives no supplier address,
    // then come the bank account and the e-mail.
    EXPECT_NE(html.find("<div><div class='supplier' style='position:absolute;left:400;top:65;width:360;height:140;'>"
                        "<div>Supplier</div><b>Körte Bt.</b><div style='line-height:1.3;'><b></b><br>BANK 1111<br>"
                        "info@korte.hu</div></div></div>"),
              std::string::npos);
    // The address newline becomes <br>, and the trailing <br> has nothing after it because this
    // client has no e-mail or phone.
    EXPECT_NE(html.find("<div><div style='position:absolute;left:30;top:220;width:360;height:140;'><div>Bill to</div>"
                        "<b>Alma Kft.</b><div style='line-height:1.3;'><b>Fő utca 1.<br>1011 Budapest</b><br></div>"
                        "</div></div>"),
              std::string::npos);
}

TEST_F(Pages, LogoReferencePurchaseAndContacts) {
    // A logo file is shown with its box as maximum size; a missing one still counts in the height.
    std::string logo_bytes = "\x89PNG fake";
    // The logo is looked up under the account name followed by "logo"; the bytes only start like a
    // PNG and are still embedded as image/png.
    dir.write("ACC1logo", logo_bytes);
    std::string html = core->document_html(1, invoice("004"), Json::array{}, "0,0");
    // Max-width 120 and max-height 57 are layout 004's logo box, used as limits for the image; the
    // file bytes are embedded as base64.
    EXPECT_NE(html.find("<div><img style='position:absolute;left:30;top:0;max-width:120;max-height:57;' "
                        "src='data:image/png;base64," +
                        base64_encode(logo_bytes) + "'></div>"),
              std::string::npos);

    // A storno of an invoice names the invoice it cancels.
    Json::object storno = invoice("001");
    storno["reference_recordName"] = "INVOICE-2026-0001";
    storno["reference_number_formatted"] = "SZ-2026-0001";
    html = core->document_html(1, storno, Json::array{line("Alma", -2, 100, "27%")}, "0,0");
    // Layout 001 shows the cancelled invoice's number and a separate right-aligned "Reference"
    // label box.
    EXPECT_NE(html.find("'>SZ-2026-0001</div>"), std::string::npos);
    EXPECT_NE(html.find("class='_ReferenceNumber' style='position:absolute;left:400;top:345;width:130;height:20;"
                        "text-align:end;'>Reference</div>"),
              std::string::npos);
    // -2 × 100 net is -200, 27% tax is -54, so the gross amount is -254.
    EXPECT_NE(html.find("-254 Ft"), std::string::npos);  // gross of the cancelled line
    storno["template"] = "002";
    html = core->document_html(1, storno, Json::array{}, "0,0");
    // Layout 002 writes the label and the number in one box.
    EXPECT_NE(html.find(">Reference SZ-2026-0001</div>"), std::string::npos);

    // A purchase order: no supplier caption, the vendor caption on the client; phone only.
    Json::object order = invoice("001");
    order["type"] = "PURCHASE_ORDER";
    order["supplier_email"] = "";
    order["supplier_phone"] = "+36 1 234";
    order["client_email"] = "a@b.hu";
    order["client_phone"] = "5";
    html = core->document_html(1, order, Json::array{}, "0,0");
    // A purchase order leaves the supplier caption empty.
    EXPECT_NE(html.find("<div class='supplier' style='position:absolute;left:400;top:65;width:360;height:140;'><div></div>"),
              std::string::npos);
    // The supplier e-mail is empty, so only the phone follows the bank account.
    EXPECT_NE(html.find("<br>+36 1 234</div>"), std::string::npos);
    EXPECT_NE(html.find("<div>Vendor</div>"), std::string::npos);
    // The client's e-mail and phone share one line, joined by ", ".
    EXPECT_NE(html.find("<br>a@b.hu, 5</div>"), std::string::npos);
    EXPECT_NE(html.find(">Purchase Order</div>"), std::string::npos);
}

TEST_F(Pages, HomeCurrencyInvoiceWithDiscountsAndTwoRates) {
    // 2 × 1000 at 12.5% off: the discount is 250 net, 67.50 tax and 317.50 gross; the
    // description's newline becomes <br>.
    Json::object rate_discount = line("Alma", 2, 1000, "27%").object_items();
    rate_discount["discount"] = 12.5;
    rate_discount["discount_type"] = "RATE";
    rate_discount["description"] = "piros\nédes";
    // A VALUE discount is per unit: 20 Ft on each of 3 pieces takes 60 off the 600 net.
    Json::object value_discount = line("Körte", 3, 200, "5%").object_items();
    value_discount["discount"] = 20;
    value_discount["discount_type"] = "VALUE";
    const Json lines = Json::array{rate_discount, value_discount, line("Szilva", 1, 100, "27%")};
    Json::object document = invoice("001");
    document["language_code"] = "";  // falls back to the first language: Hungarian labels
    // The footer's runs of spaces are collapsed and its ends trimmed; its newline becomes <br>.
    document["footer_note"] = "  Köszönjük   a\nvásárlást ";

    const std::string html = core->document_html(1, document, lines, "0,0");
    // rfind from position 0 is a prefix test: the page must begin with the color-scheme meta tag.
    EXPECT_EQ(html.rfind("<meta name='color-scheme' content='dark light'>", 0), 0u);
    EXPECT_NE(html.find("body{margin:0;padding:0;"), std::string::npos);
    // The document view has no shadow and no margin; the preview adds both.
    EXPECT_EQ(html.find("box-shadow"), std::string::npos);
    EXPECT_NE(html.find("<html oncontextmenu='return false;'>" + pagination_script + "<style></style><head>"),
              std::string::npos);
    // Account ACC1 is not the demo account, so there is no watermark.
    EXPECT_EQ(html.find("TAVRIN DEMO"), std::string::npos);
    // The item row shows the full amounts before discount (2000 net, 540 tax, 2540 gross); the
    // discount follows as a row of its own.
    EXPECT_NE(html.find("<tbody><tr><td style='text-align:left;white-space:normal;'><b>Alma</b><div>piros<br>édes</div>"
                        "</td><td>2<br>darab</td><td>1 000 Ft</td><td>2 000 Ft</td><td>540 Ft<br>27%</td>"
                        "<td>2 540 Ft</td></tr>"),
              std::string::npos);
    EXPECT_NE(html.find("<tr class='line'><td style='text-align:left;'><b><i>12,5% Kedvezmény</i></b></td>"
                        "<td colspan='2'></td><td>-250 Ft</td><td>-67,50 Ft</td><td>-317,50 Ft</td></tr>"),
              std::string::npos);
    EXPECT_NE(html.find("<b><i>20 Ft / darab Kedvezmény</i></b>"), std::string::npos);
    // One discount row for each of the two discounted lines; the undiscounted third line has none.
    EXPECT_EQ(count_of(html, "<tr class='line'>"), 2u);

    const std::string head = "<td></td><td>Mennyiség</td><td>Ár</td><td>Nettó</td><td>ÁFA</td><td>Bruttó</td>";
    // Confirms that the labels really are Hungarian, so the expected head is not just assumed.
    EXPECT_EQ(core->translated("quantity", ""), "Mennyiség");
    // The head reaches the page-break calls once, as a script value.
    EXPECT_EQ(count_of(html, "<script>var tableHeader='" + head + "';</script>"), 1u);
    // Three calls for the three item lines; each refers to the header through the script variable
    // instead of repeating it.
    EXPECT_EQ(count_of(html, "<script>addNewPageIfNecessary(tableHeader)</script>"), 3u);
    EXPECT_NE(html.find("<table><thead class='header'>" + head + "</thead><tbody>"), std::string::npos);

    // Two summary labels in key order, their totals row, no exchange-rate line.
    const std::size_t first = html.find("<td>27%</td><td>1 850 Ft</td><td>499,50 Ft</td><td>2 349,50 Ft</td>");
    const std::size_t second = html.find("<td>5%</td><td>540 Ft</td><td>27 Ft</td><td>567 Ft</td>");
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    // Net total 1850 + 540 = 2390; with two tax labels a totals row appears.
    EXPECT_NE(html.find("<td class='border_top'></td><td class='border_top'>2 390 Ft</td>"), std::string::npos);
    // A home-currency invoice has no exchange-rate line.
    EXPECT_EQ(html.find(core->translated("exchange_rate", "")), std::string::npos);
    // Grand total 2349.50 + 567 = 2916.50, shown with fillér.
    EXPECT_NE(html.find("double;'>Összesen 2 916,50 Ft</b>"), std::string::npos);
    EXPECT_NE(html.find("<div style='display:flex;justify-content:center;'>Köszönjük a<br>vásárlást</div>"),
              std::string::npos);
    // The page ends with the pagination call that receives the "0,0" page numbers.
    const std::string end = "</tbody><script>addNewSummaryPageIfNecessary()</script></table></div><script>window.onload = "
                            "function(){setPageNumbers(0,0, 'Tavrin Számlázó');};</script></div></body></html>";
    EXPECT_EQ(html.substr(html.size() - end.size()), end);

    // An invoice whose amounts end in a half, saved: its page (what the PDF is printed from), its row in
    // the list and its invoice data carry the same amounts, to the fillér.
    Json::object halves = invoice("001");
    halves["number_formatted"] = "SZAMLA/2026-0002";
    halves["issue_date"] = "2026-03-10";
    halves["language_code"] = "";
    // 3 × 1250 = 3750 net, 1012.50 tax, 4762.50 gross; 2 × 800 = 1600 net, 432 tax. Together 5350
    // + 1444.50 = 6794.50.
    const std::vector<Json> half_lines = {line("Alma", 3, 1250, "27%"), line("Körte", 2, 800, "27%")};
    // save_document returns the new record name; an empty one means nothing was saved.
    const std::string record = core->save_document(half_lines, false, halves);
    ASSERT_FALSE(record.empty());
    const Json stored(stored_query(*core, "SELECT * FROM documents WHERE recordName = '" + record + "'").at(0));
    EXPECT_EQ(stored["total_gross_amount"].number_value(), 6794.5);
    // The invoice data XML is built from the stored row and writes amounts with a point and two
    // decimals.
    const std::string data = core->nav_invoice_data_xml(half_lines, stored.object_items(), "");
    for (const char* reported : {"<lineVatAmount>1012.50</lineVatAmount>",
                                 "<lineGrossAmountNormal>4762.50</lineGrossAmountNormal>",
                                 "<invoiceVatAmount>1444.50</invoiceVatAmount>",
                                 "<invoiceGrossAmount>6794.50</invoiceGrossAmount>"})
        EXPECT_NE(data.find(reported), std::string::npos) << reported;
    const std::string page = core->document_html(1, stored.object_items(), Json(half_lines), "0,0");
    EXPECT_NE(page.find("<td>3 750 Ft</td><td>1 012,50 Ft<br>27%</td><td>4 762,50 Ft</td>"), std::string::npos);
    EXPECT_NE(page.find("double;'>Összesen 6 794,50 Ft</b>"), std::string::npos);
    // Rules out the total rounded to whole forints.
    EXPECT_EQ(page.find("6 794 Ft"), std::string::npos);
    const Json::object year = {{"from_to_type", 0}, {"date_type", "issue_date"}, {"from_date", "2026-01-01"},
                               {"to_date", "2026-12-31"},  {"currency_code", "%%"},     {"payment_id", "%%"},
                               {"paid", "%%"}};
    const std::string list = core->list_html(0, "INVOICE", year, "", "");
    EXPECT_NE(list.find("<td class='align_right'>6 794,50 Ft "), std::string::npos);
    // The list summary after " | " reads net + tax = gross for the filtered invoices.
    EXPECT_EQ(core->list_summary.substr(core->list_summary.find(" | ")), " | 5 350 Ft + 1 444,50 Ft = 6 794,50 Ft");
}

TEST_F(Pages, ForeignCurrencyInvoiceAndPreviewMode) {
    Json::array currencies = stored_setting(*core, "currencies").array_items();
    // EUR with two decimals, comma decimals and dot thousands; the amounts are expected as "10,00
    // €".
    currencies.push_back(Json::object{{"code", "EUR"},          {"digits_line", 2}, {"digits_total", 2},
                                      {"decimal_point", ","},   {"thousands_sep", "."},
                                      {"symbol", "€"},          {"pattern", "3412"}});
    put_setting("currencies", currencies);
    // A stock movement of +10 for ITEM-1, which is not tied to any document.
    ASSERT_TRUE(core->save_record({{"recordName", "M1"}, {"itemRecordName", "ITEM-1"}, {"quantity", 10}}, "inventory"));

    Json::object document = invoice("002");
    document["currency_code"] = "EUR";
    document["exchange_rate"] = 385.12;
    // A null client name still gives a full page, because the document has lines.
    document["client_name"] = Json();
    Json::object tracked = line("Alma", 3, 10, "27%").object_items();
    tracked["item_name"] = "Alma (raktár)";
    tracked["type"] = "INVENTORY_TRACKING";
    tracked["recordName"] = "ITEM-1";
    const Json lines = Json::array{tracked, line("Körte", 1, 5, "27%")};

    // -1 selects the preview; the quotes around the page numbers are removed before they reach the
    // script.
    std::string html = core->document_html(-1, document, lines, "\"12,34\"");
    EXPECT_NE(html.find("body{margin:24;"), std::string::npos);
    EXPECT_NE(html.find("box-shadow:1px 1px 8px #999; background-size:100%% 100%%;}"), std::string::npos);
    EXPECT_NE(html.find("<tbody><tr class='row_line' onclick='window.chrome.webview.postMessage(1)'>"), std::string::npos);
    EXPECT_NE(html.find("<b>Alma (raktár)</b>"), std::string::npos);
    // The preview adds a stock hint: 10 in stock minus the 3 on this line leaves 7.
    EXPECT_NE(html.find("<td>3<br>darab<br><b><i>10 - 3 = 7</i></b></td><td>10,00 €</td><td>30,00 €</td>"),
              std::string::npos);
    // Saved, the document's own movement is in the store: the hint still counts it once.
    ASSERT_TRUE(core->save_record({{"recordName", "M2"}, {"itemRecordName", "ITEM-1"}, {"documentRecordName", "INVOICE-7"},
                                   {"quantity", -3}},
                                  "inventory"));
    document["recordName"] = "INVOICE-7";
    // The store now holds 10 and -3, but the hint starts again from 10 because the document's own
    // -3 is left out.
    EXPECT_NE(core->document_html(-1, document, lines, "0,0").find("<b><i>10 - 3 = 7</i></b>"), std::string::npos);
    // One label: two amounts per cell, no totals row; the rate with six decimals.
    EXPECT_NE(html.find("<td class='border_bottom'>35,00 €<div>13 479,20 Ft</div></td>"), std::string::npos);
    EXPECT_EQ(html.find("class='border_top'>"), std::string::npos);
    // The rate is written with a decimal point and six decimals, whatever the currency's own
    // decimal sign.
    EXPECT_NE(html.find("<br><br><div>Árfolyam: 385.120000</div>"), std::string::npos);
    EXPECT_NE(html.find("setPageNumbers(12,34, '"), std::string::npos);
    EXPECT_NE(html.find(".DocumentTitle {color:var(--accent-font-color)}"), std::string::npos);

    // The sample company's watermark shows in the document view only.
    core->current_account = "DEMO";
    // The preview made before the account switch had no watermark; the watermark belongs to the
    // document view.
    EXPECT_EQ(html.find("TAVRIN DEMO"), std::string::npos);
    html = core->document_html(1, document, lines, "0,0");
    // The watermark comes just before the header-height script, and layout 002's height of 348 is
    // kept.
    EXPECT_NE(html.find(">TAVRIN DEMO</span></div><script>document.getElementById('documentHeader').style.height = 348;"),
              std::string::npos);
    EXPECT_EQ(html.find("postMessage"), std::string::npos);
    EXPECT_EQ(html.find("<i>10 - 3"), std::string::npos);  // stock hints belong to the preview

    // Neither a client nor lines: the drag hint page alone.
    EXPECT_EQ(core->document_html(1, Json::object{{"type", "INVOICE"}}, Json::array{}, "0,0"),
              "<html oncontextmenu='return false;'><table width='100%' height='100%' style='font-family:\"Segoe UI\";'>"
              "<tr><td style='vertical-align:middle;'><h4 style='width:100%;color:lightgray;text-align:center;'>" +
                  core->translated("drag_here", "") + "</h4></td></tr></table></html>");
}

TEST_F(Pages, ValuesWithHtmlSpecialsStayText) {
    // Holds every HTML special plus a backslash, to check that each one is escaped.
    const std::string hostile = "<b>O'Brien & \"Sons\"</b>\\";
    Json::object translate = stored_setting(*core, "translate").object_items();
    Json::object labels = translate["en"].object_items();
    // The quantity label is placed inside a single-quoted script string, so its apostrophe has to
    // be encoded too.
    labels["quantity"] = "Qty'); alert('x";
    translate["en"] = labels;
    put_setting("translate", translate);
    // An accent color that is not plain hex is dropped, leaving only "#"; the valid one is kept.
    put_setting("theme_colors", Json::object{{"accent_font_color", "ff0000;}</style><script>"},
                                             {"accent_background_color", "00ff00"}});

    Json::object document = invoice("001");
    document["client_name"] = hostile;
    document["header_note"] = hostile;
    Json::object item = line(hostile, 1, 1, "27%").object_items();
    // The page-number argument carries extra characters.
    const std::string html = core->document_html(1, document, Json::array{item}, "0,0);alert(1");

    EXPECT_EQ(html.find("O'Brien"), std::string::npos);
    EXPECT_EQ(html.find("<b>O"), std::string::npos);
    // Each special becomes an entity: &lt;, &#39;, &amp;, &quot; and &#92;.
    EXPECT_NE(html.find("&lt;b&gt;O&#39;Brien &amp; &quot;Sons&quot;&lt;/b&gt;&#92;"), std::string::npos);
    EXPECT_NE(html.find("var tableHeader='<td></td><td>Qty&#39;); alert(&#39;x</td>"), std::string::npos);
    EXPECT_NE(html.find("--accent-font-color:#; --accent-bg-color:#00ff00;"), std::string::npos);
    // Only digits and commas of the page numbers are kept: "0,0);alert(1" becomes "0,01".
    EXPECT_NE(html.find("setPageNumbers(0,01, '"), std::string::npos);
}

TEST_F(Pages, PeriodAndStockReports) {
    Json::array currencies = stored_setting(*core, "currencies").array_items();
    currencies.push_back(Json::object{{"code", "EUR"},          {"digits_line", 2}, {"digits_total", 2},
                                      {"decimal_point", ","},   {"thousands_sep", "."},
                                      {"symbol", "€"},          {"pattern", "3412"}});
    put_setting("currencies", currencies);
    const Json documents = Json::array{
        Json::object{{"number_formatted", "E-1"}, {"client_name", "A & B"}, {"currency_code", "EUR"},
                     {"total_net_amount", 100}, {"total_tax_amount", 27}, {"total_gross_amount", 127},
                     {"exchange_rate", 400}, {"issue_date", "2026-03-01"}},
        Json::object{{"number_formatted", "H-1"}, {"client_name", "C"}, {"currency_code", "HUF"},
                     {"total_net_amount", 1000}, {"total_tax_amount", 270}, {"total_gross_amount", 1270},
                     {"exchange_rate", 1}, {"issue_date", "2026-03-02"}},
        Json::object{{"number_formatted", "X-1"}, {"currency_code", "HUF"}, {"total_net_amount", 5000}}};
    const Json filter = Json::object{{"report_title", "Számlák <2026>"}, {"date_name", "Kiállítás"},
                                     {"date_type", "issue_date"},       {"from_date", "2026-03-01"},
                                     {"to_date", "2026-03-31"}};

    // true selects the preview style: margin 24 and a shadow.
    std::string html = core->documents_report_html(true, documents, filter);
    EXPECT_NE(html.find("body{margin:24;"), std::string::npos);
    EXPECT_NE(html.find("background-color:white;box-shadow:1px 1px 8px #999; background-size:100%% 100%%;}"),
              std::string::npos);
    EXPECT_NE(html.find("<h1 align='center'>Számlák &lt;2026&gt;</h1><h2 align='center'>Kiállítás&nbsp;&nbsp;<span "
                        "style='font-weight:100;'>2026. 03. 01. &ndash; 2026. 03. 31.</span></h2>"),
              std::string::npos);
    // Each row is in the document's own currency; the client name is escaped.
    EXPECT_NE(html.find("<b>E-1</b> <i style='font-size:11px'>2026. 03. 01.</i>&nbsp;&nbsp;&nbsp;&nbsp;A &amp; B</td>"
                        "<td><b>100,00 €</b></td><td><b>27,00 €</b></td><td><b>127,00 €</b></td>"),
              std::string::npos);
    // The document without a rate adds nothing; 100 EUR at 400 and 1000 HUF give 41 000.
    EXPECT_NE(html.find("<tr style='font-size:16px'><td colspan='2'></td><td><b>41 000 Ft</b></td><td><b>11 070 Ft</b>"
                        "</td><td><b style='border-bottom:5px double black'>52 070 Ft</b></td></tr>"),
              std::string::npos);
    // In reports the header is written into each page-break call instead of a script variable.
    const std::string call = "<script>addNewReportPageIfNecessary('<td></td><td></td><td>Nettó</td><td>ÁFA</td>"
                             "<td>Bruttó</td>')</script>";
    EXPECT_EQ(count_of(html, call), 4u);
    EXPECT_NE(html.find("<html oncontextmenu='return false;'>" + pagination_script + "<body"), std::string::npos);
    // The documents report ends at </body>, without a closing </html>.
    EXPECT_EQ(html.substr(html.size() - 7), "</body>");

    // false gives the document-view style; an empty list still shows zero totals.
    html = core->documents_report_html(false, Json::array{}, filter);
    EXPECT_NE(html.find("body{margin:0;"), std::string::npos);
    EXPECT_EQ(html.find("box-shadow"), std::string::npos);
    EXPECT_NE(html.find("<td><b>0 Ft</b></td><td><b>0 Ft</b></td>"), std::string::npos);

    // Stock: one line per item record, even when two share a name; whole sums with separators.
    int n = 0;
    // I1 sums to 1000 + 234 = 1234; I2 (5) and I3 (-2) share the name "Alma" but are separate item
    // records.
    for (const auto& [item, quantity] : std::vector<std::pair<std::string, int>>{
             {"I1", 1000}, {"I1", 234}, {"I2", 5}, {"I3", -2}}) {
        const std::string name = item == "I3" ? "Alma" : item == "I2" ? "Alma" : "Körte & társa";
        ASSERT_TRUE(core->save_record({{"recordName", "M" + std::to_string(++n)}, {"itemRecordName", item},
                                       {"item_name", name}, {"quantity", quantity}},
                                      "inventory"));
    }
    html = core->inventory_report_html();
    // The stock report has no opening <html> tag, yet it ends with </html>.
    EXPECT_EQ(html.find("<html"), std::string::npos);
    EXPECT_NE(html.find("body{margin:0;"), std::string::npos);
    EXPECT_NE(html.find("<h1 align='center'>" + core->translated("report_inventory", "") + "</h1></div>"),
              std::string::npos);
    EXPECT_NE(html.find("text-overflow:ellipsis;'>Körte &amp; társa</td><td align='right'>1 234</td>"), std::string::npos);
    EXPECT_EQ(count_of(html, ">Alma</td>"), 2u);
    // Three calls, matching the three item records.
    EXPECT_EQ(count_of(html, "<script>addNewReportPageIfNecessary('<td></td><td></td>')</script>"), 3u);
    EXPECT_EQ(html.substr(html.size() - 14), "</body></html>");
}

}  // namespace
