/*
 * Keeps one setting's writes in order: the first Store call loops, writing off the window's thread
 * whatever value waits until none does, while calls made meanwhile only replace the waiting value
 * and return.
 */
#include "app/SettingWrites.h"

#include "app/App.h"
#include "app/OffThread.h"
#include "core/store/command_work.h"
#include "core/Core.h"

#include <utility>

using json11::Json;

namespace Tavrin {

SettingWrites::SettingWrites(std::string key) : key_(std::move(key)) {}

std::optional<Json> SettingWrites::Given() const {
    if (!writing_) return std::nullopt;
    return given_;
}

ui::Action SettingWrites::Store(QPointer<QWidget> owner, Json value, std::function<void()> written) {
    given_ = value;
    // Given A, then B and C while A is being written, C replaces B here, so the store receives A
    // and then C.
    waiting_ = std::move(value);
    if (writing_) co_return;
    writing_ = true;
    while (waiting_) {
        const Json next = *std::exchange(waiting_, std::nullopt);
        // Made before it is awaited: no temporary of the call lives across the suspension.
        const ui::AsyncOperation<StoreFailure> writing = off_window_thread<StoreFailure>(
            [key = key_, next](Core& core) { return store::store_setting(core, key, next); }, StoreFailure::other);
        const StoreFailure failure = co_await writing;
        // The writer is a member of owner, so once owner is gone none of its members is touched.
        if (!owner) co_return;
        if (failure != StoreFailure::none || !g_core) {
            // Nothing waiting is written over what the store holds.
            waiting_.reset();
            writing_ = false;
            if (g_core) tell_write_failure(owner->window(), failure);
            co_return;
        }
        written();
    }
    writing_ = false;
}

}  // namespace Tavrin
