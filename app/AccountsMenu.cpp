// The accounts entry of the navigation: the open company's name, and the others to switch to.
#include "app/MainWindow.h"

#include "app/App.h"
#include "core/Core.h"
#include "core/store/bounded_reads.h"
#include "core/store/record_reads.h"

#include <QPointer>
#include <QTimer>

using json11::Json;

namespace Tavrin {

namespace {

// How often a menu the store would not give is read again.
constexpr int kAccountsMenuAgainMs = 1000;

}  // namespace

void MainWindow::FillAccountsMenu() {
    if (!g_core) return;
    // Read within the window's bound: refused, the menu stays as it is until it can be read.
    store::SettingValues settings;
    bool own_work = false;
    {
        const store::BoundedHold hold(*g_core);
        settings.failure = hold.failure();
        own_work = hold.own_work() && hold.failure() != StoreFailure::locked;
        for (const char* key : {"accounts", "local"})
            if (settings.failure == StoreFailure::none)
                settings.failure = store::read_setting(*g_core, key, settings.values[key]);
    }
    if (own_work)
        FillAccountsMenuBehindOwnWork();
    else if (settings.failure != StoreFailure::none)
        FillAccountsMenuOnceFree(settings.failure);
    else
        ShowAccountsMenu(settings);
}

ui::Action MainWindow::FillAccountsMenuBehindOwnWork() {
    // The program's own work is waited out off the window's thread.
    QPointer<MainWindow> self(this);
    const ui::DispatcherQueue queue = ui::DispatcherQueue::GetForCurrentThread();
    co_await ui::resume_background();
    store::SettingValues settings;
    settings.failure = StoreFailure::other;
    if (Core* core = g_core) settings = store::read_settings(*core, {"accounts", "local"});
    co_await ui::resume_foreground(queue);
    if (!self || !g_core) co_return;
    if (settings.failure != StoreFailure::none)
        FillAccountsMenuOnceFree(settings.failure);
    else
        ShowAccountsMenu(settings);
}

void MainWindow::FillAccountsMenuOnceFree(StoreFailure failure) {
    // Told once while the file is held; read again every second until it is free.
    if (!accounts_menu_refusal_told_) {
        accounts_menu_refusal_told_ = true;
        tell_command_refused(this, tr_key("accounts"), failure);
    }
    if (accounts_menu_again_) return;
    accounts_menu_again_ = true;
    QTimer::singleShot(kAccountsMenuAgainMs, this, [this] {
        accounts_menu_again_ = false;
        FillAccountsMenu();
    });
}

void MainWindow::ShowAccountsMenu(const store::SettingValues& settings) {
    accounts_menu_refusal_told_ = false;
    accountsItem->MenuItems().Clear();
    Json::array accounts = settings.value("accounts").array_items();
    // The sample company is always offered, last. An open company deleted on another computer is
    // named as it was, though no longer offered.
    accounts.push_back(Json::object{{"id", "DEMO"}, {"name", "DEMO"}});
    if (const Json deleted = settings.value("local")["open_account_deleted"];
        deleted["id"].string_value() == g_core->current_account.get())
        accountsItem->Content(ui::qs(deleted["name"].string_value()));
    for (const Json& account : accounts) {
        const std::string& id = account["id"].string_value();
        const QString name = ui::qs(account["name"].string_value());
        if (id == g_core->current_account) {
            accountsItem->Content(name);
            continue;
        }
        auto* entry = new ui::NavigationViewItem;
        entry->Content(name);
        entry->Tag(ui::qs(id));
        accountsItem->MenuItems().Append(entry);
    }
    navigationView->Collapse(accountsItem);
}

}  // namespace Tavrin
