// The document window and the program's close: the one window a document is edited in, its close
// guard, and the main window's close, which waits for saves and prints and ends Core.
#include "app/MainWindow.h"
#include "app/App.h"
#include "app/editor/DocumentPage.h"
#include "app/editor/DocumentSave.h"

#include "core/Core.h"
#include "core/store/store_internal.h"
#include "ui/ContentDialog.h"

#include <QCoreApplication>
#include <QTimer>

namespace Tavrin {

// --- the document window ---------------------------------------------------------------------------

namespace {

DocumentPage* page_of(ui::Window* window) {
    return window ? qobject_cast<DocumentPage*>(window->Content()) : nullptr;
}

// How often a command that waits for a save looks again, in milliseconds.
constexpr int kSaveWaitStep = 200;

// The program ends with its main window, whatever notice or dialog is still open over it: nothing
// runs on without a window, holding the folder and answering a later start. The event loop ends once
// the close in hand has returned.
void end_program() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

}  // namespace

ui::Action MainWindow::OpenDocumentWindow(QString recordName, QString kind, bool edit, std::string apply_record_name) {
    if (!g_core) co_return;
    const bool saving = page_of(document_window) && page_of(document_window)->save_in_flight;
    if (saving || opening_document_) {
        // The open document is being saved, or a window is being opened: the command waits until
        // that has ended (the window then closes, or shows the document again after an error) and
        // runs then.
        QTimer::singleShot(kSaveWaitStep, this, [this, recordName, kind, edit, apply_record_name] {
            OpenDocumentWindow(recordName, kind, edit, apply_record_name);
        });
        co_return;
    }
    if (document_window) {
        // One document at a time: the open one stays as it is.
        document_window->Activate();
        if (apply_record_name.empty()) co_return;
        if (DocumentPage* page = page_of(document_window)) {
            // Whether the record is a client, read within the window's bound: a refusal is told over
            // the open document, and nothing is applied from it.
            const std::optional<std::vector<json11::Json::object>> clients =
                window_rows(document_window, "SELECT name FROM clients WHERE recordName = ?", {apply_record_name});
            if (clients) page->ApplyRecordToDocument(!clients->empty(), apply_record_name);
        }
        co_return;
    }
    // What the page opens with is read off the window's thread: a store held by another program is
    // told, and no page opens with what it could not read.
    QPointer<MainWindow> self(this);
    opening_document_ = true;
    const ui::DispatcherQueue queue = ui::DispatcherQueue::GetForCurrentThread();
    co_await ui::resume_background();
    store::DocumentOpening opening;
    opening.failure = StoreFailure::other;
    if (Core* core = g_core)
        opening = store::read_document_opening(*core, ui::utf8(recordName), ui::utf8(kind), edit, apply_record_name);
    co_await ui::resume_foreground(queue);
    if (!self) co_return;
    opening_document_ = false;
    if (!g_core) co_return;
    if (opening.failure != StoreFailure::none) {
        tell_read_failure(this, opening.failure);
        co_return;
    }
    const bool apply_is_client = opening.apply_is_client;
    auto* page = new DocumentPage;
    // A window of its own, not a child of this one: its dialogs hold the document window alone, so
    // that this window's close (its title bar's button) still reaches it while one shows.
    auto* window = new ui::Window;
    window->Closed.Add(this, [this](ui::Window* sender, ui::WindowEventArgs& args) { OnDocumentWindowClosed(sender, args); });
    window->Content(page);
    place_window(window, QSize(1320, 900), this->screen());
    page->OpenDocument(std::move(opening), kind, edit);
    window->Activate();
    document_window = window;
    window->Title(QString());
    window->SetIcon(ui::qs(get_app_folder() + "tavrin.png"));
    if (!apply_record_name.empty()) page->ApplyRecordToDocument(apply_is_client, apply_record_name);
}

void MainWindow::OnDocumentWindowClosed(ui::Window* sender, ui::WindowEventArgs& args) {
    DocumentPage* page = page_of(sender);
    // A save under way ends with the window's close of its own; its dialog says so.
    if (page && page->save_in_flight) {
        args.Handled(true);
        page->SaveHoldsWindowClose();
        return;
    }
    if (!page || page->lines.empty() || discard_confirmed) {
        args.Handled(false);
        discard_confirmed = false;
        if (document_window == sender) document_window = nullptr;
        // The page, its preview and its dialogs go with the window, once the close is handled.
        sender->deleteLater();
        return;
    }
    args.Handled(true);
    AskDiscardDocument(false);
}

ui::Action MainWindow::AskDiscardDocument(bool then_close_main) {
    if (!g_core || !document_window || ui::ContentDialog::Current() || asking_discard_) co_return;
    QPointer<MainWindow> self(this);
    QPointer<ui::Window> window = document_window;
    DocumentPage* page = page_of(window.data());
    if (!page) co_return;
    // An invoice the tax authority holds is not "discarded" by closing: the page says what stays. What
    // the store knows of it is read off the UI thread, one question at a time.
    asking_discard_ = true;
    const json11::Json document(page->document);
    const std::string request_id = page->pending_request_id;
    const bool editing = page->editing;
    const ui::DispatcherQueue queue = ui::DispatcherQueue::GetForCurrentThread();
    co_await ui::resume_background();
    DocumentPage::DiscardFacts facts;
    if (Core* core = g_core) facts = DocumentPage::ReadDiscardFacts(*core, document, request_id, editing);
    co_await ui::resume_foreground(queue);
    if (!self) co_return;
    asking_discard_ = false;
    page = page_of(window.data());
    if (!window || !page || !g_core || ui::ContentDialog::Current()) co_return;
    const DocumentPage::DiscardQuestion question = page->DiscardQuestionText(facts);
    QPointer<ui::ContentDialog> dialog = new ui::ContentDialog(window.data());
    dialog->XamlRoot(window.data());
    dialog->PrimaryButtonText(question.close_button);
    dialog->CloseButtonText(ui::qs(g_core->translated("cancel", "")));
    dialog->DefaultButton(ui::ContentDialogButton::Secondary);
    dialog->Title(question.title);
    dialog->Content(question.text);
    window->Activate();
    const ui::ContentDialogResult result = co_await dialog->ShowAsyncOrNone();
    if (dialog) dialog->deleteLater();
    if (!self || !window || result != ui::ContentDialogResult::Primary) co_return;
    if (then_close_main) {
        // The document is dropped; closing this window now closes the document window unasked.
        if (DocumentPage* page = page_of(window)) page->lines.clear();
        Close();
        co_return;
    }
    discard_confirmed = true;
    window->Close();
}

ui::Action MainWindow::CloseOncePrinted() {
    // A print that does not end keeps the program from closing for this long at the most.
    constexpr int kPrintLimitMs = 10000;
    QPointer<MainWindow> self(this);
    prints_at_close_ = PrintsAtClose::waiting;
    const ui::AsyncAction limit = ui::Delay(kPrintLimitMs);
    // A print started meanwhile (the accounting upload of an invoice the background settled) is
    // waited for too, within the same limit.
    while (ui::WebView2::AnyPrinting() && !limit.IsDone()) {
        ui::AsyncAction ended;
        complete_when(ui::WebView2::AllPrintsEnded(), ended);
        complete_when(limit, ended);
        co_await ended;
        if (!self) co_return;
    }
    prints_at_close_ = PrintsAtClose::ended;
    Close();
}

void MainWindow::CloseDroppingDocument() {
    if (DocumentPage* page = page_of(document_window)) page->lines.clear();
    Close();
}

// --- closing ------------------------------------------------------------------------------------------

void MainWindow::OnClosed(ui::Window*, ui::WindowEventArgs& args) {
    // Closed once already (a termination signal after the window's close): Core is gone, the program ends.
    if (!g_core) {
        end_program();
        return;
    }
    if (document_window) {
        DocumentPage* page = page_of(document_window);
        // A save under way holds the close until nothing typed can be lost, and says so in its dialog;
        // a document dropped unasked (the desktop's logout) holds nothing: the save's work is cut short.
        const DocumentPage::SaveAtClose save =
            page && !page->lines.empty() ? page->SaveHoldsClose() : DocumentPage::SaveAtClose::none;
        if (save == DocumentPage::SaveAtClose::holds) {
            args.Handled(true);
            return;
        }
        // An edited document is not dropped without asking; the close waits for the answer. A save
        // that lets the program end has its invoice recorded: nothing is asked.
        if (save == DocumentPage::SaveAtClose::none && page && !page->lines.empty()) {
            args.Handled(true);
            AskDiscardDocument(true);
            return;
        }
    }
    // A PDF being printed (the print view's, an accounting upload's) is written whole before the
    // window closes: the close waits for the prints and comes again.
    if (prints_at_close_ == PrintsAtClose::waiting) {
        args.Handled(true);
        return;
    }
    if (prints_at_close_ == PrintsAtClose::unasked && ui::WebView2::AnyPrinting()) {
        args.Handled(true);
        CloseOncePrinted();
        return;
    }
    prints_at_close_ = PrintsAtClose::unasked;
    if (document_window) {
        QPointer<ui::Window> window = document_window;
        window->Close();
        // The page and its preview go now, before Core does.
        delete window.data();
    }
    // Background work uses Core and the database: it ends before they go. A request to a service
    // that does not answer is given up at once rather than waited out.
    set_network_cancelled(true);
    ui::ThreadPool::WaitForIdle();
    set_network_cancelled(false);
    // The uploads this run marked and did not send are left free for the next start or another
    // computer: store work, made off the window's thread; the end waits for it as for the rest.
    ui::ThreadPool::RunAsync([core = g_core] { core->cashbook_release_marks(); });
    ui::ThreadPool::WaitForIdle();
    delete g_core;
    g_core = nullptr;
    end_program();
}

}  // namespace Tavrin
