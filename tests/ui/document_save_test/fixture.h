#pragma once

// The fixture every road of document_save_test walks from: a fresh account against the loopback cloud,
// tax authority, accounting service and exchange-rate service, the main window, and the steps of saving
// a new invoice through the page's Save button and its dialogs.

#include "tests/fakes/cashbook_fake.h"
#include "tests/fakes/cloud_store.h"
#include "tests/fakes/nav_fake.h"
#include "tests/fakes/rates_fake.h"
#include "tests/test_support.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/ui_test_support.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/editor/DocumentPage.h"
#include "core/Core.h"
#include "core/nav/report_internal.h"
#include "core/store/store_internal.h"
#include "ui/Application.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest/QTest>
#include <qpa/qwindowsysteminterface.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace document_save {

using json11::Json;
using uitest::Dialogs;
using uitest::wait_until;
using Result = ui::ContentDialogResult;

inline const std::string kAccount = "5B6C7D8E-9F0A-4B1C-8D2E-3F4A5B6C7D8E";
inline constexpr std::time_t kNow = 1772362800;  // 2026-03-01 12:00 in Budapest
inline const std::string kSchemaDir = std::string(TAVRIN_TEST_DATA) + "/../../resources/nav/";
// The company's e-mail and phone as the supplier block shows them.
inline constexpr const char* kContacts = "info@kiss.hu, +36 1 234 5678";

inline std::string text(const char* key) {
    return g_core->translated(key, "");
}

inline int count(Core& core, const std::string& sql) {
    return stored_rows(core, sql).front().begin()->second.int_value();
}

// A moment as the window's notices write it, in the date format stored: the test's own look.
inline std::string moment_told(std::time_t moment) {
    const store::TestReadsBeside own_look;
    return Tavrin::moment_text(*g_core, moment);
}

inline std::string nowhere() {
    FakeServer gone;
    return gone.url();
}

