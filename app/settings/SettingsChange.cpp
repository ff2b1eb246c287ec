#include "app/settings/SettingsChange.h"

#include "app/App.h"
#include "core/store/record_reads.h"
#include "ui/Threading.h"

using json11::Json;

namespace Tavrin::settings {

Change::Change(Core& core) : core_(core), hold_(core) {}

bool Change::taken() {
    // The hold not taken refuses the first read or write made under it, not the look that needs none.
    if (!refused() && !hold_.held()) failure_ = hold_.failure();
    return !refused();
}

std::optional<Json> Change::read(const std::string& key) {
    if (!taken()) return std::nullopt;
    Json value;
    failure_ = store::read_setting(core_, key, value);
    if (refused()) return std::nullopt;
    return value;
}

std::optional<bool> Change::any_row(const std::string& sql) {
    if (!taken()) return std::nullopt;
    const auto read = store::read_rows(core_, sql);
    failure_ = read.failure();
    if (const auto* rows = read.found()) return !rows->empty();
    return std::nullopt;
}

bool Change::write(const std::string& key, const Json& value, bool local) {
    if (!taken()) return false;
    const bool written =
        core_.save_record(Json::object{{"recordName", key}, {"value", value.dump()}, {"synced", local ? -1 : 0}},
                          "settings");
    // Kept now, within the bound: a commit refused is known here, not lost when the hold ends.
    if (written) failure_ = hold_.commit();
    else failure_ = core_.last_write_failure() == StoreFailure::none ? StoreFailure::other : core_.last_write_failure();
    // A change kept goes up with a pass begun now, as a client's save begins one: the other computers
    // have it as soon as they can, not at whatever later step happens to start a pass.
    if (!local && !refused())
        ui::ThreadPool::RunAsync([] {
            if (g_core) g_core->sync_start([](Json) {});
        });
    return !refused();
}

QString Change::unsaved_text() const {
    // The program's own work kept the store: the file itself may be free, and a moment later saves.
    if (hold_.own_work() && failure_ != StoreFailure::locked) return ui::qs(window_read_text(failure_, true));
    return ui::qs(write_failure_text(failure_));
}

void Change::tell_unsaved(QWidget* root) const {
    if (hold_.own_work() && failure_ != StoreFailure::locked)
        tell_window_read(root, failure_, true);
    else
        tell_write_failure(root, failure_);
}

void Change::tell_unread(QWidget* root) const {
    tell_window_read(root, failure_, hold_.own_work());
}

}  // namespace Tavrin::settings
