// Commands on the record of the selected tab: edit, paid or unpaid, re-save, derived documents, delete.
#include "app/MainWindow.h"

#include "app/App.h"
#include "app/OffThread.h"
#include "app/editor/DocumentPage.h"
#include "core/Core.h"
#include "core/store/bounded_reads.h"
#include "core/store/command_work.h"
#include "core/store/document_follow.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <chrono>
#include <memory>
#include <thread>

using json11::Json;

namespace Tavrin {

namespace {

// The short wait before the deleted record's tab closes, spent on a pool thread.
ui::AsyncAction pause_100ms() {
    ui::AsyncAction done;
    ui::ThreadPool::RunAsync([done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done.Complete(ui::Unit{});
    });
    return done;
}

// What the record `sel` is, read off the window's thread.
ui::AsyncOperation<store::StoreRead<store::FoundRecord>> read_found_record(std::string sel) {
    ui::AsyncOperation<store::StoreRead<store::FoundRecord>> result;
    ui::ThreadPool::RunAsync([result, sel] {
        Core* core = g_core;
        result.Complete(core ? store::find_record(*core, sel)
                             : store::StoreRead<store::FoundRecord>::refused(StoreFailure::other));
    });
    return result;
}

// Why the store refused the write just made (other where it did not say).
StoreFailure write_refusal(Core& core) {
    const StoreFailure failure = core.last_write_failure();
    return failure == StoreFailure::none ? StoreFailure::other : failure;
}

// Deletes the record `sel` of any kind, off the window's thread: none when it is gone from the store,
// else why the store refused. The tombstone carries the deletion to the cloud. Stock movements of a
// deleted document stay: they are the stock's history.
StoreFailure delete_stored_record(const std::string& sel) {
    Core* core = g_core;
    if (!core) return StoreFailure::other;
    const store::StoreHold hold = store::hold_store(*core);
    if (hold.failure != StoreFailure::none) return hold.failure;
    store::Transaction transaction(*core);
    bool deleted = transaction.active() && store::add_tombstone(*core, sel);
    for (const char* sql : {"DELETE FROM clients WHERE recordName = ?", "DELETE FROM items WHERE recordName = ?",
                            "DELETE FROM documents WHERE recordName = ?",
                            "DELETE FROM document_lines WHERE documentRecordName = ?"})
        deleted = deleted && store::run(*core, sql, {Json(sel)});
    deleted = deleted && transaction.commit();
    return deleted ? StoreFailure::none : write_refusal(*core);
}

// Marks the document `sel` paid (1) or unpaid (0), off the window's thread: none when stored, else
// why the store refused.
StoreFailure mark_stored_paid(Core& core, const std::string& sel, int value) {
    const store::StoreHold hold = store::hold_store(core);
    if (hold.failure != StoreFailure::none) return hold.failure;
    return store::mark_paid(core, sel, value) ? StoreFailure::none : write_refusal(core);
}

}  // namespace

ui::Action MainWindow::EditRecord(std::string sel) {
    if (sel.empty() || !g_core) co_return;
    // What the record is: a store held by another program is told.
    QPointer<MainWindow> self(this);
    const auto read = co_await read_found_record(sel);
    if (!self || !g_core) co_return;
    const store::FoundRecord* found = read.found();
    // One the store would not say is told.
    if (!found) {
        tell_read_failure(this, read.failure());
        co_return;
    }
    // A client or an item is edited in its own dialog, then its tab is written anew.
    switch (found->kind) {
    case store::RecordKind::client: ShowClientDialog(sel); break;
    case store::RecordKind::item: ShowItemDialog(sel); break;
    case store::RecordKind::document:
        OpenDocumentWindow(ui::qs(sel), ui::qs(found->document_type), true, std::string());
        break;
    case store::RecordKind::none:
        // The record is gone: nothing to open.
        break;
    }
}

ui::Action MainWindow::TogglePaid(std::string sel) {
    const QVariant tag = actionPaid->Tag();
    bool is_int = false;
    const int value = tag.toInt(&is_int);
    // No invoice tab has set the value to write, or no document is selected.
    if (!is_int || sel.empty()) co_return;
    QPointer<MainWindow> self(this);
    // Written off the window's thread; made before it is awaited, so that no temporary of the call
    // lives across the suspension.
    const ui::AsyncOperation<StoreFailure> marking = off_window_thread<StoreFailure>(
        [sel, value](Core& core) { return mark_stored_paid(core, sel, value); }, StoreFailure::other);
    const StoreFailure failure = co_await marking;
    if (!self || !g_core) co_return;
    // Refused: the list, the tab and the menu go on showing the mark that is stored.
    if (failure != StoreFailure::none) {
        tell_write_failure(this, failure);
        co_return;
    }
    // The tab's row holds the mark now: a read of it begun before the write no longer counts, so the
    // menu never goes back to offer the mark just written.
    for (DocumentTab& entry : document_tabs_) {
        if (!entry.tab || !entry.shown || ui::TagText(entry.tab->Tag()) != sel) continue;
        store::ShownDocument marked = *entry.shown;
        marked.document["paid"] = value;
        entry.shown = std::make_shared<const store::ShownDocument>(std::move(marked));
    }
    RefreshList(std::string());
    // The menu offers the way back now, on the tab it was given on; the tab follows its record, read
    // off the UI thread.
    const QPointer<ui::TabViewItem> selected = tabView->SelectedItem();
    if (selected && ui::TagText(selected->Tag()) == sel) ShowPaidSwitch(value == 1);
    FollowDocumentTabs();
}

ui::Action MainWindow::ResaveDocument(std::string sel) {
    if (sel.empty() || !g_core) co_return;
    QPointer<MainWindow> self(this);
    // The tab the command was given on closes, wherever it stands by then.
    QPointer<ui::TabViewItem> tab = tabView->SelectedItem();
    // Read and saved off the window's thread: a store held by another program is told, nothing is
    // saved from what could not be read, and the tab stays for the command to be given again. Made
    // before it is awaited: no temporary of the call lives across the suspension.
    const ui::AsyncOperation<store::StoreRead<store::Resave>> resaving = off_window_thread<store::StoreRead<store::Resave>>(
        [sel](Core& core) { return store::resave_document(core, sel); },
        store::StoreRead<store::Resave>::refused(StoreFailure::other));
    const store::StoreRead<store::Resave> resaved = co_await resaving;
    if (!self || !g_core) co_return;
    const store::Resave* done = resaved.found();
    if (!done) {
        tell_command_refused(this, tr_key("save"), resaved.failure());
        co_return;
    }
    if (done->write_failure != StoreFailure::none) {
        tell_write_failure(this, done->write_failure);
        co_return;
    }
    // Without its row there was nothing to save.
    if (!done->found) co_return;
    RefreshList(std::string());
    const int index = tab ? tabView->IndexOf(tab) : -1;
    if (index > 0) tabView->RemoveAt(index);
}

void MainWindow::DeriveDocument(QObject* sender, std::string sel) {
    if (sel.empty()) return;
    if (sender == actionNewForRecord) {
        OpenDocumentWindow(QString(), QString(), false, sel);
        return;
    }
    QString kind;
    if (sender == actionInvoice) {
        // A kept draft is used up by the invoice issued from it: read within the window's bound, and a
        // refusal told rather than taken for a draft not used.
        DraftKeeping used;
        {
            const store::BoundedHold hold(*g_core);
            if (!hold.held()) {
                tell_window_read(this, hold.failure(), hold.own_work());
                return;
            }
            const store::StoreRead<DraftKeeping> keeping = g_core->draft_keeping_of(sel);
            if (!keeping.found()) {
                tell_window_read(this, keeping.failure(), false);
                return;
            }
            used = *keeping.found();
        }
        if (used.state == DraftKeeping::State::issued) {
            ShowMessage(tr_key("create_invoice"), ui::qs(draft_used_text(used)));
            return;
        }
        kind = "INVOICE";
    }
    else if (sender == actionPurchaseReceive)
        kind = "PURCHASE_RECEIVE";
    else if (sender == actionStorno)
        kind = "STORNO";
    // Copy: an empty kind keeps the type; the window drops the recordName, so a new document is saved.
    OpenDocumentWindow(ui::qs(sel), kind, false, std::string());
}

ui::Action MainWindow::DeleteRecord(std::string sel) {
    if (sel.empty() || !g_core) co_return;
    QPointer<MainWindow> self(this);
    const auto read = co_await read_found_record(sel);
    if (!self || !g_core) co_return;
    const store::FoundRecord* found = read.found();
    // Not read: nothing is asked or deleted, and Törlés is there to give again.
    if (!found) {
        tell_command_refused(this, tr_key("delete"), read.failure());
        co_return;
    }
    // The record is gone already (deleted meanwhile, or the tab names none): nothing to ask about.
    if (found->kind == store::RecordKind::none) co_return;

    QPointer<ui::ContentDialog> dialog = NewCommandDialog();
    dialog->Title(tr_key("delete"));
    dialog->PrimaryButtonText(tr_key("delete"));
    dialog->Content(ui::qs(g_core->translated("confirm_delete", found->name)));
    const ui::ContentDialogResult result = co_await dialog->ShowAsyncOrNone();
    if (dialog) dialog->deleteLater();
    if (!self || !g_core || result != ui::ContentDialogResult::Primary) co_return;

    // Written off the window's thread.
    const ui::DispatcherQueue queue = ui::DispatcherQueue::GetForCurrentThread();
    co_await ui::resume_background();
    const StoreFailure failure = delete_stored_record(sel);
    co_await ui::resume_foreground(queue);
    if (!self || !g_core) co_return;
    // Refused: the record and its tab stay.
    if (failure != StoreFailure::none) {
        tell_write_failure(this, failure);
        co_return;
    }
    RefreshList(std::string());

    co_await pause_100ms();
    if (!self || !g_core) co_return;
    // The deleted record's tab closes, wherever it now stands.
    for (int i = tabView->Size() - 1; i >= 1; --i)
        if (ui::TagText(tabView->GetAt(i)->Tag()) == sel) tabView->RemoveAt(i);
    if (document_window)
        if (auto* page = qobject_cast<DocumentPage*>(document_window->Content())) page->SearchRecords();
}

}  // namespace Tavrin
