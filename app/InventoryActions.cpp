// Stock commands: returning the item of a sale's stock movement, and the stock valuation method.
#include "app/MainWindow.h"

#include "app/App.h"
#include "app/OffThread.h"
#include "core/store/command_work.h"
#include "core/Core.h"

using json11::Json;

namespace Tavrin {

ui::Action MainWindow::ReturnStock(std::string inventory_record) {
    if (inventory_record.empty() || !g_core) co_return;
    QPointer<MainWindow> self(this);
    // The movement is read, and its return written, off the window's thread: a store held by another
    // program is told, and the command is there to be given again once it is free. Each is made
    // before it is awaited: no temporary of the call lives across the suspension.
    using MovementRead = store::StoreRead<Json::object>;
    const ui::AsyncOperation<MovementRead> reading = off_window_thread<MovementRead>(
        [inventory_record](Core& core) { return store::read_movement(core, inventory_record); },
        MovementRead::refused(StoreFailure::other));
    const MovementRead read = co_await reading;
    if (!self || !g_core) co_return;
    const Json::object* movement = read.found();
    if (!movement) {
        tell_command_refused(this, tr_key("RETURN"), read.failure());
        co_return;
    }
    // The movement is gone: nothing to return.
    if (movement->empty()) co_return;

    QPointer<ui::ContentDialog> dialog = NewCommandDialog();
    dialog->Title(tr_key("inventory"));
    dialog->PrimaryButtonText(tr_key("RETURN"));
    dialog->Content(ui::qs(g_core->translated("confirm_return", Json(*movement)["item_name"].string_value())));
    const ui::ContentDialogResult result = co_await dialog->ShowAsyncOrNone();
    if (dialog) dialog->deleteLater();
    if (!self || !g_core || result != ui::ContentDialogResult::Primary) co_return;

    const ui::AsyncOperation<StoreFailure> returning = off_window_thread<StoreFailure>(
        [returned = *read.found()](Core& core) { return store::return_movement(core, returned); }, StoreFailure::other);
    const StoreFailure failure = co_await returning;
    if (!self || !g_core) co_return;
    if (failure != StoreFailure::none) {
        tell_write_failure(this, failure);
        co_return;
    }
    RefreshList(std::string());
}

ui::Action MainWindow::ChooseProfitMethod(QObject* sender) {
    auto* item = qobject_cast<ui::MenuFlyoutItem*>(sender);
    if (!item) co_return;
    QPointer<MainWindow> self(this);
    // Read within the window's bound: a refusal is told, and nothing is written over a value unread.
    const std::optional<Json> stored = window_setting(this, "defaults");
    if (!stored) co_return;
    Json::object defaults = stored->object_items();
    defaults["inventory_profit"] = ui::TagText(item->Tag());
    // Written off the window's thread; made before it is awaited, so that no temporary of the call
    // lives across the suspension.
    const ui::AsyncOperation<StoreFailure> writing = off_window_thread<StoreFailure>(
        [chosen = Json(defaults)](Core& core) { return store::store_setting(core, "defaults", chosen); },
        StoreFailure::other);
    const StoreFailure failure = co_await writing;
    if (!self || !g_core) co_return;
    // Refused: the lists go on with the method that is stored.
    if (failure != StoreFailure::none) {
        tell_write_failure(this, failure);
        co_return;
    }
    RefreshList(std::string());
}

}  // namespace Tavrin