// Waits off the UI thread for `condition`, for `limit_ms` at most.
inline bool wait_off_ui(const std::function<bool()>& condition, int limit_ms = uitest::kLimitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class DocumentSave : public ::testing::Test {
protected:
    void SetUp() override {
        set_clock([] { return kNow; });
        // Each road begins as a run just begun: the authority's time another road heard is not known.
        nav_report::forget_service_time();
        cloud.create_zone(kAccount);
        cloud.put_row("_defaultZone", "Settings", "accounts",
                      Json(Json::array{Json::object{{"id", kAccount}, {"name", "Mentő Kft."}}}));
        g_core = make_core(data, "hu").release();
        prepare(*g_core);
        nav.add_user(user);
        Json::object supplier = stored_setting(*g_core, "supplier").object_items();
        for (const auto& [key, value] :
             {std::pair{"name", "Mentő Kft."}, {"identifier_number", "12345678-2-42"}, {"postcode", "1234"},
              {"city", "Budapest"}, {"street", "Fő utca 1"}, {"email", "info@kiss.hu"}, {"phone", "+36 1 234 5678"},
              {"nav_user_id", user.login.c_str()},
              {"nav_user_pwd", user.password.c_str()}, {"nav_xml_alairokulcs", user.signing_key.c_str()},
              {"nav_xml_cserekulcs", user.exchange_key.c_str()}})
            supplier[key] = value;
        write("supplier", supplier);
        write("defaults", Json::object{{"inventory_profit", "profit_fifo"}, {"accounting", "cashbook_tok-123_0001"}});
        Json::array currencies = stored_setting(*g_core, "currencies").array_items();
        Json::object eur = currencies.at(0).object_items();
        eur["code"] = "EUR";
        currencies.push_back(eur);
        write("currencies", currencies);
        // The company's own account in place of the sample of a new account's transfer method.
        write("payments", with_bank("Mentő Bank 11773016-11111111"));
        // Everything set up so far is in the cloud before the window starts.
        g_core->sync_start(empty_completion());
    }

    void TearDown() override {
        if (window) {
            if (Tavrin::DocumentPage* p = page()) p->lines.clear();
            window->Close();
            delete window;
        }
        g_main_window = nullptr;
        ui::ThreadPool::WaitForIdle();
        delete g_core;
        g_core = nullptr;
        set_clock({});
    }

    static void prepare(Core& core) {
        core.current_account = kAccount;
        core.open_database();
        core.save_web_auth_token("session");
    }

    // The payment methods with the transfer method's bank account.
    static Json::array with_bank(const std::string& bank) {
        Json::array payments = stored_setting(*g_core, "payments").array_items();
        Json::object transfer = payments.at(0).object_items();
        transfer["bank"] = bank;
        payments[0] = transfer;
        return payments;
    }

    static void write(const std::string& key, const Json& value) {
        ASSERT_TRUE(g_core->save_record({{"recordName", key}, {"value", value.dump()}, {"synced", 0}}, "settings"));
    }

    void start() {
        window = new Tavrin::MainWindow;
        g_main_window = window;
        window->Activate();
        ASSERT_TRUE(wait_until([&] {
            const ui::NavigationViewItem* item = window->navigationView->SelectedItem();
            return item && ui::Name(item) == "INVOICE" && !window->navigationView->isHidden();
        }));
        ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0; }));
    }

    Tavrin::DocumentPage* page() const {
        return window->document_window ? qobject_cast<Tavrin::DocumentPage*>(window->document_window->Content()) : nullptr;
    }

    // A new invoice with a client and `count` lines, rendered.
    Tavrin::DocumentPage* new_invoice(int count = 2) {
        window->OpenDocumentWindow(QString(), QString(), false, std::string());
        if (!wait_until([&] { return page() != nullptr; })) return nullptr;
        Tavrin::DocumentPage* p = page();
        if (!wait_until([&] { return p->previews_shown > 0; })) return nullptr;
        for (const auto& [key, value] :
             {std::pair{"clientRecordName", "C1A2B3C4-D5E6-4F70-8192-A3B4C5D6E7F8"}, {"client_name", "Vevő Anna"},
              {"client_status", "PRIVATE_PERSON"}, {"client_country_code", "HU"}, {"client_postcode", "1111"},
              {"client_city", "Budapest"}, {"client_street", "Kő utca 2"}})
            p->document[key] = value;
        const Json taxes = stored_setting(*g_core, "taxes");
        const Json units = stored_setting(*g_core, "units");
        for (int i = 0; i < count; ++i)
            p->lines.push_back(Json::object{{"name", "Tétel " + std::to_string(i + 1)}, {"quantity", i + 1},
                                            {"price", 1000 * (i + 1)}, {"price_type", "NET"}, {"type", "SERVICE"},
                                            {"tax_id", taxes[0]["id"]}, {"unit_id", units[0]["id"]}});
        const std::int64_t shown = p->previews_shown;
        p->RefreshDocument();
        if (!wait_until([&] { return p->previews_shown > shown; })) return nullptr;
        return p;
    }

    // Clicks Save and confirms; returns the saving dialog once it shows its result (or its error).
    ui::ContentDialog* save(Tavrin::DocumentPage* p) {
        dialogs.answers.push_back([](ui::ContentDialog&) { return Result::Primary; });
        dialogs.answers.push_back([this](ui::ContentDialog& d) -> std::optional<Result> {
            saving_title = d.Title().toStdString();
            return std::nullopt;
        });
        QTest::mouseClick(p->saveButton, Qt::LeftButton);
        const QString ok = ui::qs(text("ok"));
        if (!wait_until([&] {
                ui::ContentDialog* d = ui::ContentDialog::Current();
                return d && d->PrimaryButtonText() == ok && !uitest::is_sync_notice(*d) && dialogs.answers.empty();
            }))
            return nullptr;
        return ui::ContentDialog::Current();
    }

    // Saves a new invoice of one line: the text of its result, once the result is closed.
    std::string saved_new_invoice() {
        Tavrin::DocumentPage* p = new_invoice(1);
        ui::ContentDialog* dialog = p ? save(p) : nullptr;
        if (!dialog) return "";
        const std::string told = dialog->ContentText().toStdString();
        close_result(dialog, Result::Primary);
        return told;
    }

    // Clicks Save on a document that cannot be saved: the text that says why, once its dialog is closed.
    std::string refused_save(Tavrin::DocumentPage* p) {
        std::string told;
        dialogs.answers.push_back([&told](ui::ContentDialog& d) {
            told = d.ContentText().toStdString();
            return Result::None;
        });
        QTest::mouseClick(p->saveButton, Qt::LeftButton);
        if (!wait_until([&] { return !told.empty() && ui::ContentDialog::Current() == nullptr && !p->save_in_flight; }))
            return "";
        return told;
    }

    // Closes the document window and cancels the question it asks: its title, text and buttons.
    std::string close_asked() {
        std::string asked;
        dialogs.answers.push_back([&asked](ui::ContentDialog& d) {
            asked = ui::utf8(d.Title() + "|" + d.ContentText());
            for (const QPushButton* button : d.findChildren<QPushButton*>()) asked += "|" + ui::utf8(button->text());
            return Result::None;
        });
        window->document_window->Close();
        return wait_until([&] { return !asked.empty() && ui::ContentDialog::Current() == nullptr; }) ? asked : "";
    }

    // The program ends and starts again on the same data folder.
    void restart() {
        close_program();
        start_again();
    }

    void start_again() {
        g_core = make_core(data, "hu").release();
        prepare(*g_core);
        start();
    }

    // The user closes the main window with its title bar's button: true once the program has ended.
    bool ended_by_close() {
        window->Close();
        if (!wait_until([] { return g_core == nullptr; })) return false;
        delete window;
        window = nullptr;
        g_main_window = nullptr;
        ui::ThreadPool::WaitForIdle();
        return true;
    }

    // The first sync pass's download of changes answers only after `delay` (a slow cloud, a busy machine).
    void slow_change_downloads(std::chrono::milliseconds delay) {
        cloud.set_fault_policy([delay](const std::string& endpoint) -> std::optional<CloudStore::FaultChoice> {
            if (endpoint == "changes/zone") std::this_thread::sleep_for(delay);
            return std::nullopt;
        });
    }

    // Reports the page's invoice from the core with its reply lost, the authority still processing it.
    NavReport report_left_waiting(Tavrin::DocumentPage* p) {
        nav.set_processing_delay(std::chrono::hours(1));
        nav.fault_next_replies(NavReplyFault::drop);
        ScopedEnv quick("TAVRIN_NAV_SETTLE_SECONDS", "0");
        const NavReport report = g_core->nav_report_invoice(p->lines, p->document);
        p->lines.clear();
        return report;
    }

    // Other software of the same technical user reports the page's number with other content (the
    // first line's quantity).
    void other_software_reports(Tavrin::DocumentPage* p, int quantity) {
        std::vector<Json> lines = p->lines;
        Json::object first = lines.at(0).object_items();
        first["quantity"] = quantity;
        lines.at(0) = first;
        nav.add_foreign_submission(user.login, "CREATE", g_core->nav_invoice_payload(lines, p->document).data);
    }

    // The window manager closes `widget`'s window.
    static void window_manager_close(QWidget* widget) {
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
            widget->windowHandle());
    }

    // Closes the page's window (nothing left on it to ask about).
    bool close_page() {
        window->document_window->Close();
        return wait_until([&] { return page() == nullptr; });
    }

    static int stored_as(Core& core, const std::string& number) {
        return count(core, "SELECT COUNT(*) FROM documents WHERE number_formatted = '" + number + "'");
    }

    // The program ends; restart starts it again.
    void close_program() {
        if (window) {
            window->CloseDroppingDocument();
            delete window;
            window = nullptr;
        }
        g_main_window = nullptr;
        ui::ThreadPool::WaitForIdle();
        delete g_core;
        g_core = nullptr;
    }

    // What the screen shows: `under` with `dialog` (if any) over it, kept as a picture to look at.
    static void picture(QWidget* under, QWidget* dialog, const QString& name) {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        QImage screen(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
        screen.fill(Qt::darkGray);
        QPainter painter(&screen);
        painter.drawPixmap(under->geometry().topLeft(), under->grab());
        if (dialog) painter.drawPixmap(dialog->geometry().topLeft(), dialog->grab());
        painter.end();
        EXPECT_TRUE(screen.save(QString(TAVRIN_UI_TEST_OUTPUT) + "/text_" + name + ".png"));
    }

    // Closes the result with a button; the document window goes.
    void close_result(ui::ContentDialog* dialog, Result button) {
        QPointer<ui::Window> editor = window->document_window;
        dialog->Answer(button);
        ASSERT_TRUE(wait_until([&] { return editor.isNull() && ui::ContentDialog::Current() == nullptr; }));
    }

    std::vector<std::string> reported_ids() const {
        std::vector<std::string> ids;
        for (const NavCall& call : nav.calls())
            if (call.operation == "manageInvoice" && call.error_code.empty()) ids.push_back(call.request_id);
        return ids;
    }

    // Each stored invoice's number beside the number the tax authority received in its transaction.
    std::vector<std::pair<std::string, std::string>> stored_and_reported_numbers() const {
        std::vector<std::pair<std::string, std::string>> numbers;
        for (const auto& row : stored_rows(*g_core, "SELECT number_formatted, nav_transaction_id FROM documents "
                                                    "WHERE type = 'INVOICE' AND nav_transaction_id <> ''")) {
            const Json invoice(row);
            const NavTransaction sent = nav.transaction(invoice["nav_transaction_id"].string_value());
            std::string xml = sent.invoices.empty() ? std::string() : sent.invoices.front().second;
            xml.resize(base64_decode(xml.size(), xml.data()));
            const std::size_t from = xml.find("<invoiceNumber>");
            const std::size_t to = xml.find("</invoiceNumber>");
            numbers.emplace_back(invoice["number_formatted"].string_value(),
                                 from == std::string::npos || to == std::string::npos ? std::string()
                                                                                      : xml.substr(from + 15, to - from - 15));
        }
        return numbers;
    }

    TempDir dir;
    const std::string data = dir.path() + "data/";
    CloudStore cloud;
    NavFake nav{std::string(TAVRIN_TEST_DATA) + "/nav"};
    CashbookFake cashbook{"tok-123"};
    RatesFake rates;
    const NavUser user{"mentouser01", "Titok-Jelszo1", "ce-8f5e-215119fa7dd621DLMRHRLH2S", "CE8F5E215119FA7D", "12345678"};
    ScopedEnv env{[this] {
        ScopedEnv::Values values = cloud.env();
        for (const auto& v : nav.env()) values.push_back(v);
        for (const auto& v : cashbook.env()) values.push_back(v);
        for (const auto& v : rates.env()) values.push_back(v);
        values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:1");
        values.emplace_back("TAVRIN_SCHEMA_DIR", kSchemaDir);
        values.emplace_back("TAVRIN_NAV_SETTLE_SECONDS", "5");
        // A copy of a request is on its way for at most this long (and a margin) after it went out.
        values.emplace_back("TAVRIN_NAV_REQUEST_SECONDS", "2");
        return values;
    }()};
    Dialogs dialogs;
    Tavrin::MainWindow* window = nullptr;
    std::string saving_title;
};

}  // namespace document_save
