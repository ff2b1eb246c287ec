// A deletion and a payment made by the list commands reaching a second installation through the cloud.
#include "tests/ui/list_commands_test/demo_window.h"

namespace list_commands_test {

// A company account with its cloud: what the list commands change reaches a second installation.
TEST(ListCommandsCloud, ADeletionAndAPaymentReachASecondInstallation) {
    const std::string account = "1A2B3C4D-5E6F-4A8B-9C0D-E1F2A3B4C5D6";
    TempDir dir;
    CloudStore cloud;
    // The environment is the fake cloud's settings plus a maker address, set before either core is
    // made.
    ScopedEnv env{[&] {
        ScopedEnv::Values values = cloud.env();
        values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:1");
        return values;
    }()};
    // The account's zone and its entry in the default zone's account list exist in the cloud
    // before either installation syncs.
    cloud.create_zone(account);
    cloud.put_row("_defaultZone", "Settings", "accounts",
                  Json(Json::array{Json::object{{"id", account}, {"name", "Első Kft."}}}));
    // Each installation gets its own folder under one temp directory. The account is set before
    // the database opens, and the stored session token lets sync passes run.
    auto open = [&](const std::string& folder) {
        std::unique_ptr<Core> core = make_core(dir.path() + folder + "/", "hu");
        core->current_account = account;
        core->open_database();
        core->save_web_auth_token("session");
        return core;
    };
    // The count is checked right after sync_start returns, so a pass passes only if its callback
    // ran exactly once before the call ended.
    auto pass = [](Core& core) {
        int calls = 0;
        core.sync_start([&](Json) { ++calls; });
        EXPECT_EQ(calls, 1);
    };

    // The window reads the first installation through g_core. It is released from ownership here
    // and deleted by hand at the end.
    g_core = open("first").release();
    // synced 0 marks the client as not yet uploaded, so the first pass sends it.
    ASSERT_TRUE(g_core->save_record({{"recordName", "C-GONE"}, {"name", "Törlendő Bt."}, {"synced", 0}}, "clients"));
    const std::string invoice = g_core->save_document(
        {Json::object{{"name", "Bögre"}, {"quantity", 1}, {"price", 1000}}}, false,
        Json::object{{"type", "INVOICE"}, {"client_name", "Vevő"}, {"issue_date", iso_date(0)}, {"due_date", iso_date(0)},
                     {"currency_code", "HUF"}, {"exchange_rate", 1}, {"paid", 0}});
    ASSERT_FALSE(invoice.empty());
    pass(*g_core);
    std::unique_ptr<Core> second = open("second");
    pass(*second);
    // Both rows must have reached the second installation before the window changes them.
    // Otherwise their later absence or paid value would prove nothing.
    ASSERT_EQ(stored_rows(*second, "SELECT 1 FROM clients WHERE recordName = 'C-GONE'").size(), 1u);
    ASSERT_EQ(stored_rows(*second, "SELECT paid FROM documents WHERE recordName = ?", {Json(invoice)}).size(), 1u);

    Dialogs dialogs;
    auto* w = new Tavrin::MainWindow;
    g_main_window = w;
    w->Activate();
    ASSERT_TRUE(wait_until([&] {
        return !w->navigationView->isHidden() && w->navigationView->SelectedItem() &&
               ui::Name(w->navigationView->SelectedItem()) == "INVOICE" && w->listWebView->IsLoaded();
    }));

    // The invoice marked paid, and the client deleted.
    auto select = [&](const std::string& record_name, const std::string& type) {
        w->OnListMessage(w->listWebView, ui::WebMessageReceivedEventArgs(QString::fromStdString(
                                             Json(Json::object{{"action", "onListRowSelected"},
                                                               {"recordName", record_name},
                                                               {"type", type}})
                                                 .dump())));
        return wait_until([&] { return ui::TagText(w->tabView->SelectedItem()->Tag()) == record_name; });
    };
    // The invoice's view must be visible, with its print finished, before the paid command acts on
    // the selected tab.
    ASSERT_TRUE(select(invoice, "INVOICE"));
    auto* invoice_view = qobject_cast<ui::WebView2*>(w->tabView->SelectedItem()->Content());
    ASSERT_TRUE(wait_until([&] { return ui::GetVisibility(invoice_view) == ui::Visibility::Visible; }));
    w->actionPaid->trigger();
    ASSERT_TRUE(wait_until([&] {
        return stored_rows(*g_core, "SELECT 1 FROM documents WHERE recordName = ? AND paid = 1", {Json(invoice)}).size() == 1;
    }));
    ASSERT_TRUE(select("C-GONE", "client"));
    // The answer is queued before the trigger, so the delete confirmation is accepted as Primary.
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return Result::Primary; });
    w->actionDelete->trigger();
    ASSERT_TRUE(wait_until([&] { return stored_rows(*g_core, "SELECT 1 FROM clients WHERE recordName = 'C-GONE'").empty(); }));
    // Deleting the client closes its tab, so the selected tab's tag changes.
    ASSERT_TRUE(wait_until([&] { return ui::TagText(w->tabView->SelectedItem()->Tag()) != "C-GONE"; }));

    // One pass up from this installation and one down to the other: the client is gone there too, and
    // the invoice is paid.
    ui::ThreadPool::WaitForIdle();
    // The order matters: the first installation uploads the deletion and the payment, then the
    // second downloads them.
    pass(*g_core);
    pass(*second);
    EXPECT_TRUE(stored_rows(*second, "SELECT 1 FROM clients WHERE recordName = 'C-GONE'").empty());
    EXPECT_EQ(Json(stored_rows(*second, "SELECT paid FROM documents WHERE recordName = ?", {Json(invoice)}).at(0))["paid"]
                  .int_value(),
              1);
    // Once its pass has uploaded them, the first installation's queue of deletions is empty.
    EXPECT_TRUE(stored_rows(*g_core, "SELECT 1 FROM deleted").empty());

    // The window goes first, and background work is waited out before the core it uses is deleted.
    w->Close();
    delete w;
    g_main_window = nullptr;
    ui::ThreadPool::WaitForIdle();
    delete g_core;
    g_core = nullptr;
}

}  // namespace list_commands_test
