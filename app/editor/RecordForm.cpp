// The record dialogs' reads and writes, made on a pool thread.
#include "app/editor/RecordForm.h"

#include "ui/Threading.h"

namespace Tavrin::record_form {

ui::AsyncOperation<store::RecordChoices> read_choices(std::string table, std::string record_name) {
    ui::AsyncOperation<store::RecordChoices> read;
    // The program waits for its work items before the store closes, so the read never outlives it.
    ui::ThreadPool::RunAsync([read, table, record_name] {
        store::RecordChoices choices;
        // Marked failed up front, so a missing core is reported as a failure rather than as empty
        // choices.
        choices.failure = StoreFailure::other;
        if (Core* core = g_core) choices = store::read_record_choices(*core, table, record_name);
        read.Complete(std::move(choices));
    });
    return read;
}

ui::AsyncOperation<store::SettingValues> read_settings_off_thread(std::vector<std::string> keys) {
    ui::AsyncOperation<store::SettingValues> read;
    ui::ThreadPool::RunAsync([read, keys] {
        store::SettingValues settings;
        settings.failure = StoreFailure::other;
        if (Core* core = g_core) settings = store::read_settings(*core, keys);
        read.Complete(std::move(settings));
    });
    return read;
}

QString saving_text() {
    return own_caption("Mentés folyamatban...", "Saving...");
}

ui::Action write_off_thread(QPointer<QWidget> form, std::function<std::string()> write,
                            std::function<void(std::string, StoreFailure)> done) {
    // The window thread's queue is taken before leaving it, so resume_foreground can return there.
    const ui::DispatcherQueue queue = ui::DispatcherQueue::GetForCurrentThread();
    co_await ui::resume_background();
    std::string saved;
    StoreFailure failure = StoreFailure::other;
    if (Core* core = g_core) {
        // The hold is kept for the whole write, and its failure refuses the write before `write`
        // runs.
        const store::StoreHold hold = store::hold_store(*core);
        failure = hold.failure;
        if (failure == StoreFailure::none) {
            saved = write();
            // The store's reason is read right after `write`, so `done` gets the outcome of this
            // write.
            failure = core->last_write_failure();
        }
    }
    co_await ui::resume_foreground(queue);
    // `done` runs on the window's thread and is skipped once the form has been destroyed.
    if (form) done(saved, failure);
}

}  // namespace Tavrin::record_form
