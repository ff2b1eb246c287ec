// Commands on the record of the selected tab: edit, paid or unpaid, re-save, derived documents, delete.
#include "app/MainWindow.h"

#include "app/App.h"
#include "app/OffThread.h"
#include "app/editor/DocumentPage.h"
#include "core/Core.h"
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

}  // namespace

ui::Action MainWindow::EditRecord(std::string sel) {
    if (sel.empty() || !g_core) co_return;
    // What the record is, read off the window's thread: a store held by another program is told.
    QPointer<MainWindow> self(this);
    const ui::DispatcherQueue queue = ui::DispatcherQueue::GetForCurrentThread();
    co_await ui::resume_background();
    store::FoundRecord found;
    found.failure = StoreFailure::other;
    if (Core* core = g_core) found = store::find_record(*core, sel);
    co_await ui::resume_foreground(queue);
    if (!self || !g_core) co_return;
    // A client or an item is edited in its own dialog, then its tab is written anew.
    switch (found.kind) {
    case store::RecordKind::client: ShowClientDialog(sel); break;
    case store::RecordKind::item: ShowItemDialog(sel); break;
    case store::RecordKind::document:
        OpenDocumentWindow(ui::qs(sel), ui::qs(found.document_type), true, std::string());
        break;
    case store::RecordKind::none:
        // The record is gone: nothing to open. One the store would not say is told.
        if (found.failure != StoreFailure::none) tell_read_failure(this, found.failure);
        break;
    }
}

void MainWindow::TogglePaid(std::string sel) {
    const QVariant tag = actionPaid->Tag();
    bool is_int = false;
    const int value = tag.toInt(&is_int);
    // No invoice tab has set the value to write, or no document is selected.
    if (!is_int || sel.empty()) return;
    // Refused: the list, the tab and the menu go on showing the mark that is stored.
    if (!store::mark_paid(*g_core, sel, value)) {
        tell_write_failure(this);
        return;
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
    // The menu offers the way back now; the tab follows its record, read off the UI thread.
    ShowPaidSwitch(value == 1);
    FollowDocumentTabs();
}

ui::Action MainWindow::ResaveDocument(std::string sel) {
    if (sel.empty() || !g_core) co_return;
    QPointer<MainWindow> self(this);
    // The tab the command was given on closes, wherever it stands by then.
    QPointer<ui::TabViewItem> tab = tabView->SelectedItem();
    // Read and saved off the window's thread: a store held by another program is told, nothing is
    // saved from what could not be read, and the tab stays for the command to be given again.
    // Made before it is awaited: no temporary of the call lives across the suspension.
    const ui::AsyncOperation<store::CommandWork> resaving = off_window_thread<store::CommandWork>(
        [sel](Core& core) { return store::resave_document(core, sel); }, command_unanswered());
    const store::CommandWork work = co_await resaving;
    if (!self || !g_core || tell_command_refusal(this, work)) co_return;
    // Without its row there was nothing to save.
    if (!work.found) co_return;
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
        // A kept draft is used up by the invoice issued from it.
        if (const DraftKeeping used = g_core->draft_keeping_of(sel); used.state == DraftKeeping::State::issued) {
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
    if (sel.empty()) co_return;
    QPointer<MainWindow> self(this);
    std::string name;
    bool found = false;
    for (const char* sql : {"SELECT name FROM clients WHERE recordName = ?", "SELECT name FROM items WHERE recordName = ?",
                            "SELECT number_formatted AS name FROM documents WHERE recordName = ?"}) {
        const auto rows = store::rows(*g_core, sql, {Json(sel)});
        if (rows.empty()) continue;
        name = Json(rows[0])["name"].string_value();
        found = true;
        break;
    }
    // The record is gone already (deleted meanwhile, or the tab names none): nothing to ask about.
    if (!found) co_return;

    QPointer<ui::ContentDialog> dialog = NewCommandDialog();
    dialog->Title(tr_key("delete"));
    dialog->PrimaryButtonText(tr_key("delete"));
    dialog->Content(ui::qs(g_core->translated("confirm_delete", name)));
    const ui::ContentDialogResult result = co_await dialog->ShowAsyncOrNone();
    if (dialog) dialog->deleteLater();
    if (!self || !g_core || result != ui::ContentDialogResult::Primary) co_return;

    bool deleted = false;
    {
        // The tombstone carries the deletion to the cloud; a record of any kind goes the same way.
        // Stock movements of a deleted document stay: they are the stock's history.
        store::Transaction transaction(*g_core);
        deleted = transaction.active() && store::add_tombstone(*g_core, sel);
        for (const char* sql : {"DELETE FROM clients WHERE recordName = ?", "DELETE FROM items WHERE recordName = ?",
                                "DELETE FROM documents WHERE recordName = ?",
                                "DELETE FROM document_lines WHERE documentRecordName = ?"})
            deleted = deleted && store::run(*g_core, sql, {Json(sel)});
        deleted = deleted && transaction.commit();
    }
    // Refused: the record and its tab stay.
    if (!deleted) {
        tell_write_failure(this);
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
