// The commands that read the store while another program holds the company's file: the window goes
// on answering, each refusal is told, nothing is done from what could not be read, and each command
// goes through once the file is free.
#include "tests/ui/list_commands_test/demo_window.h"

#include "app/settings/SettingsPage.h"
#include "core/store/document_follow.h"

#include <QPushButton>

#include <map>

namespace list_commands_test {

TEST_F(DemoWindow, CommandsWhileAnotherProgramHoldsTheFileAreToldAndGoThroughOnceItIsFree) {
    // What the commands act on, each ready before the file is held.
    const std::string task = row("SELECT recordName FROM documents WHERE type = 'TASK' LIMIT 1")["recordName"].string_value();
    store::run(*g_core, "UPDATE documents SET synced = 1 WHERE recordName = ?", {Json(task)});
    Json::object order{{"recordName", "WEBSHOP-88"}, {"type", "WEBSHOP_ORDER"}, {"number_formatted", "WEBSHOP-88"},
                       {"client_name", "Foglalt Kert"}, {"client_address", "6720 Szeged"}, {"client_country_code", "HU"},
                       {"issue_date", iso_date(0)}, {"currency_code", "HUF"}, {"exchange_rate", 1}};
    ASSERT_FALSE(g_core->save_document({Json::object{{"name", "Kanna"}, {"quantity", 1}, {"price", 900}}}, true, order).empty());
    const Json sale = row("SELECT * FROM inventory WHERE quantity < 0 ORDER BY created DESC");
    const Json receipt = row("SELECT * FROM inventory WHERE reason = 'RECEIVE' AND documentRecordName <> ''");
    const Json client = row("SELECT recordName FROM clients ORDER BY name LIMIT 1");
    const Json item = row("SELECT recordName FROM items ORDER BY name LIMIT 1");
    const Json invoice = row("SELECT recordName, number_formatted FROM documents WHERE type = 'INVOICE' ORDER BY created DESC");
    const Json untabbed = row("SELECT recordName FROM documents WHERE type = 'INVOICE' AND recordName <> ?", {invoice["recordName"]});
    for (const Json& each : {sale, receipt, client, item, invoice, untabbed}) ASSERT_TRUE(each.is_object());
    const std::string returns = "SELECT COUNT(*) FROM inventory WHERE reason = 'RETURN' AND documentRecordName = ?";
    const int returned_before = count(returns, {sale["documentRecordName"]});
    const Json paid_before = row("SELECT paid FROM documents WHERE recordName = ?", {invoice["recordName"]});

    const auto tab_of = [&](const std::string& record_name) -> ui::TabViewItem* {
        for (int index = 1; index < w->tabView->Size(); ++index)
            if (ui::TagText(w->tabView->GetAt(index)->Tag()) == record_name) return w->tabView->GetAt(index);
        return nullptr;
    };
    const auto row_message = [&](const std::string& record_name, const std::string& type) {
        w->OnListMessage(w->listWebView, ui::WebMessageReceivedEventArgs(QString::fromStdString(
                                             Json(Json::object{{"action", "onListRowSelected"},
                                                               {"recordName", record_name},
                                                               {"type", type}})
                                                 .dump())));
    };
    const auto type_filter = [&] {
        w->OnListMessage(w->listWebView, ui::WebMessageReceivedEventArgs(QString::fromStdString(
                                             Json(Json::object{{"action", "onMasterDataDocTypeFilter"},
                                                               {"recordName", client["recordName"]},
                                                               {"type", "INVOICE"}})
                                                 .dump())));
    };
    open_tab(task, "TASK");
    open_tab("WEBSHOP-88", "WEBSHOP_ORDER");
    open_tab(invoice["recordName"].string_value(), "INVOICE");
    const auto printed = store::shown_document(*g_core, invoice["recordName"].string_value());
    ASSERT_NE(printed.found(), nullptr);
    const std::string pdf = g_core->data_folder + Tavrin::pdf_file_name(invoice["number_formatted"].string_value()) + ".pdf";
    open_tab(client["recordName"].string_value(), "client");
    // The client's tab has written its page (which it does once its view has loaded).
    const QString written = "document.body !== null && document.body.innerHTML.length > 0";
    ASSERT_EQ(wait_for_script(qobject_cast<ui::WebView2*>(w->tabView->SelectedItem()->Content()), written, "true"), "true");
    // A stock row's message sets the movement a return gives back (and clears it for another row).
    const auto return_offered = [&] {
        row_message(sale["recordName"].string_value(), "INVOICE");
        return ui::TagText(w->actionReturn->Tag()) == sale["recordName"].string_value();
    };
    select_section(11);
    w->OpenDocumentWindow(QString(), QString(), false, std::string());
    Tavrin::DocumentPage* page = document_page();
    ASSERT_NE(page, nullptr);
    const std::size_t lines = page->lines.size();
    ASSERT_EQ(ui::GetVisibility(page->colorsPanel), ui::Visibility::Collapsed);
    ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0 && !ui::ContentDialog::Current(); }));

    // Each refusal is a notice of its own, answered as the user would.
    std::vector<std::string> told;
    const auto answered = [&] {
        dialogs.answers.push_back([&told](ui::ContentDialog& dialog) -> std::optional<Result> {
            told.push_back(dialog.ContentText().toStdString());
            return Result::Primary;
        });
    };
    // A read off the window's thread waits out the program's own work on the file before it tells.
    constexpr int kToldWithin = 120000;
    // The longest stall of the window in each command's road, from the click to its notice.
    std::string stall_figures;
    const auto refused = [&](const char* command, const std::function<void()>& step) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(wait_until([] { return !ui::ContentDialog::Current(); }));
        const std::size_t before = told.size();
        answered();
        const StallMeter step_stalls;
        step();
        ASSERT_TRUE(wait_until([&] { return told.size() > before; }, kToldWithin));
        stall_figures += std::string(stall_figures.empty() ? "" : ", ") + command + " " +
                         std::to_string(step_stalls.longest_ms()) + " ms";
        EXPECT_NE(told.back().find("Az adatok most nem olvashatók be"), std::string::npos) << told.back();
    };
    const int tabs = w->tabView->Size();
    const std::string export_file = data + "held-export.xml";
    // The settings as they are before the hold, and the document window's template and languages.
    const auto settings_rows = [] {
        std::map<std::string, std::string> rows;
        for (const auto& each : stored_rows(*g_core, "SELECT recordName, value FROM settings"))
            rows[Json(each)["recordName"].string_value()] = Json(each)["value"].string_value();
        return rows;
    };
    std::map<std::string, std::string> settings_before = settings_rows();
    // The settings page, shown once before the hold.
    Tavrin::SettingsPage* settings = w->settingsView;
    w->navigationView->SelectedItem(w->navigationView->SettingsItem());
    ASSERT_TRUE(wait_until([&] { return settings->settings_shown == 1; }));
    select_section(11);
    const std::string template_before = stored_setting(*g_core, "templates")["INVOICE"].string_value();
    ASSERT_EQ(Json(page->document)["type"].string_value(), "INVOICE");
    ASSERT_GT(page->languagesCombBox->Size(), 1);
    const int language = page->languagesCombBox->SelectedIndex() == 0 ? 1 : 0;
    const std::string language_chosen = ui::utf8(page->languagesCombBox->ItemText(language));
    const std::string payment = "Fizetés tartás alatt";
    ui::ContentDialog* editor = nullptr;
    const auto save_editor = [&] {
        for (QPushButton* button : editor->findChildren<QPushButton*>())
            if (button->text() == Tavrin::tr_key("save")) return button->click();
        ADD_FAILURE() << "the editor has no save button";
    };
    {
        HeldStore held(store::file_path(*g_core));
        StallMeter stalls;
        refused("type filter", [&] {
            w->tabView->SelectedItem(tab_of(client["recordName"].string_value()));
            QCoreApplication::processEvents();
            type_filter();
        });
        refused("stock return", [&] {
            ASSERT_TRUE(return_offered());
            w->actionReturn->trigger();
        });
        refused("inventory row", [&] { row_message(receipt["recordName"].string_value(), "RECEIVE"); });
        refused("re-save", [&] {
            w->tabView->SelectedItem(tab_of(task));
            w->actionResave->trigger();
        });
        refused("web-shop order", [&] {
            w->tabView->SelectedItem(tab_of("WEBSHOP-88"));
            w->actionInvoice->trigger();
        });
        refused("client for the open document",
                [&] { w->OpenDocumentWindow(QString(), QString(), false, client["recordName"].string_value()); });
        refused("item dropped", [&] { page->ApplyRecordToDocument(false, item["recordName"].string_value()); });
        refused("colour panel", [&] { page->ToggleColorsPanel(); });
        // The list's report opens no tab; the export file is not written from a range it could not read.
        refused("report", [&] { w->OpenReport(false); });
        refused("export file", [&] {
            ui::FilePicker::SetResponder([&](const ui::FilePicker&) { return QString::fromStdString(export_file); });
            w->ExportInvoices();
        });
        EXPECT_FALSE(std::filesystem::exists(export_file));
        {
            // A mark written while the file is held is refused, told, and the window goes on meanwhile.
            SCOPED_TRACE("paid");
            w->tabView->SelectedItem(tab_of(invoice["recordName"].string_value()));
            ASSERT_TRUE(wait_until([&] { return w->actionPaid->Tag().isValid(); }));
            ASSERT_TRUE(wait_until([] { return !ui::ContentDialog::Current(); }));
            const std::size_t before = told.size();
            answered();
            const StallMeter paid_stalls;
            w->actionPaid->trigger();
            ASSERT_TRUE(wait_until([&] { return told.size() > before; }, kToldWithin));
            stall_figures += ", paid " + std::to_string(paid_stalls.longest_ms()) + " ms";
            EXPECT_NE(told.back().find("másik program használja"), std::string::npos) << told.back();
        }
        // The settings page shown before keeps what it showed; an editor that shows what is stored
        // opens only over what could be read.
        refused("settings page", [&] { w->navigationView->SelectedItem(w->navigationView->SettingsItem()); });
        EXPECT_TRUE(settings->isEnabled());
        refused("settings editor", [&] { settings->supplierButton->click(); });
        {
            // An editor that shows nothing stored opens; its save is refused in it, keeping what was typed.
            SCOPED_TRACE("settings save");
            dialogs.answers.push_back([&](ui::ContentDialog& dialog) -> std::optional<Result> {
                editor = &dialog;
                return std::nullopt;
            });
            settings->addPaymentButton->click();
            ASSERT_TRUE(wait_until([&] { return editor != nullptr; }));
            uitest::control<ui::TextBox>(*editor, g_core->translated("name", ""))->Text(ui::qs(payment));
            const StallMeter save_stalls;
            save_editor();
            QCoreApplication::processEvents();
            stall_figures += ", settings save " + std::to_string(save_stalls.longest_ms()) + " ms";
            EXPECT_EQ(ui::ContentDialog::Current(), editor);
            EXPECT_NE(ui::utf8(editor->ErrorText()).find("másik program használja"), std::string::npos)
                << ui::utf8(editor->ErrorText());
        }
        {
            // The document window's template and language choices wait, said in its bar, not a dialog.
            SCOPED_TRACE("template and language");
            const int shown = dialogs.shown;
            const StallMeter template_stalls;
            page->templateNextButton->click();
            QCoreApplication::processEvents();
            stall_figures += ", template " + std::to_string(template_stalls.longest_ms()) + " ms";
            const StallMeter language_stalls;
            page->languagesCombBox->SelectedIndex(language);
            page->OnSelectorChanged(page->languagesCombBox);
            QCoreApplication::processEvents();
            stall_figures += ", language " + std::to_string(language_stalls.longest_ms()) + " ms";
            EXPECT_EQ(dialogs.shown, shown);
            EXPECT_EQ(page->TemplateStepsWaiting(), 1);
            EXPECT_TRUE(page->PreviewStale());
            EXPECT_TRUE(page->storeHeldInfoBar->IsOpen());
        }
        {
            // A section opened while held: its pane, covered, is said to be empty, not to show rows read
            // before; the busy indicator, running as long as the file is held, is never over the tabs.
            SCOPED_TRACE("section while held");
            w->navigationView->SelectedItem(w->listItems[3]);
            ASSERT_TRUE(wait_until([&] { return w->listHeldBar->IsOpen() && !w->listCover->isHidden(); }, kToldWithin));
            const std::string said = ui::utf8(w->listHeldBar->Message());
            EXPECT_EQ(said.find("korábban beolvasott sorokat"), std::string::npos) << said;
            EXPECT_NE(said.find("üres"), std::string::npos) << said;
            const QRect busy(w->busyIndicator->mapTo(w, QPoint()), w->busyIndicator->size());
            const QRect tab_area(w->tabView->mapTo(w, QPoint()), w->tabView->size());
            EXPECT_FALSE(busy.intersects(tab_area));
        }
        {
            // A row clicked as the user goes on typing in the search box: its refusal comes in the
            // window's bar, no dialog takes the keyboard, and every letter stays in the box.
            SCOPED_TRACE("row while typing");
            const int shown = dialogs.shown;
            w->activateWindow();
            w->searchBox->setFocus();
            QTest::keyClicks(w->searchBox, "Ka");
            row_message(untabbed["recordName"].string_value(), "INVOICE");
            ASSERT_TRUE(wait_until([&] { return w->noticeBar->IsOpen(); }, kToldWithin));
            QTest::keyClicks(w->searchBox, "nna");
            EXPECT_EQ(ui::utf8(w->searchBox->Text()), "Kanna");
            EXPECT_EQ(dialogs.shown, shown);
            EXPECT_NE(ui::utf8(w->noticeBar->Message()).find("Az adatok most nem olvashatók be"), std::string::npos)
                << ui::utf8(w->noticeBar->Message());
            w->searchBox->Text(QString());
            w->listWebView->setFocus();
        }
        // A page read before the hold prints under its own number, reading nothing.
        std::filesystem::remove(pdf);
        const StallMeter print_stalls;
        w->PrintInView(invoice["recordName"].string_value(),
                       Tavrin::MainWindow::DocumentPdfName(invoice["number_formatted"].string_value()), printed.found()->page);
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(pdf); }));
        std::printf("held-store commands, longest stall of each: %s, print %lld ms; of all: %lld ms\n",
                    stall_figures.c_str(), static_cast<long long>(print_stalls.longest_ms()),
                    static_cast<long long>(stalls.longest_ms()));
        EXPECT_LT(stalls.longest_ms(), kHeldStoreStallMs);
        // Nothing was done from what could not be read.
        EXPECT_EQ(w->tabView->Size(), tabs);
        EXPECT_TRUE(Json(page->document)["clientRecordName"].string_value().empty());
        EXPECT_EQ(page->lines.size(), lines);
        EXPECT_EQ(ui::GetVisibility(page->colorsPanel), ui::Visibility::Collapsed);
    }
    // Free again: the same save goes through. While the program's own work on the file, held up by the
    // other program, still keeps the store, the editor says so and keeps the entry; the user saves again.
    const std::size_t told_held = told.size();
    ASSERT_TRUE(wait_until([&] {
        if (ui::ContentDialog::Current() != editor) return true;
        save_editor();
        return false;
    }, kToldWithin));
    EXPECT_EQ(told.size(), told_held);
    EXPECT_EQ(stored_setting(*g_core, "payments").array_items().back()["name"].string_value(), payment);
    // The template step and the language asked for while held are made by themselves.
    ASSERT_TRUE(wait_until([&] { return page->TemplateStepsWaiting() == 0 && !page->PreviewStale(); }, kToldWithin));
    EXPECT_EQ(Json(page->document)["language_code"].string_value(), language_chosen);
    const std::string template_after = stored_setting(*g_core, "templates")["INVOICE"].string_value();
    EXPECT_NE(template_after, template_before);
    EXPECT_EQ(Json(page->document)["template"].string_value(), template_after);
    // Nothing else of the settings was written over.
    std::map<std::string, std::string> settings_after = settings_rows();
    for (const char* changed : {"payments", "templates", "local"}) {
        settings_after.erase(changed);
        settings_before.erase(changed);
    }
    EXPECT_EQ(settings_after, settings_before);
    // The settings page is read again when chosen, and the lists go on as before; the refusal told in
    // the window's bar goes once a list is read.
    select_section(11);
    EXPECT_FALSE(w->noticeBar->IsOpen());
    const int settings_shown = settings->settings_shown;
    w->navigationView->SelectedItem(w->navigationView->SettingsItem());
    ASSERT_TRUE(wait_until([&] { return settings->settings_shown > settings_shown && settings->isEnabled(); }));
    select_section(11);
    ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0 && !ui::ContentDialog::Current(); }, kToldWithin));
    EXPECT_EQ(told.size(), 13u);
    EXPECT_EQ(row("SELECT paid FROM documents WHERE recordName = ?", {invoice["recordName"]}), paid_before);
    EXPECT_EQ(row("SELECT synced FROM documents WHERE recordName = ?", {task})["synced"].int_value(), 1);
    EXPECT_EQ(count(returns, {sale["documentRecordName"]}), returned_before);
    EXPECT_NE(tab_of(task), nullptr);

    // Free again, each command goes through as given again, with nothing more told.
    const int shown = dialogs.shown;
    page->ApplyRecordToDocument(false, item["recordName"].string_value());
    EXPECT_EQ(page->lines.size(), lines + 1);
    w->OpenDocumentWindow(QString(), QString(), false, client["recordName"].string_value());
    EXPECT_EQ(Json(page->document)["clientRecordName"].string_value(), client["recordName"].string_value());
    page->ToggleColorsPanel();
    EXPECT_EQ(ui::GetVisibility(page->colorsPanel), ui::Visibility::Visible);
    w->tabView->SelectedItem(tab_of(client["recordName"].string_value()));
    type_filter();
    w->tabView->SelectedItem(tab_of(task));
    w->actionResave->trigger();
    ASSERT_TRUE(wait_until([&] { return tab_of(task) == nullptr; }));
    EXPECT_EQ(row("SELECT synced FROM documents WHERE recordName = ?", {task})["synced"].int_value(), 0);
    EXPECT_EQ(dialogs.shown, shown);
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return Result::Primary; });
    ASSERT_TRUE(return_offered());
    w->actionReturn->trigger();
    ASSERT_TRUE(wait_until([&] { return count(returns, {sale["documentRecordName"]}) == returned_before + 1; }));
    int offered = 0;
    dialogs.answers.push_back([&offered](ui::ContentDialog& dialog) -> std::optional<Result> {
        if (auto* chooser = qobject_cast<ui::ComboBox*>(dialog.ContentWidget())) offered = chooser->Size();
        return Result::None;
    });
    w->tabView->SelectedItem(tab_of("WEBSHOP-88"));
    w->actionInvoice->trigger();
    ASSERT_TRUE(wait_until([&] { return offered > 0; }));
    row_message(receipt["recordName"].string_value(), "RECEIVE");
    ASSERT_TRUE(wait_until([&] { return tab_of(receipt["documentRecordName"].string_value()) != nullptr; }));
    const int report_tabs = w->tabView->Size();
    w->OpenReport(false);
    EXPECT_EQ(w->tabView->Size(), report_tabs + 1);
    std::string exported;
    dialogs.answers.push_back([&exported](ui::ContentDialog& dialog) -> std::optional<Result> {
        exported = ui::utf8(dialog.ContentText());
        return Result::Primary;
    });
    w->ExportInvoices();
    ASSERT_TRUE(wait_until([&] { return !exported.empty(); }));
    EXPECT_EQ(exported.find("Az adatok most nem olvashatók be"), std::string::npos) << exported;
    EXPECT_EQ(dialogs.shown, shown + 3);
}

}  // namespace list_commands_test
