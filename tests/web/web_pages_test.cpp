// The printable pages in a real browser engine: the page-break script splits a long invoice and the
// reports into pages while they load, stamps the page numbers, and printing to PDF gives one sheet
// per page with its number, the totals on the last one.
#include "core/views/document_view.h"
#include "tests/test_support.h"
#include "tests/web/web_harness.h"

#include <gtest/gtest.h>

#include <QPageLayout>
#include <QPageSize>
#include <QWebEnginePage>

#include <algorithm>
#include <cstdio>
#include <random>
#include <regex>
#include <set>
#include <string>

using json11::Json;

namespace {

// Standard output of a command.
std::string output_of(const std::string& command) {
    // Reads the pipe in chunks of up to 4096 bytes until fread returns 0. If popen fails, the
    // result is empty. The command's exit status is not looked at, so a tool that fails shows up
    // only as empty or short output.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Takes the number after "Pages:" in pdfinfo's report. Without that line it returns -1, which
// never equals the page-div count that check_printed compares it with.
int pdf_page_count(const std::string& pdf) {
    std::smatch m;
    const std::string info = output_of("pdfinfo '" + pdf + "'");
    if (!std::regex_search(info, m, std::regex("Pages:\\s+([0-9]+)"))) return -1;
    return std::stoi(m[1]);
}

// Equal -f and -l limits give exactly one sheet: page 3 becomes "-f 3 -l 3". -layout keeps the
// columns side by side, and "-" sends the text to standard output for output_of to collect.
std::string pdf_page_text(const std::string& pdf, int page) {
    const std::string n = std::to_string(page);
    return output_of("pdftotext -layout -f " + n + " -l " + n + " '" + pdf + "' -");
}

// The page divs as the script counts them: class exactly "page".
const char* const kPageCount =
    "Array.prototype.filter.call(document.getElementsByTagName('div'), function(d){return d.className=='page';}).length";

// The lowest bottom of a visible table on any page (the page-break limit applies to each).
const char* const kLowestTableBottom =
    "Math.max.apply(null, Array.prototype.map.call(document.getElementsByTagName('table'), "
    "function(t){return t.offsetParent && t.offsetParent.className=='page' ? t.offsetTop+t.offsetHeight : 0;}))";

// The reference the one-pass breaks are held to: the table measured after every row group, the
// group that runs past the limit moved to a new page under the repeated head.
const char* const kPerGroupScript =
    "<script>function addNewPageIfNecessary(table_header){var tables=document.getElementsByTagName('table');var table=tables[tables.length-1];var bodies=table.getElementsByTagName('tbody');var body=bodies[bodies.length-1];if(table.offsetTop+table.offsetHeight>1040){document.write(\"</table></div><div class='page' align='left'><table><thead><td style='padding-top:1cm;'></td></thead><thead class='header'>\"+table_header+\"</thead>\");tables=document.getElementsByTagName('table');tables[tables.length-1].innerHTML+=body.outerHTML;body.style.display='none';}}"
    "function addNewSummaryPageIfNecessary(){var tables=document.getElementsByTagName('table');var table=tables[tables.length-1];var heads=table.getElementsByTagName('thead');var head=heads[heads.length-1];var bodies=table.getElementsByTagName('tbody');var body=bodies[bodies.length-1];if(table.offsetTop+table.offsetHeight>1040){document.write(\"</tbody></table></div><div class='page' align='left'><table><thead><td style='padding-top:1cm;'></td></thead>\");tables=document.getElementsByTagName('table');tables[tables.length-1].innerHTML+=head.outerHTML+body.outerHTML;head.style.display='none';body.style.display='none';}}"
    "function addNewReportPageIfNecessary(table_header){var tables=document.getElementsByTagName('table');var table=tables[tables.length-1];var bodies=table.getElementsByTagName('tbody');var body=bodies[bodies.length-1];if(table.offsetTop+table.offsetHeight>1040){document.write(\"</table></div><div class='page' align='left'><table><thead><td style='padding-top:1cm;'></td></thead><thead class='header'>\"+table_header+\"</thead>\");tables=document.getElementsByTagName('table');tables[tables.length-1].innerHTML+=body.outerHTML;body.style.display='none';}}"
    "function setPageNumbers(scrollX,scrollY,tavrin){var divs=document.getElementsByTagName('div');var pages=[];for(var i=0;i<divs.length;i++){if(divs[i].className=='page')pages.push(divs[i]);}var pageCount=pages.length;for(var page=1;page<=pageCount;page++){pages[page-1].innerHTML+=\"<span style='position:absolute;bottom:18px;margin-left:30px;color:#bbb;font-size:15;'>\"+tavrin+\"</span><div align='center' style='width:100%;'><div style='position:absolute;width:100%;bottom:18px;font-size:15'>\"+page+\" / \"+pageCount+\"</div></div>\";}if(scrollX>=0&&scrollY>=0)window.scrollTo(scrollX,scrollY);}</script>";

// Each page's visible row groups (heads and bodies) with their text, page by page.
const char* const kPageContents =
    "Array.prototype.filter.call(document.getElementsByTagName('div'), function(d){return d.className=='page';})"
    ".map(function(p){return Array.prototype.filter.call(p.querySelectorAll('thead, tbody'), function(g){"
    "return g.offsetParent!==null;}).map(function(g){return g.nodeName+':'+g.innerText.replace(/\\s+/g,' ').trim();})"
    ".join(' | ');}).join('\\n')";

// The rendering core runs in Hungarian on a fresh database in a temporary folder. The same
// WebHarness is reloaded by every check in a test.
class WebPages : public ::testing::Test {
protected:
    // Pins the clock to one fixed local day, so the rendered dates and anything derived from them
    // are the same on every run. The account is set after the database is open.
    void SetUp() override {
        set_clock([] { return local_seconds(2026, 3, 10); });
        core = make_core(dir.path(), "hu");
        core->open_database();
        ASSERT_NE(core->db, nullptr);
        core->current_account = "ACC1";
    }
    // The core is released first. Then the clock goes back to its default, an empty function.
    void TearDown() override {
        core.reset();
        set_clock({});
    }

    // Loads the page, checks its page split and stamps, prints it and checks the PDF sheet by sheet;
    // `last_page_text` is expected on the last sheet only. Returns the page count.
    int check_printed(const std::string& html, const std::string& name, const std::string& last_page_text) {
        // The load must finish before any script runs. Every later step reads the laid-out DOM.
        EXPECT_TRUE(page.load(html));
        // setPageNumbers runs from window.onload: wait for its stamps.
        EXPECT_TRUE(web::wait_until([&] {
            return page.run("document.body && document.body.innerText.indexOf(' / ') >= 0").toBool();
        }));
        // At least two pages are required, so every check below exercises a real split and not a
        // single sheet.
        const int pages = page.run(kPageCount).toInt();
        EXPECT_GE(pages, 2) << name;
        // No table on any counted page may end below the 1040-pixel break limit that the
        // page-break functions test against.
        EXPECT_LE(page.run(kLowestTableBottom).toInt(), 1040) << name;
        // Page div i-1 must hold "i / pages". For 3 pages these are "1 / 3", "2 / 3" and "3 / 3",
        // each on its own div.
        for (int i = 1; i <= pages; ++i) {
            const QString stamp = QString("%1 / %2").arg(i).arg(pages);
            EXPECT_TRUE(page.run(QString("Array.prototype.filter.call(document.getElementsByTagName('div'), "
                                         "function(d){return d.className=='page';})[%1].innerText.indexOf('%2') >= 0")
                                     .arg(i - 1)
                                     .arg(stamp))
                            .toBool())
                << name << " page " << i;
        }

        // The PDF goes into the fixture's temporary folder, named after the case, so several
        // prints in one test do not overwrite each other.
        const std::string pdf = dir.path() + name + ".pdf";
        // A4 portrait with zero margins. The sheet count that pdfinfo reports is then required to
        // equal the number of page divs.
        const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
        EXPECT_TRUE(page.print_to_pdf(QString::fromStdString(pdf), a4));
        EXPECT_EQ(pdf_page_count(pdf), pages) << name;
        for (int i = 1; i <= pages; ++i) {
            const std::string text = pdf_page_text(pdf, i);
            // The text layer keeps the stamp's digits and slash; its blanks may go.
            const std::regex stamp("(^|[^0-9])" + std::to_string(i) + " ?/ ?" + std::to_string(pages) + "($|[^0-9])");
            EXPECT_TRUE(std::regex_search(text, stamp))
                << name << " sheet " << i << ":\n" << text;
            // The text must be found on the last sheet and on no other. A total that also showed
            // on sheet 1 of 3 fails here.
            EXPECT_EQ(text.find(last_page_text) != std::string::npos, i == pages) << name << " sheet " << i;
        }
        // Returned so that callers can make further checks per page, such as counting repeated
        // heads.
        return pages;
    }

    // Holds the database and the printed PDFs, and is removed with the fixture.
    TempDir dir;
    std::unique_ptr<Core> core;
    // The browser-engine page that every load and script of the fixture goes through.
    web::WebHarness page;
};

// A table whose bottom is at the limit stays; one pixel more moves its last row group to a new page
// under the repeated head. Only divs whose class is exactly "page" are numbered.
TEST_F(WebPages, PageBreakLimitAndStamps) {
    // Padding, margin and border spacing are all zero, so the table's bottom equals `height`
    // exactly. The break call sits inside the table, so it runs while the parser is still there.
    // The trailing div's class is "page other", not exactly "page".
    auto page_with_table = [](int height) {
        return pagination_script +
               "<body style='margin:0'><div class='page' style='position:relative'><table style='border-spacing:0'>"
               "<thead class='header'></thead><tbody><tr><td style='padding:0;height:" +
               std::to_string(height) +
               "px'>rows</td></tr></tbody><script>addNewReportPageIfNecessary('<td>Head</td>')</script></table>"
               "</div><div class='page other'></div></body>";
    };
    // A bottom exactly at the limit, 1040, keeps everything on one page.
    ASSERT_TRUE(page.load(page_with_table(1040)));
    EXPECT_EQ(page.run(kPageCount).toInt(), 1);

    // One pixel more, 1041, opens a second counted page.
    ASSERT_TRUE(page.load(page_with_table(1041)));
    EXPECT_EQ(page.run(kPageCount).toInt(), 2);
    // The moved group is shown once, on the new page, below the head.
    EXPECT_EQ(page.run("Array.prototype.filter.call(document.getElementsByTagName('tbody'), function(b){return "
                       "b.style.display!='none';}).length")
                  .toInt(),
              1);
    // The second table holds the repeated head followed by the moved row group. Its flattened text
    // is therefore "Head rows".
    EXPECT_EQ(page.run("document.getElementsByTagName('table')[1].innerText.replace(/\\s+/g, ' ').trim()").toString(),
              QStringLiteral("Head rows"));

    // The -1 arguments mean no scroll position is restored. Two calls in a row stamp each counted
    // page once per call.
    EXPECT_TRUE(page.run("window.scrollTo(0, 40); setPageNumbers(-1, -1, 'Tavrin'); setPageNumbers(-1, -1, 'Tavrin'); "
                         "true")
                    .toBool());
    // Two calls leave page 1's stamp twice.
    EXPECT_EQ(page.run("document.body.innerText.split('1 / 2').length - 1").toInt(), 2);
    // The same holds for page 2. The "page other" div received no stamp of its own.
    EXPECT_EQ(page.run("document.body.innerText.split('2 / 2').length - 1").toInt(), 2);
    // No "/ 3" anywhere: the div whose class is only partly "page" never entered the count.
    EXPECT_EQ(page.run("document.body.innerText.indexOf('/ 3')").toInt(), -1);
}

// 60 lines with quantity i at a net price of 1000. Odd lines take the first tax and even lines the
// third. Every tenth line has a 10% rate discount, which varies the amount columns.
TEST_F(WebPages, LongInvoicePrintsPageByPage) {
    const Json::array taxes = stored_setting(*core, "taxes").array_items();
    const Json::array units = stored_setting(*core, "units").array_items();
    Json::array lines;
    for (int i = 1; i <= 60; ++i) {
        Json::object line{{"name", "Tétel " + std::to_string(i)},
                          {"quantity", i},
                          {"price", 1000},
                          {"price_type", "NET"},
                          {"tax_id", taxes[i % 2 ? 0 : 2]["id"]},
                          {"unit_id", units[0]["id"]}};
        if (i % 10 == 0) {
            line["discount"] = 10;
            line["discount_type"] = "RATE";
        }
        lines.push_back(line);
    }
    const Json::object document{{"type", "INVOICE"},           {"template", "001"},
                                {"currency_code", "HUF"},      {"exchange_rate", 1},
                                {"number_formatted", "SZ-1"},  {"issue_date", "2026-03-01"},
                                {"client_name", "Alma Kft."},  {"footer_note", "Köszönjük"}};
    // The invoice is rendered with the page-break script, as the program prints it.
    const std::string html = core->document_html(1, document, lines, "0,0");
    // The gross total comes from the same tax summary the invoice uses. Formatted with its
    // currency, it is the text expected on the last sheet only.
    const TaxSummary summary = core->tax_summary(Json(lines));
    const std::string total = core->formatted_curr(summary.total_gross, "HUF", true, {});
    // check_printed already requires at least two pages. Sixty lines run past one sheet.
    const int pages = check_printed(html, "invoice", total);
    // The column head repeats on every page the lines run onto.
    EXPECT_GE(page.run("document.querySelectorAll('div.page thead.header').length").toInt(), pages);
}

// 70 documents whose gross amount is 1270 times i.
TEST_F(WebPages, ReportsPrintPageByPage) {
    Json::array documents;
    for (int i = 1; i <= 70; ++i)
        documents.push_back(Json::object{{"number_formatted", "SZ-" + std::to_string(i)},
                                         {"client_name", "Ügyfél " + std::to_string(i)},
                                         {"currency_code", "HUF"},
                                         {"total_net_amount", 1000 * i},
                                         {"total_tax_amount", 270 * i},
                                         {"total_gross_amount", 1270 * i},
                                         {"exchange_rate", 1},
                                         {"issue_date", "2026-03-01"}});
    // The grand total expected on the last sheet is 1270 × 70 × 71 / 2 = 1270 × 2485 = 3,155,950,
    // formatted without a currency code.
    const Json filter = Json::object{{"report_title", "Számlák"}, {"date_name", "Kiállítás"}, {"date_type", "issue_date"},
                                     {"from_date", "2026-03-01"}, {"to_date", "2026-03-31"}};
    // Sum of 1270 * i for i = 1..70.
    check_printed(core->documents_report_html(false, documents, filter), "period",
                  core->formatted_curr(1270.0 * 70 * 71 / 2, "", true, {}));

    // Names are zero-padded to three digits, "Cikk 007" up to "Cikk 090". No other item's name
    // then contains "Cikk 090", so the last-page check cannot be met early.
    for (int i = 1; i <= 90; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Cikk %03d", i);
        ASSERT_TRUE(core->save_record({{"recordName", "M" + std::to_string(i)},
                                       {"itemRecordName", "I" + std::to_string(i)},
                                       {"item_name", name},
                                       {"quantity", i}},
                                      "inventory"));
    }
    // The last inventory item must appear on the last sheet and on no earlier one.
    check_printed(core->inventory_report_html(), "stock", "Cikk 090");
}

// Long documents break at the same groups as when the table was measured after every group: rows
// of varied height, amounts that widen the columns further down, a summary that needs its own
// page, and the reports. Every page after the first starts with the column head.
TEST_F(WebPages, BreaksMatchThePerGroupCheck) {
    // Reuses the stored tax and unit settings, so the lines point to ids that the rendering core
    // knows.
    const Json::array taxes = stored_setting(*core, "taxes").array_items();
    const Json::array units = stored_setting(*core, "units").array_items();
    // Every ninth line has a name that wraps. Descriptions get i % 4 extra lines and are left off
    // when i is a multiple of 3. Every seventh line has a discount. With `widening`, the price
    // starts at 10 and grows by 12% per line, so the amounts gain digits further down. Otherwise
    // it is 1000 + i.
    auto lines_of = [&](int count, bool widening) {
        Json::array lines;
        double price = 10;
        for (int i = 1; i <= count; ++i) {
            std::string name = "Tétel " + std::to_string(i);
            if (i % 9 == 0) name += " hosszú megnevezés, amely több sorba is átfolyik a táblázat első oszlopában";
            Json::object line{{"name", name},
                              {"quantity", i % 7 + 1},
                              {"price", widening ? price : 1000.0 + i},
                              {"price_type", "NET"},
                              {"tax_id", taxes[static_cast<std::size_t>(i % 3)]["id"]},
                              {"unit_id", units[0]["id"]}};
            std::string description = "Leírás";
            for (int extra = 0; extra < i % 4; ++extra) description += "\nsor " + std::to_string(extra);
            if (i % 3 != 0) line["description"] = description;
            if (i % 7 == 0) {
                line["discount"] = 10;
                line["discount_type"] = "RATE";
            }
            price *= 1.12;
            lines.push_back(line);
        }
        return lines;
    };
    const Json::object document{{"type", "INVOICE"},          {"template", "001"},
                                {"currency_code", "HUF"},     {"exchange_rate", 1},
                                {"number_formatted", "SZ-1"}, {"issue_date", "2026-03-01"},
                                {"client_name", "Alma Kft."}, {"footer_note", "Köszönjük"}};

    // The page contents under both scripts; the column head opens every page the rows run onto.
    const std::string head_text = "THEAD: | THEAD:" + core->translated("quantity", "");
    // Renders the same HTML twice: once with the real pagination script swapped for the per-group
    // reference, then as it is. The two page-by-page contents must be equal. Returns the real
    // page's contents, or an empty string when the script is not found.
    auto same_pages = [&](const std::string& html, const std::string& name) {
        const std::size_t at = html.find(pagination_script);
        EXPECT_NE(at, std::string::npos) << name;
        if (at == std::string::npos) return std::string();
        std::string reference = html;
        // Only the script block changes. Everything else in the document stays byte for byte the
        // same, so any difference comes from where the breaks fall.
        reference.replace(at, pagination_script.size(), kPerGroupScript);
        EXPECT_TRUE(page.load(reference)) << name;
        const std::string expected = page.run(kPageContents).toString().toStdString();
        EXPECT_TRUE(page.load(html)) << name;
        const std::string contents = page.run(kPageContents).toString().toStdString();
        EXPECT_EQ(contents, expected) << name;
        EXPECT_LE(page.run(kLowestTableBottom).toInt(), 1040) << name;
        return contents;
    };

    // 150 lines with widening amounts must give at least 10 newlines, that is at least 11 pages.
    const std::string widening = same_pages(core->document_html(1, document, lines_of(150, true), "0,0"), "widening");
    EXPECT_GE(std::count(widening.begin(), widening.end(), '\n'), 10);
    // Starts after the first newline, so the first page, which carries the document header, is
    // skipped. Each later page that holds item rows must begin with the column head; rfind(x, 0)
    // == 0 is a starts-with test.
    for (std::size_t at = widening.find('\n'); at != std::string::npos; at = widening.find('\n', at + 1)) {
        // On the last page find returns npos. The length then overflows past the end, and substr
        // clamps it to the rest of the string.
        const std::string page_text = widening.substr(at + 1, widening.find('\n', at + 1) - at - 1);
        if (page_text.find("TBODY:Tétel") != std::string::npos) {
            EXPECT_EQ(page_text.rfind(head_text, 0), 0u) << page_text.substr(0, 80);
        }
    }

    // Around a page's worth of lines the summary fits, or moves to a page of its own.
    int summary_alone = 0;
    // Counts from 8 to 20 lines sweep across one page's worth. On some of them the summary, whose
    // head starts with the net column, must open the last page on its own.
    for (int count = 8; count <= 20; ++count) {
        const std::string contents =
            same_pages(core->document_html(1, document, lines_of(count, false), "0,0"), std::to_string(count));
        const std::string last = contents.substr(contents.rfind('\n') + 1);
        if (last.rfind("THEAD: | THEAD:" + core->translated("net", ""), 0) == 0) ++summary_alone;
    }
    EXPECT_GE(summary_alone, 1);

    // Quadratic amounts: the gross runs from 1270 for i = 1 to 1270 × 4900 = 6,223,000 for i = 70.
    // The columns of the period report therefore widen toward the end.
    Json::array documents;
    for (int i = 1; i <= 70; ++i)
        documents.push_back(Json::object{{"number_formatted", "SZ-" + std::to_string(i)},
                                         {"client_name", "Ügyfél " + std::to_string(i)},
                                         {"currency_code", "HUF"},
                                         {"total_net_amount", 1000 * i * i},
                                         {"total_tax_amount", 270 * i},
                                         {"total_gross_amount", 1270 * i * i},
                                         {"exchange_rate", 1},
                                         {"issue_date", "2026-03-01"}});
    const Json filter = Json::object{{"report_title", "Számlák"}, {"date_name", "Kiállítás"}, {"date_type", "issue_date"},
                                     {"from_date", "2026-03-01"}, {"to_date", "2026-03-31"}};
    // Only the report's breaks are compared here. The printed checks for this report are made in
    // ReportsPrintPageByPage.
    same_pages(core->documents_report_html(false, documents, filter), "period");
}

// The editor's preview, changed in place after every edit, shows what a fresh rendering of the same
// document shows: the same pages with the same rows, breaks, stamps and line numbers.
TEST_F(WebPages, PreviewChangedInPlaceMatchesAFreshPage) {
    const Json::array taxes = stored_setting(*core, "taxes").array_items();
    const Json::array units = stored_setting(*core, "units").array_items();
    // A fixed seed replays the same sequence of edits on every run, so a failing step can be
    // reproduced.
    std::mt19937 random(20260310);
    // Returns a value in [0, count). The modulo of the generator's output is good enough for
    // picking.
    auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    int made = 0;
    // `made` numbers the lines uniquely across the test. Every fourth line gets a name that wraps.
    // Two of three get a description with 0 to 3 extra lines, and one of five gets a discount.
    auto new_line = [&] {
        ++made;
        Json::object line{{"name", "Tétel " + std::to_string(made) + (made % 4 ? "" : " hosszabb megnevezés, amely két sorba fut át")},
                          {"quantity", pick(9) + 1},
                          {"price", 500.0 + pick(100000)},
                          {"price_type", "NET"},
                          {"tax_id", taxes[static_cast<std::size_t>(pick(3))]["id"]},
                          {"unit_id", units[0]["id"]}};
        std::string description = "Leírás";
        for (int extra = pick(4); extra > 0; --extra) description += "\nsor";
        if (pick(3)) line["description"] = description;
        if (!pick(5)) line["discount"] = 10, line["discount_type"] = "RATE";
        return Json(line);
    };
    std::vector<Json> lines;
    // 45 starting lines fill several pages, so edits move breaks across pages.
    for (int i = 0; i < 45; ++i) lines.push_back(new_line());
    Json::object document{{"type", "INVOICE"},          {"template", "001"},      {"currency_code", "HUF"},
                          {"exchange_rate", 1},         {"number_formatted", "SZ-1"}, {"issue_date", "2026-03-01"},
                          {"client_name", "Alma Kft."}, {"footer_note", "Köszönjük"}};
    const std::string stamp = core->translated("tavrin_invoice", "");
    // The parts now on the live page. parts_of hands it over, so the rows of unchanged lines are
    // taken from it.
    DocumentPageParts shown;
    // As the editor renders: the rows of unchanged lines are taken over from the page shown.
    auto parts_of = [&] { return document_page_parts(*core, -1, Json(document), Json(lines), "0,0", &shown); };
    // Everything a reader sees and clicks, page by page.
    const QString seen = QString(kPageContents) +
                         "+'\\n'+Array.prototype.filter.call(document.getElementsByTagName('div'), function(d){return "
                         "d.className=='page';}).map(function(p){return p.innerText;}).join('\\f')+'\\n'+"
                         "Array.prototype.filter.call(document.querySelectorAll('tr.row_line'), function(r){return "
                         "r.offsetParent!==null;}).map(function(r){return r.getAttribute('onclick');}).join()";

    shown = parts_of();
    // The live page starts from the whole HTML, and later steps only patch it.
    ASSERT_TRUE(page.load(shown.whole()));
    ASSERT_TRUE(web::wait_until([&] { return page.run("document.body.innerText.indexOf(' / ') >= 0").toBool(); }));
    // Marks the live page with 1, the first step number handed to page_update_script.
    page.run("document.previewShown=1");
    // A second engine page that gets a fresh full render after each step, to compare against.
    web::WebHarness fresh;
    std::set<std::string> kinds;
    for (int step = 1; step <= 30; ++step) {
        std::string kind;
        // Steps 1 to 8 go through cases 0 to 7 in order, so every kind of change happens at least
        // once. Later steps pick at random.
        switch (step <= 8 ? step - 1 : pick(8)) {
            case 0: {
                kind = "edit";
                // Multiplies the quantity by 13 and flips the description: it is dropped if
                // present, otherwise a three-line one is added.
                Json& edited = lines[static_cast<std::size_t>(pick(static_cast<int>(lines.size())))];
                Json::object line = edited.object_items();
                line["quantity"] = line["quantity"].number_value() * 13;
                line["description"] = line["description"].is_string() ? Json() : Json("Új leírás\nmásodik\nharmadik");
                edited = Json(line);
                break;
            }
            case 1:
                kind = "add";
                // Inserts 1 to 3 new lines. A position of size() puts a line at the end.
                for (int n = pick(3) + 1; n > 0; --n)
                    lines.insert(lines.begin() + pick(static_cast<int>(lines.size()) + 1), new_line());
                break;
            case 2:
                kind = "remove";
                // Removes up to 3 lines but always leaves at least one.
                for (int n = pick(3) + 1; n > 0 && lines.size() > 1; --n) lines.erase(lines.begin() + pick(static_cast<int>(lines.size())));
                break;
            case 3: {
                kind = "move";
                // Copies the line before erasing it, then reinserts it anywhere in the shortened
                // list, the end included.
                const auto from = lines.begin() + pick(static_cast<int>(lines.size()));
                const Json line = *from;
                lines.erase(from);
                lines.insert(lines.begin() + pick(static_cast<int>(lines.size()) + 1), line);
                break;
            }
            case 4:
                kind = "header";
                document["client_name"] = "Ügyfél " + std::to_string(step);
                document["number_formatted"] = "SZ-" + std::to_string(step);
                break;
            case 5:
                kind = "header note";
                // Toggles a three-line header note on and off, which shifts every row below the
                // header.
                document["header_note"] = Json(document)["header_note"].string_value().empty()
                                              ? "Fejléc megjegyzés\nkét sorban\nés egy harmadikban"
                                              : "";
                break;
            case 6:
                kind = "footer note";
                document["footer_note"] = "Köszönjük a vásárlást (" + std::to_string(step) + ")";
                break;
            default:
                kind = "currency";
                // Switches between HUF and EUR.
                document["currency_code"] = Json(document)["currency_code"].string_value() == "HUF" ? "EUR" : "HUF";
                // Reads the currency the line above has just set: HUF takes rate 1, EUR takes
                // 391.5.
                document["exchange_rate"] = Json(document)["currency_code"].string_value() == "HUF" ? 1.0 : 391.5;
                break;
        }
        kinds.insert(kind);
        // The update script is worked out from the parts shown and the new parts, and the live
        // page carries the step number.
        const DocumentPageParts next = parts_of();
        const std::string script = page_update_script(shown, next, stamp, step, step + 1);
        ASSERT_FALSE(script.empty()) << kind;
        // The script reports success with true. A false return means the page refused the change.
        ASSERT_TRUE(page.run(QString::fromStdString(script)).toBool()) << "step " << step << ": " << kind;
        // The reference is a full render of the same document and lines, waited on until its
        // stamps appear.
        ASSERT_TRUE(fresh.load(core->document_html(-1, document, Json(lines), "0,0")));
        ASSERT_TRUE(web::wait_until([&] { return fresh.run("document.body.innerText.indexOf(' / ') >= 0").toBool(); }));
        const QString expected = fresh.run(seen).toString();
        // Rows, breaks, page texts with their stamps, and each visible row's onclick must all
        // match the fresh page.
        ASSERT_EQ(page.run(seen).toString(), expected) << "step " << step << ": " << kind;
        ASSERT_EQ(page.run(kPageCount).toInt(), fresh.run(kPageCount).toInt());
        // The next step's change is worked out against what the live page now shows.
        shown = next;
    }
    // Eight kinds, one for each case of the switch. Steps 1 to 8 already guarantee this.
    EXPECT_EQ(kinds.size(), 8u);
    // After the edits the document still spans at least three pages, so the patched breaks were
    // tested across several pages.
    EXPECT_GE(page.run(kPageCount).toInt(), 3);
    // A page that is not the one the change was worked out for refuses it.
    EXPECT_FALSE(page.run(QString::fromStdString(page_update_script(shown, parts_of(), stamp, 1, 2))).toBool());
    // A change of colours or language needs the whole page.
    document["language_code"] = "en";
    EXPECT_TRUE(page_update_script(shown, parts_of(), stamp, 31, 32).empty());
}

}  // namespace

// The test binary's entry hands the command line to web::run_tests unchanged.
int main(int argc, char** argv) { return web::run_tests(argc, argv); }
