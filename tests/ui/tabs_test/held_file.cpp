// Record tabs while another program holds the company's file: no tab closes, and each command says why.
#include "tests/ui/tabs_test/tabs.h"

using namespace tabs_test;

TEST(RecordTabs, AHeldFileClosesNoTabAndEachCommandSaysSo) {
    uitest::DemoProgram program;
    ASSERT_TRUE(program.ready());
    Tavrin::MainWindow* w = program.window;
    const auto invoices = stored_rows(*g_core, "SELECT recordName FROM documents WHERE type = 'INVOICE' ORDER BY recordName");
    // Four invoices are needed: the first three are opened as tabs, and the fourth stays unopened
    // so that clicking its row while the file is held asks for a new tab.
    ASSERT_GE(invoices.size(), 4u);
    // A tab counts as opened only once it exists and its PDF has been made. A tab that exists but
    // has an empty PDF still reads false.
    const auto printed = [&](const std::string& name) {
        ui::TabViewItem* tab = tab_with_tag(w, name);
        return tab && !Tavrin::MainWindow::TabPdf(tab).isEmpty();
    };
    std::vector<std::string> open_tabs;
    for (std::size_t i = 0; i < 3; ++i) {
        open_tabs.push_back(invoices[i].at("recordName").string_value());
        post(w->listWebView, "{action: 'onListRowSelected', recordName: '" + open_tabs.back() + "', type: 'INVOICE'}");
        // Each round waits on the invoice it has just posted, with the engine's longer limit,
        // because making the tab's PDF is the browser engine's work.
        ASSERT_TRUE(wait_until([&] { return printed(open_tabs.back()); }, uitest::kEngineLimitMs));
    }
    const std::string client =
        stored_rows(*g_core, "SELECT recordName FROM clients ORDER BY recordName LIMIT 1").at(0).at("recordName").string_value();
    post(w->listWebView, "{action: 'onListRowSelected', recordName: '" + client + "', type: 'client'}");
    ASSERT_TRUE(wait_until([&] { return tab_with_tag(w, client) != nullptr; }));
    // Its page is written once its view has loaded: before the file is held.
    auto* client_view = qobject_cast<ui::WebView2*>(tab_with_tag(w, client)->Content());
    ASSERT_NE(client_view, nullptr);
    // The client page must have body content before the hold starts, so that nothing on this tab
    // still needs the store while the file is held.
    ASSERT_EQ(wait_for_script(client_view, "document.body.innerHTML.length > 0", "true"), "true");
    // The accounts entry lists another company to switch to.
    ASSERT_TRUE(g_core->save_local_member("accounts", Json::array{Json::object{{"id", "masik"}, {"name", "Másik Kft."}}}));
    w->FillAccountsMenu();
    // One entry after filling. Later checks use this count: the refused fill must leave zero
    // entries, and the fill after the hold must bring back one.
    ASSERT_EQ(w->accountsItem->MenuItems().Size(), 1);
    // The tab count at this point is the baseline: after the held commands, the count must be
    // exactly this again.
    const int tabs = w->tabView->Size();
    const std::string unopened = invoices[3].at("recordName").string_value();

    std::vector<std::pair<std::string, std::string>> told;  // title, text
    // The responder takes the place of every content dialog. It records title and text, saves a
    // screenshot numbered by the dialog's position, and answers Primary, so the delete
    // confirmation after the hold goes ahead.
    ui::ContentDialog::SetResponder([&told](ui::ContentDialog& dialog) -> std::optional<ui::ContentDialogResult> {
        told.emplace_back(ui::utf8(dialog.Title()), ui::utf8(dialog.ContentText()));
        EXPECT_TRUE(dialog.grab().toImage().save(QString(TAVRIN_UI_TEST_OUTPUT) + "/held_notice_" +
                                                 QString::number(told.size()) + ".png"));
        return ui::ContentDialogResult::Primary;
    });
    // Counts dialogs with this title whose text carries the held-file phrase. The waits look for
    // exactly one; a duplicate raises the total, which the check after the block catches.
    const auto told_as = [&told](const std::string& title) {
        return std::count_if(told.begin(), told.end(), [&title](const auto& each) {
            return each.first == title && each.second.find("másik program használja") != std::string::npos;
        });
    };
    // Quiet means no pool thread is running and no dialog is open.
    const auto quiet = [] { return ui::ThreadPool::ActiveCount() == 0 && !ui::ContentDialog::Current(); };
    // Each refusal comes once the store's own wait for the file is over, behind whatever waits with it.
    constexpr int kToldWithin = 120000;
    // The chosen path sits outside the data folder. Its absence after the hold proves the held PDF
    // command wrote nothing.
    const std::string saved = program.data() + "../chosen.pdf";
    const std::string delete_title = g_core->translated("delete", "");
    const std::string accounts_title = g_core->translated("accounts", "");
    ui::FilePicker::SetResponder([&](const ui::FilePicker&) { return QString::fromStdString(saved); });
    const std::string printed_to = program.data() + "../printed.pdf";
    // The print responder sends the print to a PDF file and accepts, so a finished file after the
    // hold shows that printing went through.
    ui::PrintDialog::SetResponder([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(printed_to));
        return true;
    });
    ASSERT_TRUE(wait_until(quiet));
    // Clears the window waits recorded so far, so the check at the end of the block sees only
    // those made while the file is held.
    store::take_window_waits();
    {
        // The file stays held for this block only; leaving the block releases it.
        HeldStore held(store::file_path(*g_core));
        StallMeter stalls;
        // Each trace label lasts to the end of the block, so a later failure carries every label
        // set before it.
        SCOPED_TRACE("a tab's PDF");
        // Selecting the first invoice tab makes it the one the PDF and print commands act on.
        w->tabView->SelectedItem(tab_with_tag(w, open_tabs[0]));
        w->actionSavePdf->trigger();
        ASSERT_TRUE(wait_until([&] { return told_as("A PDF nem készült el") == 1; }, kToldWithin));
        SCOPED_TRACE("a tab's print");
        w->actionPrintPdf->trigger();
        ASSERT_TRUE(wait_until([&] { return told_as("A nyomtatás elmaradt") == 1; }, kToldWithin));
        SCOPED_TRACE("a row clicked with tabs open");
        post(w->listWebView, "{action: 'onListRowSelected', recordName: '" + unopened + "', type: 'INVOICE'}");
        ASSERT_TRUE(wait_until([&] { return told_as("Nem nyitható meg") == 1; }, kToldWithin));
        SCOPED_TRACE("a section clicked, whose pass ends while the file is held");
        const auto proforma = std::find_if(w->listItems.begin(), w->listItems.end(),
                                           [](ui::NavigationViewItem* item) { return ui::Name(item) == "PROFORMA"; });
        ASSERT_NE(proforma, w->listItems.end());
        w->navigationView->SelectedItem(*proforma);
        // A list refused is told over the list, never in a dialog.
        ASSERT_TRUE(wait_until([&] { return w->listHeldBar->IsOpen(); }, kToldWithin));
        EXPECT_NE(ui::utf8(w->listHeldBar->Message()).find("másik program használja"), std::string::npos);
        // The section's pass must end before following the tabs, so the busy indicator is checked
        // as off first.
        ASSERT_TRUE(wait_until([&] { return !w->busyIndicator->IsActive(); }, kToldWithin));
        // Following the document tabs while held must finish, and it must report the locked
        // failure rather than close anything.
        const ui::AsyncOperation<StoreFailure> followed = w->FollowDocumentTabs();
        ASSERT_TRUE(wait_until([&] { return followed.IsDone(); }, kToldWithin));
        EXPECT_EQ(followed.GetResults(), StoreFailure::locked);
        SCOPED_TRACE("Törlés");
        w->tabView->SelectedItem(tab_with_tag(w, client));
        w->actionDelete->trigger();
        ASSERT_TRUE(wait_until([&] { return told_as(delete_title) == 1; }, kToldWithin));
        SCOPED_TRACE("the accounts entry");
        w->accountsItem->MenuItems().Clear();
        // The menu is emptied, then filled again from the event loop rather than by a direct call
        // from the test.
        QTimer::singleShot(0, w, [w] { w->FillAccountsMenu(); });
        ASSERT_TRUE(wait_until([&] { return told_as(accounts_title) == 1; }, kToldWithin));
        // The last dialog must be closed before the counts are checked.
        ASSERT_TRUE(wait_until([] { return !ui::ContentDialog::Current(); }));
        EXPECT_EQ(w->tabView->Size(), tabs) << "no tab closed, none opened";
        for (const std::string& name : open_tabs) EXPECT_NE(tab_with_tag(w, name), nullptr) << name;
        EXPECT_FALSE(std::filesystem::exists(saved));
        EXPECT_FALSE(std::filesystem::exists(printed_to));
        EXPECT_EQ(w->accountsItem->MenuItems().Size(), 0);
        std::printf("held-store tabs (a tab's PDF and print, a row clicked, a section's pass, Törlés, the accounts "
                    "entry): longest stall %lld ms\n",
                    static_cast<long long>(stalls.longest_ms()));
        // The measured stall must stay under the held-store bound.
        EXPECT_LT(stalls.longest_ms(), kHeldStoreStallMs);
        // Any statement the window's thread made while the file was held is listed here and fails
        // the check.
        EXPECT_EQ(store::take_window_waits(), std::vector<std::string>()) << "the window's thread waited on the store";
    }
    // Joins the recorded titles for the failure message.
    const auto titles = [&told] {
        std::string all;
        for (const auto& [title, text] : told) all += title + "; ";
        return all;
    };
    // There are five dialogs: PDF, print, row, Törlés and accounts. The section's refusal goes to
    // the list bar and adds none.
    EXPECT_EQ(told.size(), 5u) << "told once each, and nothing else: " << titles();
    for (const auto& [title, text] : told) EXPECT_NE(text.find("másik program használja"), std::string::npos) << title;

    // Free again: the accounts entry fills by itself; the PDF is written, the row opens its tab, and
    // Törlés asks and deletes.
    ASSERT_TRUE(wait_until([&] { return w->accountsItem->MenuItems().Size() == 1; }));
    w->tabView->SelectedItem(tab_with_tag(w, open_tabs[0]));
    w->actionSavePdf->trigger();
    // More than zero pages shows the saved PDF is readable, not merely present.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(saved) && pdf_pages(saved) > 0; }));
    w->actionPrintPdf->trigger();
    // Waiting for the end marker keeps a partly written print from passing.
    ASSERT_TRUE(wait_until([&] { return pdf_finished(printed_to); }));
    post(w->listWebView, "{action: 'onListRowSelected', recordName: '" + unopened + "', type: 'INVOICE'}");
    ASSERT_TRUE(wait_until([&] { return printed(unopened); }, uitest::kEngineLimitMs));
    w->tabView->SelectedItem(tab_with_tag(w, client));
    w->actionDelete->trigger();
    // The delete goes ahead because the dialog responder answered Primary to its confirmation.
    ASSERT_TRUE(wait_until([&] { return tab_with_tag(w, client) == nullptr; }));
    EXPECT_TRUE(stored_rows(*g_core, "SELECT 1 FROM clients WHERE recordName = ?", {Json(client)}).empty());
    // The sixth dialog is Törlés's own confirmation.
    EXPECT_EQ(told.size(), 6u);
    EXPECT_EQ(told.back().first, delete_title);
    EXPECT_TRUE(wait_until([&] { return !w->listHeldBar->IsOpen(); }));
    for (const std::string& name : open_tabs) EXPECT_NE(tab_with_tag(w, name), nullptr) << name;
    // These responders capture this test's local paths by reference, so they are cleared before
    // those paths go out of scope.
    ui::FilePicker::SetResponder(nullptr);
    ui::PrintDialog::SetResponder(nullptr);
}
