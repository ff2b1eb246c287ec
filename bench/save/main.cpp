// The document editor's save: a 10-line invoice saved from the page (confirmation, first sync pass,
// the tax authority's report, the store write, second sync pass, the result shown) against the
// loopback cloud and tax authority, and the same steps run alone one after the other in the same run:
// two sync passes and the report with its store write (the record of the report under way, the
// submission, the document stored). No accounting upload is set up. The company may hold invoices
// already: `stored` synced invoices of this year, each with two lines, are written before the runs.
// One save of each kind goes before the runs, uncounted; the page's preview is drawn before its save.
//
//   bench_save [--short] [runs] [stored]   (default 7 and 0; headless unless a display is set)
#include "app/editor/DocumentPage.h"
#include "bench/bench_common.h"
#include "bench/short_run.h"
#include "core/Core.h"
#include "core/net/lease.h"
#include "core/store/store_internal.h"
#include "tests/fakes/cloud_store.h"
#include "tests/fakes/nav_fake.h"
#include "ui/Application.h"
#include "ui/ContentDialog.h"
#include "ui/WebView2.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using json11::Json;

namespace {

const std::string kAccount = "BENCH-SAVE-ACCOUNT";

std::vector<Json> invoice_lines(Core& core, int count) {
    const Json taxes = bench::stored_setting(core, "taxes");
    const Json units = bench::stored_setting(core, "units");
    std::vector<Json> lines;
    for (int i = 1; i <= count; ++i)
        lines.emplace_back(Json::object{{"name", "Tétel " + std::to_string(i)},
                                        {"quantity", i % 7 + 1},
                                        {"price", 1000 + i},
                                        {"price_type", "NET"},
                                        {"type", "SERVICE"},
                                        {"tax_id", taxes[0]["id"]},
                                        {"unit_id", units[0]["id"]}});
    return lines;
}

void set_client(Json::object& document) {
    document["clientRecordName"] = "C1A2B3C4-D5E6-4F70-8192-A3B4C5D6E7F8";
    document["client_name"] = "Vevő Anna";
    document["client_status"] = "PRIVATE_PERSON";
    document["client_country_code"] = "HU";
    document["client_postcode"] = "1111";
    document["client_city"] = "Budapest";
    document["client_street"] = "Kő utca 2";
}

// Runs the event loop until `done` holds (at most a minute). It is looked at each time the loop has
// handled what was queued and is about to sleep, so a step that shows the result is seen as it
// returns, not at the next tick of a poll; a poll every millisecond stays in case the loop never
// sleeps. The UI thread sleeps in between and leaves the processor to the save's worker and the fakes.
bool wait_for(const std::function<bool()>& done) {
    if (done()) return true;
    // What a look saw is the answer: the program may be busy again before the loop ends.
    bool held = false;
    QEventLoop loop;
    const auto look = [&] {
        held = done();
        if (held) loop.quit();
    };
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, look);
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, look);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    limit.start(60000);
    loop.exec();
    return held || done();
}

// The preview as the user sees it before clicking Mentés: its last change drawn. The refresh is
// counted once the page's content has changed; the frame that shows it is drawn by the time two
// animation frames have passed, which the page tells when asked.
bool wait_for_drawn(Tavrin::DocumentPage& page) {
    const ui::AsyncOperation<QString> armed = page.previewWebView->ExecuteScriptAsync(
        "window.benchDrawn = false; requestAnimationFrame(() => requestAnimationFrame(() => { window.benchDrawn = true; })); true");
    if (!wait_for([&] { return armed.IsDone(); })) return false;
    const bench::Clock::time_point asked = bench::Clock::now();
    while (bench::ms_since(asked) < 60000) {
        const ui::AsyncOperation<QString> drawn = page.previewWebView->ExecuteScriptAsync("window.benchDrawn === true");
        if (!wait_for([&] { return drawn.IsDone(); })) return false;
        if (drawn.GetResults() == QStringLiteral("true")) return true;
    }
    return false;
}

