// The settings page shown from the main window: filled from the store, the sample account's limits,
// pictures of the page and two editors, and signing out.
#include "tests/ui/settings_test/settings_page.h"

namespace settings_page_test {

TEST_F(SettingsPageTest, ShownFromTheMainWindowAndPictured) {
    delete page;
    page = nullptr;
    Tavrin::MainWindow window;
    g_main_window = &window;
    // Never shown: showing would start the cloud set-up of the start view.
    window.resize(1400, 1000);
    window.navigationView->show();
    Tavrin::SettingsPage* p = window.settingsView;
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->isVisibleTo(&window));

    // Choosing the settings item shows the page filled from the store, in place of the list.
    window.navigationView->SelectedItem(window.navigationView->SettingsItem());
    ASSERT_TRUE(wait_until([&] { return p->settings_shown == 1; }));
    EXPECT_TRUE(p->isVisibleTo(&window));
    EXPECT_FALSE(window.listArea->isVisibleTo(&window));
    EXPECT_EQ(window.homeTabItem->Header().toStdString(), caption("settings"));
    EXPECT_EQ(p->unitsList->Size(), 15);
    EXPECT_EQ(p->paymentsList->ContentAt(0).toStdString(), caption("bank_transfer"));
    EXPECT_EQ(p->taxesList->ContentAt(0).toStdString(), "27%");
    EXPECT_EQ(p->footerNotesList->ContentAt(0).toStdString(), caption("thank_you") + " - " + caption("INVOICE"));
    EXPECT_EQ(ui::TagText(p->languagesList->TagAt(0)), "hu");
    EXPECT_EQ(p->languagesList->ContentAt(0).toStdString(), "hu - magyar");
    EXPECT_EQ(p->currenciesList->ContentAt(0).toStdString(), "HUF\t-12 346 Ft    \t-12 346 Ft");
    EXPECT_TRUE(p->addAccountButton->isVisibleTo(&window));
    EXPECT_TRUE(p->accountsList->isEnabled());

    // Shown again: the same lists, the same 39 date formats.
    window.navigationView->SelectedItem(window.listItems[3]);
    EXPECT_FALSE(p->isVisibleTo(&window));
    EXPECT_TRUE(window.listArea->isVisibleTo(&window));
    window.navigationView->SelectedItem(window.navigationView->SettingsItem());
    ASSERT_TRUE(wait_until([&] { return p->settings_shown == 2; }));
    EXPECT_EQ(p->unitsList->Size(), 15);
    EXPECT_EQ(p->dateFormatButton->Flyout()->actions().size(), 39);

    // The sample company has no account commands. The page's own work ends first: a pass still running
    // would read the sample's name as its account's.
    ui::ThreadPool::WaitForIdle();
    g_core->current_account = "DEMO";
    ASSERT_TRUE(uitest::build_settings(p));
    EXPECT_FALSE(p->addAccountButton->isVisibleTo(&window));
    EXPECT_FALSE(p->deleteAccountButton->isVisibleTo(&window));
    EXPECT_FALSE(p->accountsList->isEnabled());
    g_core->current_account = kAccount;
    ASSERT_TRUE(uitest::build_settings(p));
    EXPECT_TRUE(p->editAccountButton->isVisibleTo(&window));

    // Pictures of the page and of two editors.
    const QString out = QString(TAVRIN_UI_TEST_OUTPUT);
    QCoreApplication::processEvents();
    const QImage picture = window.grab().toImage();
    EXPECT_TRUE(has_content(picture));
    EXPECT_TRUE(picture.save(out + "/settings_page.png"));
    QImage supplier_picture;
    run(p->supplierButton, [&supplier_picture](ui::ContentDialog& d) {
        d.adjustSize();
        supplier_picture = d.grab().toImage();
        return Result::None;
    });
    EXPECT_TRUE(has_content(supplier_picture));
    EXPECT_TRUE(supplier_picture.save(out + "/settings_supplier_editor.png"));
    QImage currency_picture;
    p->currenciesList->SelectedIndex(0);
    run(p->editCurrencyButton, [&currency_picture](ui::ContentDialog& d) {
        d.adjustSize();
        currency_picture = d.grab().toImage();
        return Result::None;
    });
    EXPECT_TRUE(has_content(currency_picture));
    EXPECT_TRUE(currency_picture.save(out + "/settings_currency_editor.png"));

    // Signing out empties the token and has the window set the cloud up again.
    ASSERT_EQ(g_core->load_web_auth_token(), "a-session");
    p->signOutButton->click();
    EXPECT_EQ(g_core->load_web_auth_token(), "");
    EXPECT_TRUE(window.busyIndicator->IsActive());
    EXPECT_FALSE(window.navigationView->isVisibleTo(&window));
    ui::ThreadPool::WaitForIdle();
    g_main_window = nullptr;
    window.Close();
}

}  // namespace settings_page_test
