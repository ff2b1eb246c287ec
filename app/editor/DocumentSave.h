// What the steps of a document's save hand on to each other, and the small helpers they share.
#pragma once

#include "app/MainWindow.h"
#include "app/editor/DocumentPage.h"
#include "core/Core.h"
#include "ui/ContentDialog.h"

#include <atomic>
#include <optional>

namespace Tavrin {

// What the result tells of the stored document, and the last pass that took it up.
struct SavedFacts {
    std::string renumbered;
    bool uploaded = false;
    // The save's accounting upload ended and the invoice is still owed to the service.
    bool upload_owed = false;
    Core::SyncOutcome pass;
    // The store refused the read of the stored document: whether it went to the cloud is not known.
    StoreFailure unread = StoreFailure::none;
};

struct DocumentPage::SaveContext {
    // UI thread only: the page, its own window, the main window and the saving dialog may go at any
    // time (the pointers then read null).
    QPointer<DocumentPage> page;
    QPointer<ui::Window> window;
    QPointer<MainWindow> main;
    QPointer<ui::ContentDialog> dialog;
    ui::DispatcherQueue queue;

    // Set on the UI thread before the worker starts; then the worker's alone until it posts a result.
    std::string account;
    bool is_new = false;
    // An invoice the tax authority is told of (not the DEMO account's).
    bool reported = false;
    // The save's first pass found the company deleted on another computer.
    bool company_deleted = false;
    json11::Json::object document;
    std::vector<json11::Json> lines;
    // The next number's text before the first sync pass (new documents): a number text other than
    // this one was typed by the user.
    std::string formatted_before;
    // The number the page showed when the user saved: the user is told when the save took another.
    std::string shown_number;
    // The request id of the page's earlier report whose answer never came (or of this save's own).
    std::string own_request_id;
    // The page's document and lines when its report was left without an answer; and whether the
    // page changed them since, when that report is then stored as it was sent.
    std::string reported_snapshot;
    bool edits_dropped = false;
    // The draft that keeps the page's invoice since a report of it ended unstored: the page shows it.
    std::optional<KeptDraft> kept;
    // Every report of the page's invoice the page holds: where each left the invoice is asked again
    // before the save (Core::nav_typed_invoice). And this save's own report, held back before it went.
    std::vector<std::string> held_reports;
    std::string held_back_request_id;
    // UI thread only: how far this save's own report has gone (none until it is recorded) and its
    // number, as the worker tells it; whether the save has waited long enough to say what it waits
    // for; whether the user closed the program meanwhile (it ends once nothing typed can be lost).
    std::optional<NavReportRecord::Phase> report_phase;
    std::string report_number;
    bool long_wait = false;
    bool close_asked = false;
    // Whether the user closed the document window meanwhile: it closes once the save has ended.
    bool window_close_asked = false;
    // The worker's: the company's shared record of the report as this save's own report left it (no
    // report held elsewhere once its own was stored); unset when the save did not learn it.
    std::optional<NavSettled> shared_seen;
    // The worker's: the authority took this save's invoice, and then this computer's store refused it
    // before anything told how the authority's processing ended.
    bool received_unstored = false;
    // A close asked for meanwhile, the program's or the window's: the editor ends as after an OK.
    bool close_waits() const { return close_asked || window_close_asked; }
    // The stored document's record name.
    std::string recordName;
    // Completed once the accounting upload has ended (set only when one was posted).
    std::optional<ui::AsyncAction> upload;
    // Written on the UI thread: this save's own upload did not reach the service (false when another
    // sender has it, or it was taken). A result that stopped waiting for the upload reads it meanwhile.
    std::atomic<bool> upload_left_owed{false};
    // What the result tells, read by the worker once its pass has ended with no upload posted (the
    // result then needs no other thread to read it); otherwise read once the upload has ended.
    std::optional<SavedFacts> facts;
    // One result (error or success) goes to the UI per save.
    std::atomic<bool> answered{false};
};

// A dialog without buttons cannot be closed by the user (Escape, the window's close button) until
// release_dialog gives it back its buttons; a close asked for meanwhile goes to `on_close`.
void hold_dialog_open(ui::ContentDialog* dialog, std::function<void()> on_close = {});
void release_dialog(ui::ContentDialog* dialog);
// The user's close of the program, held while the save ran, goes on (queued: never inside the event
// that let it go on).
void close_program_later(const DocumentPage::SaveContextPtr& context);
// The worker's word that its report reached a phase: the saving dialog follows it.
void tell_phase(const DocumentPage::SaveContextPtr& context, const NavReportRecord& record);
// The save's own report is the one that waits: sent by this save, or the page's earlier one.
bool own_report_waits(const NavReport& report, const DocumentPage::SaveContextPtr& context);
// Why the save's invoice is not stored, as its report ended; empty when it was stored.
std::string report_failure_text(Core& core, const NavReport& report, const DocumentPage::SaveContextPtr& context);
// The save's invoice is in the tax authority's hands, but this computer's store refused it: how far
// the authority is known to have gone with it, and why the store refused (its last failed write).
struct UnstoredInvoice {
    bool accepted = false;  // processed and accepted; otherwise received, its processing not known here
    StoreFailure failure = StoreFailure::other;
};
std::optional<UnstoredInvoice> unstored_invoice(Core& core, const NavReport& report,
                                                const DocumentPage::SaveContextPtr& context);
// What the user reads then: accepted (or received), not yet stored here, why and what frees the store,
// that it is stored by itself, and that it must not be entered again.
std::string unstored_invoice_text(const std::string& number, const UnstoredInvoice& unstored);
// Reads what the result tells, off the window's thread: whether the stored document went up with
// `pass` (one more pass takes it up when an upload changed it meanwhile) and why its number changed.
SavedFacts saved_facts(Core& core, const DocumentPage::SaveContext& context, const Core::SyncOutcome& pass);
// Completes `to` once `from` has ended, however it ended.
ui::Action complete_when(ui::AsyncAction from, ui::AsyncAction to);

}  // namespace Tavrin
