// Document pages: Core::document_html for 10, 100 and 1,000 lines (the time per line shows whether
// the growth stays linear), then a two-page invoice loaded into a headless web view and printed to
// PDF, the print against the load of the same page.
//
//   bench_pages [--short]  (QT_QPA_PLATFORM=offscreen for the view part without a display)
#include "bench/bench_common.h"
#include "bench/short_run.h"

#include <cstdio>
#include <filesystem>
#include <string>

#ifdef TAVRIN_BENCH_PDF
#include <QApplication>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <clocale>
#endif

using json11::Json;

namespace {

// Taxes cycle through taxes[i % 3], so at least three stored taxes and one unit are needed. Every
// fifth line gets a 10% RATE discount, and every description spans two rows.
Json invoice_lines(Core& core, int count) {
    const Json::array taxes = bench::stored_setting(core, "taxes").array_items();
    const Json::array units = bench::stored_setting(core, "units").array_items();
    Json::array lines;
    for (int i = 1; i <= count; ++i) {
        Json::object line{{"name", "Tétel " + std::to_string(i)},
                          {"description", "Leírás\nmásodik sor"},
                          {"quantity", i % 7 + 1},
                          {"price", 1000 + i},
                          {"price_type", "NET"},
                          {"tax_id", taxes[i % 3]["id"]},
                          {"unit_id", units[0]["id"]}};
        if (i % 5 == 0) {
            line["discount"] = 10;
            line["discount_type"] = "RATE";
        }
        lines.push_back(line);
    }
    return lines;
}

// A fixed invoice header shared by every size and by the printed page.
const Json::object kDocument{{"type", "INVOICE"},          {"template", "001"},        {"currency_code", "HUF"},
                             {"exchange_rate", 1},         {"number_formatted", "SZ-1"}, {"issue_date", "2026-03-01"},
                             {"client_name", "Alma Kft."}, {"footer_note", "Köszönjük"}};

#ifdef TAVRIN_BENCH_PDF
// Loads the page and prints it; prints both times. The page is served from a file, as the view of
// the program would get it, so its size is not limited.
bool view_and_print(const std::string& html, const std::string& folder) {
    const std::string page_path = folder + "invoice.html";
    FILE* file = std::fopen(page_path.c_str(), "wb");
    if (!file) return false;
    std::fwrite(html.data(), 1, html.size(), file);
    std::fclose(file);

    QWebEngineView view;
    view.resize(1024, 768);
    view.show();
    QWebEnginePage& page = *view.page();
    bool loaded = false;
    // Any finished load sets the flag, successful or not.
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    // Runs the event loop in 5 ms slices until the flag is set or 60 s pass, then returns the
    // flag; a timeout returns false.
    auto wait = [](const bool& flag) {
        QElapsedTimer limit;
        limit.start();
        while (!flag && limit.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return flag;
    };

    // A first load warms the engine up, so the timed load is the page's own.
    page.load(QUrl::fromLocalFile(QString::fromStdString(page_path)));
    if (!wait(loaded)) return false;
    // The flag is reset so the timed load waits for its own loadFinished.
    loaded = false;
    QElapsedTimer timer;
    timer.start();
    page.load(QUrl::fromLocalFile(QString::fromStdString(page_path)));
    if (!wait(loaded)) return false;
    const double load_ms = timer.nsecsElapsed() / 1e6;

    bool counted = false;
    int pages = 0;
    // Counts div elements whose class attribute is exactly "page"; a div with more class names is
    // not counted.
    page.runJavaScript("Array.prototype.filter.call(document.getElementsByTagName('div'), "
                       "function(d){return d.className=='page';}).length",
                       [&](const QVariant& value) {
                           pages = value.toInt();
                           counted = true;
                       });
    if (!wait(counted)) return false;

    bool printed = false;
    QObject::connect(&page, &QWebEnginePage::pdfPrintingFinished, [&](const QString&, bool) { printed = true; });
    // A4 portrait with zero margins.
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    timer.restart();
    page.printToPdf(QString::fromStdString(folder + "invoice.pdf"), a4);
    if (!wait(printed)) return false;
    const double print_ms = timer.nsecsElapsed() / 1e6;
    std::printf("invoice of %d pages: load into the view %.1f ms, PDF print %.1f ms (%.2fx the load), %lld bytes\n",
                pages, load_ms, print_ms, print_ms / load_ms,
                static_cast<long long>(std::filesystem::file_size(folder + "invoice.pdf")));
    return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    bench::take_short_flag(argc, argv);
    const std::string root = bench::make_temp_folder();
    std::filesystem::create_directories(root + "data");
    {
        auto core = bench::open_core(root, "BENCH");
        std::printf("document_html (best of %d):\n", bench::sized(5, 1));
        double first_per_line = 0;
        // With --short only the 10-line size runs.
        for (int count : bench::sizes({10, 100, 1000}, {10})) {
            const Json lines = invoice_lines(*core, count);
            double best = 1e300;
            std::size_t size = 0;
            for (int run = 0; run < bench::sized(5, 1); ++run) {
                const auto start = bench::Clock::now();
                size = core->document_html(1, kDocument, lines, "0,0").size();
                best = std::min(best, bench::ms_since(start));
            }
            // For example, 100 lines best at 20 ms give 0.2 ms per line. The ratio compares each
            // size with the 10-line rate, which comes first.
            const double per_line = best / count;
            if (first_per_line == 0) first_per_line = per_line;
            std::printf("  %5d lines: %9.2f ms  %7.4f ms/line (x%.2f of 10 lines)  %zu bytes\n", count, best, per_line,
                        per_line / first_per_line, size);
        }

#ifdef TAVRIN_BENCH_PDF
        // 14 lines run onto a second page.
        const std::string html = core->document_html(1, kDocument, invoice_lines(*core, 14), "0,0");
        // This attribute has to be set before the QApplication is constructed.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        // Constructing QApplication can take the numeric locale from the environment; resetting
        // LC_NUMERIC to C keeps printf's decimal point a dot.
        std::setlocale(LC_NUMERIC, "C");
        if (!view_and_print(html, root)) {
            std::fputs("bench_pages: the page was not loaded or printed\n", stderr);
            return 1;
        }
#else
        (void)argc;
        (void)argv;
        std::printf("(built without Qt WebEngine: no PDF figures)\n");
#endif
    }
    // The inner block has already closed the Core, so the folder is removed after it is released.
    std::filesystem::remove_all(root);
    return 0;
}