// `count` invoices of this year, numbered from 1 in the company's format, stored and synced as the
// cloud's copies would be, each with two lines; one statement per table in one transaction.
bool store_invoices(Core& core, int count) {
    const std::string first = bench::stored_value(core.read_next_number_formatted("INVOICE"), "number");
    const std::string year = iso_date(0).substr(0, 4);
    const std::size_t number_at = first.rfind("0001");
    const std::string date = iso_date(0);
    store::Transaction transaction(core);
    store::Statement document(core,
                              "INSERT INTO documents (recordName, type, number, number_formatted, issue_date, "
                              "delivery_date, due_date, client_name, currency_code, exchange_rate, language_code, "
                              "total_net_amount, total_tax_amount, total_gross_amount, paid, nav_status, created, "
                              "modified, search, synced) VALUES (?, 'INVOICE', ?, ?, ?, ?, ?, ?, 'HUF', 1, 'hu', ?, "
                              "?, ?, 0, 'DONE', ?, ?, ?, 1)");
    store::Statement line(core,
                          "INSERT INTO document_lines (id, documentRecordName, name, item_type, price, price_type, "
                          "quantity, tax_rate, net_amount, tax_amount, gross_amount) VALUES (?, ?, ?, 'SERVICE', ?, "
                          "'NET', 1, 27, ?, ?, ?)");
    if (!transaction.active() || number_at == std::string::npos) return false;
    for (int i = 1; i <= count; ++i) {
        char padded[16], record[64];
        std::snprintf(padded, sizeof padded, "%04d", i);
        std::snprintf(record, sizeof record, "INVOICE-%s-%06d", year.c_str(), i);
        std::string number = first;
        number.replace(number_at, 4, padded);
        const std::string client = "Vevő " + std::to_string(i % 500) + " Kft.";
        const double net = 1000.0 + i % 977;
        const std::int64_t created = (static_cast<std::int64_t>(time(nullptr)) - count + i) * 1000;
        document.reset();
        document.bind_all({record, i, number, date, date, date, client, net * 2, net * 0.54, net * 2.54,
                           static_cast<double>(created), static_cast<double>(created),
                           search_text({{"client_name", client}, {"number_formatted", number}})});
        if (!document.run()) return false;
        for (int part = 0; part < 2; ++part) {
            line.reset();
            line.bind_all({new_record_name(), record, "Tétel " + std::to_string(part + 1), net, net, net * 0.27,
                           net * 1.27});
            if (!line.run()) return false;
        }
    }
    return transaction.commit();
}

// The whole save, from the page: from the click on Mentés until its result shows.
std::optional<double> whole_save(Core& core, NavFake& nav, std::size_t& sightings) {
    auto* window = new ui::Window;
    QPointer<ui::Window> alive(window);
    auto* page = new Tavrin::DocumentPage;
    window->Content(page);
    window->resize(1320, 900);
    window->show();
    page->OpenDocument(store::read_document_opening(core, std::string(), std::string(), false, std::string()), QString(), false);
    if (!wait_for([&] { return page->previews_shown > 0; })) return std::nullopt;
    set_client(page->document);
    page->lines = invoice_lines(core, 10);
    const std::int64_t shown = page->previews_shown;
    page->RefreshDocument();
    if (!wait_for([&] { return page->previews_shown > shown; })) return std::nullopt;
    if (!wait_for_drawn(*page)) {
        std::fprintf(stderr, "bench_save: the preview was never drawn\n");
        return std::nullopt;
    }
    const std::size_t reported = nav.calls().size();
    const QString ok = ui::qs(core.translated("ok", ""));

    const std::size_t sightings_before = lease::sightings_made();
    const bench::Clock::time_point start = bench::Clock::now();
    page->OnSaveClick(page->saveButton);
    if (!wait_for([&] {
            ui::ContentDialog* dialog = ui::ContentDialog::Current();
            return dialog && dialog->PrimaryButtonText() == ok;
        })) {
        std::fprintf(stderr, "bench_save: the save never showed its result\n");
        return std::nullopt;
    }
    const double took = bench::ms_since(start);
    sightings += lease::sightings_made() - sightings_before;
    ui::ContentDialog* result = ui::ContentDialog::Current();
    // The token exchange, the submission and the status of its processing.
    if (result->ContentText() != ui::qs(core.translated("saving_successful", "")) || nav.calls().size() != reported + 3) {
        std::fprintf(stderr, "bench_save: the save did not go through: %s\n", ui::utf8(result->ContentText()).c_str());
        return std::nullopt;
    }
    result->Answer(ui::ContentDialogResult::Primary);
    if (!wait_for([&] { return alive.isNull() || !alive->isVisible(); })) return std::nullopt;
    delete alive.data();
    return took;
}

