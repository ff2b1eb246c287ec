// The document editor's preview: the time from a changed line to the preview showing the document
// again, for documents of 10, 100, 1,000 and 2,000 lines, against the time the document page
// renderer alone takes for the same document in the same run. The time the web view spends writing
// the whole page (its parsing, layout, the page's own scripts and its page breaks), which a preview
// that changes only what changed avoids, is shown beside them.
//
//   bench_editor [--short] [runs]   (default 7 changes per size; headless unless a display is set)
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/editor/DocumentPage.h"
#include "bench/bench_common.h"
#include "bench/short_run.h"
#include "core/Core.h"
#include "ui/Application.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using json11::Json;

namespace {

std::vector<Json> invoice_lines(Core& core, int count) {
    const Json taxes = bench::stored_setting(core, "taxes");
    const Json units = bench::stored_setting(core, "units");
    std::vector<Json> lines;
    for (int i = 1; i <= count; ++i) {
        Json::object line{{"name", "Tétel " + std::to_string(i)},
                          {"description", "Leírás\nmásodik sor"},
                          {"quantity", i % 7 + 1},
                          {"price", 1000 + i},
                          {"price_type", "NET"},
                          {"tax_id", taxes[static_cast<std::size_t>(i % 3)]["id"]},
                          {"unit_id", units[0]["id"]}};
        if (i % 5 == 0) {
            line["discount"] = 10;
            line["discount_type"] = "RATE";
        }
        lines.emplace_back(line);
    }
    return lines;
}

// Runs the event loop until `done` holds (at most a minute).
bool wait_for(const std::function<bool()>& done) {
    const bench::Clock::time_point start = bench::Clock::now();
    QEventLoop loop;
    while (!done()) {
        if (bench::seconds_since(start) > 60) return false;
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bench::take_short_flag(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::sized(7, 1);
    if (std::getenv("DISPLAY") == nullptr || std::getenv("QT_QPA_PLATFORM") != nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    // No service is asked: the cloud and the maker's server are a closed local port.
    setenv("TAVRIN_CLOUD_URL", "http://127.0.0.1:9", 1);
    setenv("TAVRIN_MAKER_URL", "http://127.0.0.1:9", 1);
    const std::string root = bench::make_temp_folder();
    setenv("TAVRIN_DATA_DIR", (root + "data/").c_str(), 1);

    ui::Application application(argc, argv);
    g_core = new Core(root + "data/", Tavrin::get_app_folder(), {{"platform", "linux"}, {"ver", "1.0.0.0"}},
                      {"jan.", "febr.", "márc.", "ápr.", "máj.", "jún.", "júl.", "aug.", "szept.", "okt.", "nov.", "dec."},
                      {{{1, "H"}}, {{2, "K"}}, {{3, "Sze"}}, {{4, "Cs"}}, {{5, "P"}}, {{6, "Szo"}}, {{0, "V"}}}, "hu",
                      "0,120,215");
    g_core->open_database();
    Core& core = *g_core;

    std::printf("document editor preview (account %s, median of %d changes)\n", core.current_account.get().c_str(), runs);
    std::printf("%6s  %14s  %16s  %6s  %16s  %14s\n", "lines", "renderer ms", "change->shown ms", "ratio",
                "whole write ms", "empty script ms");
    double shown_2000 = 0;
    for (int count : bench::sizes({10, 100, 1000, 2000}, {10})) {
        auto* window = new ui::Window;
        auto* page = new Tavrin::DocumentPage;
        window->Content(page);
        window->resize(1320, 900);
        window->show();
        page->OpenDocument(store::read_document_opening(core, std::string(), std::string(), false, std::string()), QString(), false);
        if (!wait_for([&] { return page->previews_shown > 0; })) {
            std::fprintf(stderr, "bench_editor: the preview never showed\n");
            return 1;
        }
        page->document["client_name"] = "Alma Kft.";
        page->lines = invoice_lines(core, count);
        std::int64_t shown = page->previews_shown;
        page->RefreshDocument();
        if (!wait_for([&] { return page->previews_shown > shown; })) {
            std::fprintf(stderr, "bench_editor: the preview of %d lines never showed\n", count);
            return 1;
        }

        std::vector<double> preview_ms, render_ms;
        for (int run = 0; run < runs; ++run) {
            // A line edited as the line dialog gives it back, then the page's refresh.
            Json::object line = page->lines[static_cast<std::size_t>(run % count)].object_items();
            line["quantity"] = line["quantity"].number_value() + 1;
            shown = page->previews_shown;
            const bench::Clock::time_point start = bench::Clock::now();
            page->lines[static_cast<std::size_t>(run % count)] = Json(line);
            page->RefreshDocument();
            if (!wait_for([&] { return page->previews_shown > shown; })) {
                std::fprintf(stderr, "bench_editor: a refresh never finished\n");
                return 1;
            }
            preview_ms.push_back(bench::ms_since(start));

            // The renderer alone, on the very document the page rendered.
            const bench::Clock::time_point render_start = bench::Clock::now();
            const std::string html = core.document_html(-1, Json(page->document), Json(page->lines), "0,0");
            render_ms.push_back(bench::ms_since(render_start));
            if (html.empty()) return 1;
        }
        // A script that does nothing: the floor of any change shown.
        std::vector<double> trip_ms;
        for (int run = 0; run < runs; ++run) {
            const bench::Clock::time_point start = bench::Clock::now();
            ui::AsyncOperation<QString> op = page->previewWebView->ExecuteScriptAsync("1");
            if (!wait_for([&] { return op.IsDone(); })) return 1;
            trip_ms.push_back(bench::ms_since(start));
        }
        // The same page written again with its page breaks and numbers, timed inside the web view.
        std::vector<double> write_ms;
        for (int run = 0; run < (count > 100 ? 1 : std::min(runs, 3)); ++run) {
            const std::string html = core.document_html(-1, Json(page->document), Json(page->lines), "0,0");
            ui::AsyncOperation<QString> op = page->previewWebView->ExecuteScriptAsync(
                ui::qs("var start=performance.now();" + Tavrin::page_write_script(html) +
                       "setPageNumbers(-1,-1,'');performance.now()-start"));
            if (!wait_for([&] { return op.IsDone(); })) return 1;
            write_ms.push_back(op.GetResults().toDouble());
        }
        const double preview = median(preview_ms), render = median(render_ms);
        if (count == 2000) shown_2000 = preview;
        std::printf("%6d  %14.2f  %16.2f  %6.2f  %16.2f  %14.2f\n", count, render, preview, preview / render,
                    median(write_ms), median(trip_ms));
        std::fflush(stdout);
        page->lines.clear();
        delete window;
    }
    // A short run shows no 2,000 lines: it has nothing to hold to the target.
    if (!bench::short_run())
        std::printf("target: change->shown within 3x the renderer's own time at 100 and 1,000 lines; 2,000 lines "
                    "shown within 1 s (%s)\n",
                    shown_2000 <= 1000 ? "met" : "missed");

    delete g_core;
    g_core = nullptr;
    std::filesystem::remove_all(root);
    return 0;
}