struct Parts {
    double first = 0;
    double report = 0;
    double second = 0;
    double release = 0;
};

// The same steps alone, on the UI thread, one after the other.
std::optional<Parts> parts_alone(Core& core, const Json::object& supplier, std::size_t& sightings) {
    Json::object document = Json::object{{"type", "INVOICE"},
                                         {"issue_date", iso_date(0)},
                                         {"delivery_date", iso_date(0)},
                                         {"due_date", iso_date(0)},
                                         {"currency_code", "HUF"},
                                         {"exchange_rate", 1},
                                         {"language_code", "hu"}};
    for (const auto& [key, value] : supplier) document["supplier_" + key] = value;
    document["supplier_country_code"] = "HU";
    set_client(document);
    document["number"] = bench::stored_value(core.read_next_number("INVOICE"), "number");
    document["number_formatted"] = bench::stored_value(core.read_next_number_formatted("INVOICE"), "number");
    const std::vector<Json> lines = invoice_lines(core, 10);

    Parts parts;
    bench::Clock::time_point step = bench::Clock::now();
    core.sync_start(empty_completion());
    parts.first = bench::ms_since(step);
    // The report as the save makes it: its record written first, here and as the company's shared
    // record in the cloud, the submission, then the document stored and the record removed in one
    // transaction.
    const std::size_t sightings_before = lease::sightings_made();
    step = bench::Clock::now();
    const NavReport report = core.nav_report_invoice(lines, document);
    parts.report = bench::ms_since(step);
    sightings += lease::sightings_made() - sightings_before;
    if (report.result != NavReport::Result::stored) {
        std::fprintf(stderr, "bench_save: the report was not stored: %s\n", report.message.c_str());
        return std::nullopt;
    }
    step = bench::Clock::now();
    core.sync_start(empty_completion());
    parts.second = bench::ms_since(step);
    // The shared record goes once the invoice is in the cloud.
    step = bench::Clock::now();
    if (!core.nav_release_report(report.record_name)) {
        std::fprintf(stderr, "bench_save: the shared record of the report stayed\n");
        return std::nullopt;
    }
    parts.release = bench::ms_since(step);
    return parts;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bench::take_short_flag(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::sized(7, 1);
    const int stored = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    if (std::getenv("DISPLAY") == nullptr || std::getenv("QT_QPA_PLATFORM") != nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    const std::string root = bench::make_temp_folder();

    CloudStore cloud;
    NavFake nav(std::string(TAVRIN_SOURCE_DIR) + "/tests/data/nav");
    const NavUser user{"benchuser01", "Titok-Jelszo1", "ce-8f5e-215119fa7dd621DLMRHRLH2S", "CE8F5E215119FA7D", "12345678"};
    nav.add_user(user);
    ScopedEnv::Values values = cloud.env();
    for (const auto& value : nav.env()) values.push_back(value);
    values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:9");
    values.emplace_back("TAVRIN_SCHEMA_DIR", std::string(TAVRIN_SOURCE_DIR) + "/resources/nav/");
    values.emplace_back("TAVRIN_DATA_DIR", root + "data/");
    ScopedEnv env(values);
    cloud.create_zone(kAccount);

    ui::Application application(argc, argv);
    g_core = bench::open_core(root, kAccount).release();
    Core& core = *g_core;
    core.save_web_auth_token("bench-session");
    Json::object supplier = bench::stored_setting(core, "supplier").object_items();
    supplier["name"] = "Mentő Kft.";
    supplier["identifier_number"] = "12345678-2-42";
    supplier["postcode"] = "1234";
    supplier["city"] = "Budapest";
    supplier["street"] = "Fő utca 1";
    supplier["nav_user_id"] = user.login;
    supplier["nav_user_pwd"] = user.password;
    supplier["nav_xml_alairokulcs"] = user.signing_key;
    supplier["nav_xml_cserekulcs"] = user.exchange_key;
    core.save_record({{"recordName", "supplier"}, {"value", Json(supplier).dump()}, {"synced", 0}}, "settings");
    // The company's own bank account for the transfer method: the sample one is not saved.
    Json::array payments = bench::stored_setting(core, "payments").array_items();
    Json::object transfer = payments.at(0).object_items();
    transfer["bank"] = "Mentő Bank 11773016-11111111";
    payments[0] = transfer;
    core.save_record({{"recordName", "payments"}, {"value", Json(payments).dump()}, {"synced", 0}}, "settings");
    if (!store_invoices(core, stored)) {
        std::fprintf(stderr, "bench_save: the stored invoices could not be written\n");
        return 1;
    }
    core.sync_start(empty_completion());

    ui::ContentDialog::SetResponder([](ui::ContentDialog& dialog) -> std::optional<ui::ContentDialogResult> {
        // The confirmation is answered; the saving dialog stays open for its result.
        if (!dialog.PrimaryButtonText().isEmpty()) return ui::ContentDialogResult::Primary;
        return std::nullopt;
    });

    std::vector<double> whole_ms, parts_ms, first_ms, report_ms, second_ms, release_ms;
    // The installation's own report record needs no sighting: none is written by a save.
    std::size_t save_sightings = 0, report_sightings = 0;
    // One save of each kind first, not counted: the program's first save pays once what a running
    // program has already (the first dialog shown, the first connections, the statements prepared).
    std::size_t uncounted = 0;
    if (!whole_save(core, nav, uncounted) || !parts_alone(core, supplier, uncounted)) return 1;
    for (int run = 0; run < runs; ++run) {
        const std::optional<double> whole = whole_save(core, nav, save_sightings);
        if (!whole) return 1;
        const std::optional<Parts> parts = parts_alone(core, supplier, report_sightings);
        if (!parts) return 1;
        whole_ms.push_back(*whole);
        first_ms.push_back(parts->first);
        report_ms.push_back(parts->report);
        second_ms.push_back(parts->second);
        release_ms.push_back(parts->release);
        parts_ms.push_back(parts->first + parts->report + parts->second + parts->release);
    }
    ui::ContentDialog::SetResponder(nullptr);
    ui::ThreadPool::WaitForIdle();

    const double whole = median(whole_ms), parts = median(parts_ms);
    std::printf("bench_save: 10-line invoice against the loopback cloud and tax authority, %d invoices stored, "
                "median of %d runs\n",
                stored, runs);
    std::printf("  first sync pass   %8.2f ms\n", median(first_ms));
    std::printf("  report and store  %8.2f ms\n", median(report_ms));
    std::printf("  second sync pass  %8.2f ms\n", median(second_ms));
    std::printf("  shared record off %8.2f ms\n", median(release_ms));
    std::printf("  sum of the parts  %8.2f ms\n", parts);
    std::printf("  whole save        %8.2f ms   %.2fx the sum of its parts\n", whole, whole / parts);
    std::printf("  target: at most 1.5x: %s\n", whole / parts <= 1.5 ? "met" : "NOT met");
    std::printf("  sightings written: %zu by the whole saves, %zu by the report steps (target: none)\n",
                save_sightings, report_sightings);

    delete g_core;
    g_core = nullptr;
    std::filesystem::remove_all(root);
    return 0;
}
