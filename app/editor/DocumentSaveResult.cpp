// The save's result: the saving dialog tells whether the document reached the cloud and offers to
// mark an invoice paid; closing it shows the saved document in the main window and ends the editor.
#include "app/editor/DocumentSave.h"

#include "core/Core.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"
#include "core/views/document_view.h"
#include "app/App.h"
#include "app/ReportSnapshot.h"

#include <algorithm>

using json11::Json;

namespace Tavrin {

namespace {

// The result waits this long at most for the PDF and its upload: the dialog always gets its buttons.
constexpr int kUploadLimitMs = 180000;

// The stored row went up with the pass: only then is the document in the cloud. Or the store's refusal.
store::StoreRead<bool> uploaded(Core& core, const std::string& record_name) {
    const auto read = store::read_rows(core, "SELECT synced FROM documents WHERE recordName = ?", {Json(record_name)});
    const auto* rows = read.found();
    if (!rows) return store::StoreRead<bool>::refused(read.failure());
    return store::StoreRead<bool>::read(!rows->empty() && Json(rows->front())["synced"].int_value() != 0);
}

// The invoice is still owed to the accounting service: unless a read of it says it is not, it is
// (a read the store refused proves nothing went).
bool upload_owed(Core& core, const std::string& record_name) {
    const auto read =
        store::read_rows(core, "SELECT cashbook_owed FROM documents WHERE recordName = ?", {Json(record_name)});
    const auto* rows = read.found();
    if (!rows || rows->empty()) return true;
    return store::owed_state(store::member(rows->front(), "cashbook_owed")) == store::CashbookOwed::owed;
}

// Says so when the save took another number than the page showed, and who took the shown one: an
// invoice of this installation whose report was waiting for the authority's answer and has been
// stored since, another invoice the authority holds under it (sent by other software), or otherwise
// another computer of the company.
std::string renumbered_text(Core& core, const DocumentPage::SaveContext& context) {
    const Json document(context.document);
    const std::string stored = document["number_formatted"].string_value();
    if (context.shown_number.empty() || stored == context.shown_number) return "";
    const auto holders_read = store::read_rows(core,
                                               "SELECT recordName FROM documents WHERE type = ? AND number_formatted = ? "
                                               "AND recordName <> ?",
                                               {document["type"], Json(context.shown_number), Json(context.recordName)});
    // This installation's own invoice, settled here (an entry of an earlier version is always its own).
    Json settled;
    const StoreFailure settled_failure = store::read_setting(core, store::kSettledReportsRow, settled);
    const store::StoreRead<Json::array> taken_numbers = core.nav_taken_numbers();
    // Who took it cannot be read: the renumbering is told without a holder.
    if (!holders_read.found() || settled_failure != StoreFailure::none || !taken_numbers.found())
        return own_text("A dokumentum a(z) ", "Saved as ") + stored + own_text(" számon lett elmentve, mert a(z) ", ": ") +
               context.shown_number + own_text(" számot közben egy másik számla kapta.", " was taken by another invoice meanwhile.");
    const std::vector<Json::object>& holders = *holders_read.found();
    bool settled_here = false;
    for (const auto& holder : holders)
        for (const Json& entry : settled.array_items())
            settled_here = settled_here || (entry["recordName"] == Json(holder)["recordName"] &&
                                            (entry["own"].is_null() || entry["own"].bool_value()));
    bool taken_at_authority = false;
    for (const Json& taken : *taken_numbers.found())
        taken_at_authority = taken_at_authority || (taken["type"] == document["type"] &&
                                                    taken["number_formatted"] == Json(context.shown_number));

    std::string why = own_text(" számot közben egy másik gépen kiállították.", " was issued on another computer meanwhile.");
    if (settled_here)
        why = own_text(" számot a korábban beküldött számla kapta, amelyet a NAV azóta befogadott.",
                       " went to the invoice sent earlier, which the tax authority (NAV) has accepted since.");
    else if (holders.empty() && taken_at_authority)
        why = own_text(" számon a NAV-nál már egy másik számla szerepel.",
                       " is held at the tax authority (NAV) by another invoice.");
    return own_text("A dokumentum a(z) ", "Saved as ") + stored + own_text(" számon lett elmentve, mert a(z) ", ": ") +
           context.shown_number + why;
}

// A document kept here because the cloud answered but its changes could not be taken in this pass.
std::string changes_not_in_hand_text(const Core::SyncOutcome& outcome) {
    const std::string text =
        own_text("A dokumentum el van mentve ezen a számítógépen, de még nem került fel a felhőbe: ",
                 "The document is saved on this computer but not yet in the cloud: ");
    // The pass could not read its own state: it did not run.
    if (outcome.changes == Core::ChangeDownload::Result::unread) {
        const StoreFailureWords words = store_failure_words(outcome.store_refusal);
        return text + own_text("a szinkronizálás nem indult el, mert ", "the sync did not start because ") + words.cause +
               ". " + words.remedy + own_text("; a következő szinkronizáláskor felkerül.", "; it goes up at the next sync.");
    }
    if (outcome.changes == Core::ChangeDownload::Result::not_applied)
        return text + own_text("a felhő válaszol, de a cég többi gépének onnan letöltött változásait ez a számítógép "
                               "nem tudta elmenteni (az adatbázist egy másik program tartja zárolva, vagy megtelt a "
                               "lemez). Zárja be a program többi ablakát, vagy szabadítson fel helyet a lemezen; a "
                               "következő szinkronizáláskor felkerül.",
                               "the cloud answers, but this computer could not store the changes of the company's "
                               "other computers downloaded from it (another program holds the database locked, or "
                               "the disk is full). Close the program's other windows or free space on the disk; it "
                               "goes up at the next sync.");
    const std::string& code = outcome.refusal_code;
    // Deleted elsewhere is told before this: the zone is made again by a pass within minutes.
    if (code == "ZONE_NOT_FOUND")
        return text + own_text("a felhő válaszol, de nem találja a cég tárhelyét (valószínűleg egy korábbi "
                               "állapotára állították vissza). Ez a gép néhány percen belül újra létrehozza, és "
                               "akkor a dokumentum is felkerül.",
                               "the cloud answers but does not find the company's storage (it was probably put "
                               "back to an earlier state). This computer makes it again within a few minutes, "
                               "and the document goes up then.");
    return text +
           own_text("a felhő válaszol, de nem adja ki a cég többi gépének változásait. ",
                    "the cloud answers but does not give the changes of the company's other computers. ") +
           (code == "AUTHENTICATION_REQUIRED"
                ? own_text("A felhőbe való bejelentkezés lejárt: jelentkezzen be újra (Beállítások).",
                           "The cloud sign-in has expired: sign in again (settings).")
                : own_text("A program magától újra próbálja; ha a hiba megmarad, frissítse a programot ezen a gépen.",
                           "The program tries again by itself; if the error stays, update the program on this "
                           "computer.")) +
           (code.empty() ? std::string() : "\n(" + code + ")");
}

// The pass went through with the cloud's changes in hand: every unsynced document went up with it.
bool went_through(const Core::SyncOutcome& pass) {
    return pass.changes == Core::ChangeDownload::Result::whole && pass.last_reply.is_object();
}

// The store is read only by a pool thread: a pass or a settling running meanwhile would make the window
// wait for it. The worker has handed the context over: nothing writes what is read of it here.
ui::AsyncOperation<SavedFacts> read_saved_facts(DocumentPage::SaveContextPtr context, Core::SyncOutcome pass) {
    ui::AsyncOperation<SavedFacts> result;
    ui::ThreadPool::RunAsync([result, context, pass] {
        Core* core = g_core;
        SavedFacts facts;
        facts.pass = pass;
        if (core) facts = saved_facts(*core, *context, pass);
        result.Complete(std::move(facts));
    });
    return result;
}

// The paid mark as stored (the mark is the user's: false when the store refused it), and the page
// the main window shows the saved document with.
struct PaidAndPrinted {
    bool mark_refused = false;
    std::string printed_page;
    // Why the page could not be made (its settings refused): nothing is printed, and the tab takes the
    // page once the store gives it.
    StoreFailure page_failure = StoreFailure::none;
};

ui::AsyncOperation<PaidAndPrinted> mark_and_print(std::string record_name, bool paid, Json document, Json lines) {
    ui::AsyncOperation<PaidAndPrinted> result;
    ui::ThreadPool::RunAsync([result, record_name, paid, document, lines] {
        PaidAndPrinted done;
        try {
            if (Core* core = g_core) {
                done.mark_refused = paid && !store::mark_paid(*core, record_name, 1);
                // The mark goes up with a pass of its own.
                if (paid && !done.mark_refused) {
                    ui::ThreadPool::RunAsync([] {
                        if (Core* c = g_core) c->sync_start(empty_completion());
                    });
                }
                const store::StoreRead<std::string> page = document_page(*core, 1, document, lines, "0,0");
                done.page_failure = page.failure();
                if (const std::string* html = page.found()) done.printed_page = *html;
            }
        } catch (const std::exception&) {
            done.mark_refused = paid;
        }
        result.Complete(std::move(done));
    });
    return result;
}

}  // namespace

std::optional<UnstoredInvoice> unstored_invoice(Core& core, const NavReport& report,
                                                const DocumentPage::SaveContextPtr& context) {
    const bool accepted = report.result == NavReport::Result::waiting && !report.pending.elsewhere &&
                          report.pending.reason == NavSettled::Reason::store && own_report_waits(report, context);
    if (!accepted && !context->received_unstored) return std::nullopt;
    const StoreFailure failure = core.last_write_failure();
    return UnstoredInvoice{accepted, failure == StoreFailure::none ? StoreFailure::other : failure};
}

std::string unstored_invoice_text(const std::string& number, const UnstoredInvoice& unstored) {
    const StoreFailureWords words = store_failure_words(unstored.failure);
    const std::string held =
        unstored.accepted
            ? own_text(" számú számlát a NAV befogadta: a számla ki van állítva. Ezen a gépen még nincs elmentve, mert ",
                       ": the invoice is issued. It is not yet stored on this computer, because ")
            : own_text(" számú számlát a NAV megkapta, de ezen a gépen még nincs elmentve, mert ",
                       ", but it is not yet stored on this computer, because ");
    const std::string then =
        unstored.accepted ? own_text("; a program ezután magától elmenti: futás közben ",
                                     "; the program then stores it by itself: it tries again every ")
                          : own_text("; a program ezután magától megkérdezi a NAV-ot, és ha befogadta, elmenti: "
                                     "futás közben ",
                                     "; the program then asks the authority by itself and stores it once accepted: "
                                     "it tries again every ");
    return (unstored.accepted ? own_text("A(z) ", "The tax authority (NAV) has accepted invoice ")
                              : own_text("A(z) ", "The tax authority (NAV) has received invoice ")) +
           number + held + words.cause + ". " + words.remedy + (words.where.empty() ? "" : " (" + words.where + ")") +
           then + std::to_string(MainWindow::kReportPaceMs / 1000) +
           own_text(" másodpercenként újra megpróbálja, és a következő indításkor is; úgy, ahogy a NAV-nak elküldtük. "
                    "Ne írja be újra új számlaként: kétszer kerülne a NAV-hoz.",
                    " seconds while it runs, and at the next start, as it was sent to the authority. Do not enter "
                    "it again as a new invoice: it would reach the authority twice.");
}

SavedFacts saved_facts(Core& core, const DocumentPage::SaveContext& context, const Core::SyncOutcome& pass) {
    SavedFacts facts;
    facts.pass = pass;
    try {
        facts.renumbered = renumbered_text(core, context);
        const store::StoreRead<bool> went_up = uploaded(core, context.recordName);
        facts.unread = went_up.failure();
        facts.uploaded = went_up.found() && *went_up.found();
        facts.upload_owed = context.upload_left_owed && upload_owed(core, context.recordName);
        // Changed while the save's pass had it on its way (the accounting upload marks it done when it
        // ends, however long the pass takes), the document stays unsynced after a pass that went
        // through: one more pass, now that the upload has ended, takes it up, and a reported invoice's
        // shared record goes with it, as after the save's own pass.
        if (facts.unread == StoreFailure::none && !facts.uploaded && went_through(pass)) {
            facts.pass = core.sync_start(empty_completion());
            const store::StoreRead<bool> after = uploaded(core, context.recordName);
            facts.unread = after.failure();
            facts.uploaded = after.found() && *after.found();
            if (facts.uploaded && context.account != "DEMO" && Json(context.document)["type"].string_value() == "INVOICE")
                core.nav_release_report(context.recordName);
        }
    } catch (const std::exception&) {
        facts = SavedFacts{};
        facts.pass = pass;
        facts.upload_owed = context.upload_left_owed;
    }
    return facts;
}

ui::Action complete_when(ui::AsyncAction from, ui::AsyncAction to) {
    try {
        co_await from;
    } catch (...) {
    }
    to.Complete(ui::Unit{});
}

ui::Action DocumentPage::ShowSaveResult(SaveContextPtr context, Core::SyncOutcome outcome) {
    // The PDF is printed from the page's preview: the window stays until the upload has ended.
    if (context->upload && !context->upload->IsDone()) {
        ui::AsyncAction ready;
        complete_when(*context->upload, ready);
        complete_when(ui::Delay(kUploadLimitMs), ready);
        co_await ready;
    }
    if (!g_core) co_return;
    SavedFacts facts;
    if (context->facts)
        facts = *context->facts;
    else if (!context->close_waits())
        facts = co_await read_saved_facts(context, outcome);
    Core* core = g_core;
    if (!core) co_return;
    if (context->close_waits()) {
        // The program or the window was closed meanwhile: the editor ends as after an OK, and the close goes on.
        if (DocumentPage* page = context->page) page->document = context->document;
        MarkDocumentPaid(context, false);
        co_return;
    }
    const std::string& renumbered = facts.renumbered;
    if (DocumentPage* page = context->page) {
        page->document = context->document;
        // The page and its preview show the number the document was stored with.
        if (!renumbered.empty() && page->numberTextBox)
            page->numberTextBox->Text(ui::qs(Json(page->document)["number_formatted"].string_value()));
    }
    if (context->main) {
        context->main->RefreshListOffThread();
        context->main->ShowReportNotice(context->shared_seen);
    }

    std::string text;
    if (context->account == "DEMO")
        text = core->translated("saving_successful_demo", "");
    else if (facts.uploaded)
        text = core->translated("saving_successful", "");
    else if (facts.unread != StoreFailure::none)
        text = own_text("A dokumentum el van mentve; hogy a felhőbe is felkerült-e, most nem olvasható ki: ",
                        "The document is saved; whether it also reached the cloud cannot be read now: ") +
               read_refusal_cause(facts.unread, false) + ".";
    else if (facts.pass.account_deleted)
        text = company_deleted_text(*core, CompanyDeletedStep::document_saved);
    else if (facts.pass.changes == Core::ChangeDownload::Result::refused ||
             facts.pass.changes == Core::ChangeDownload::Result::not_applied ||
             facts.pass.changes == Core::ChangeDownload::Result::unread)
        text = changes_not_in_hand_text(facts.pass);
    else if (!facts.pass.last_reply.is_object())
        // No answer at all: the cloud could not be reached; nothing is wrong with the sign-in.
        text = own_text("A dokumentum el van mentve ezen a számítógépen; a felhőbe akkor kerül fel, amikor a felhő "
                        "elérhető lesz.",
                        "The document is saved on this computer; it will be synced when the cloud can be reached.");
    else
        text = core->translated("saving_successful_offline", "");
    if (!renumbered.empty()) text = renumbered + "\n" + text;
    if (facts.upload_owed)
        text += "\n" + (facts.pass.account_deleted ? company_deleted_text(*core, CompanyDeletedStep::upload_owed)
                                                   : core->translated("saving_upload_owed", ""));
    if (context->edits_dropped)
        text += own_text("\nA számla úgy lett elmentve, ahogy a NAV-nak elküldtük; az azóta tett módosítások nem "
                         "kerültek bele.",
                         "\nThe invoice was stored as it was sent to the tax authority; the changes made since were "
                         "not kept.");

    ui::ContentDialog* dialog = context->dialog;
    if (!dialog || !dialog->isVisible()) {
        // No dialog to answer: the editor ends as after an OK.
        MarkDocumentPaid(context, false);
        co_return;
    }
    release_dialog(dialog);
    dialog->Content(ui::qs(text));
    dialog->PrimaryButtonText(ui::qs(core->translated("ok", "")));
    if (Json(context->document)["type"].string_value() == "INVOICE")
        dialog->SecondaryButtonText(ui::qs(core->translated("paid", "")));
    dialog->Closed.Add(dialog, [context](ui::ContentDialog* sender, ui::ContentDialogClosedEventArgs args) {
        sender->deleteLater();
        MarkDocumentPaid(context, args.Result() == ui::ContentDialogResult::Secondary);
    });
}

ui::Action DocumentPage::MarkDocumentPaid(SaveContextPtr context, bool paid) {
    if (!g_core) co_return;
    // Saved: nothing typed is lost when the window closes now, while the store is at work.
    if (DocumentPage* page = context->page) page->lines.clear();
    const Json document(context->document);
    const PaidAndPrinted done =
        co_await mark_and_print(context->recordName, paid, document, Json(context->lines));
    if (!g_core) co_return;

    MainWindow* main = context->main;
    // Printed under the number of the document its page was drawn from.
    if (main && done.page_failure != StoreFailure::none) tell_read_failure(main, done.page_failure);
    if (main && main->print_view && done.page_failure == StoreFailure::none)
        main->PrintInView(context->recordName, MainWindow::DocumentPdfName(document["number_formatted"].string_value()),
                          done.printed_page);
    if (DocumentPage* page = context->page) page->save_in_flight = false;
    // Only the page's own window: another document may have its own window by now.
    if (ui::Window* window = context->window) window->Close();
    if (main) {
        auto* tab = new ui::TabViewItem;
        tab->Tag(ui::qs(context->recordName));
        tab->Header(ui::qs(document["number_formatted"].string_value()));
        tab->Content(new ui::WebView2);
        main->tabView->Append(tab);
        main->tabView->SelectedItem(tab);
        main->WatchDocumentTab(tab, done.printed_page);
        main->RefreshListOffThread();
        // The document is stored; only its paid mark is not, and the user reads why.
        if (done.mark_refused)
            main->ShowMessage(ui::qs(document["number_formatted"].string_value()),
                              ui::qs(own_text("A számla el van mentve, de a kifizetett jelölést nem sikerült elmenteni. ",
                                              "The invoice is saved, but its paid mark could not be stored. ") +
                                     write_failure_text()));
    }
    // Uploads owed from earlier saves go now, after this one's own.
    if (main && context->account != "DEMO") RetryAccountingUploads(QPointer<QWidget>(main));
    if (context->close_asked) close_program_later(context);
}

void DocumentPage::HoldReport(const std::string& request_id) {
    if (!request_id.empty() && std::find(held_reports_.begin(), held_reports_.end(), request_id) == held_reports_.end())
        held_reports_.push_back(request_id);
    pending_request_id = request_id;
}

void DocumentPage::ShowKeptDraft(const KeptDraft& kept) {
    if (std::find(held_reports_.begin(), held_reports_.end(), kept.request_id) == held_reports_.end())
        held_reports_.push_back(kept.request_id);
    document["kept_draft"] = kept.draft;
}

void DocumentPage::LearnReportOutcome(const ReportSnapshot& snapshot) {
    if (!g_core || save_in_flight || pending_request_id.empty() || snapshot.page_request_id != pending_request_id) return;
    // The save's dialog saying the report waits is told the outcome in its place; with another dialog
    // open the page is busy with the user: it learns at the next turn.
    ui::ContentDialog* open = ui::ContentDialog::Current();
    ui::ContentDialog* waiting = open && open == report_dialog ? open : nullptr;
    if (open && !waiting) return;
    if (snapshot.pending && snapshot.pending->request_id == pending_request_id) return;
    const NavSettled& settled = snapshot.page_outcome;
    if (settled.result == NavSettled::Result::stored) {
        // The save finds it stored, and ends as a save does.
        if (waiting) waiting->Hide();
        StartSave();
        return;
    }
    if (settled.result == NavSettled::Result::none || settled.result == NavSettled::Result::waiting) return;
    // The number it was reported under, as the page holds it since.
    KeptDraft ended;
    ended.number = Json(document)["number_formatted"].string_value();
    ended.outcome = settled.result;
    ended.message = settled.message;
    const std::optional<KeptDraft>& kept = snapshot.page_kept;
    if (kept) ShowKeptDraft(*kept);
    // The page shows the invoice still: its next save reports it anew.
    HoldReport(std::string());
    pending_snapshot.clear();
    pending_shown_number.clear();
    const std::string kept_here =
        kept ? own_text(" A beírt adatok megmaradtak ezen az oldalon és a(z) ",
                        " What you entered is kept on this page and in draft ") +
                   kept->draft_number +
                   own_text(" piszkozatban (Piszkozatok): mentse újra itt, és a számla abból készül el, újra beküldve.",
                            " (Drafts): save it again here, and the invoice is issued from it, reported anew.")
             : own_text(" A beírt adatok megmaradtak ezen az oldalon: mentse újra, és a számla újra beküldésre kerül.",
                        " What you entered is kept on this page: save it again, and the invoice is reported anew.");
    const QString told = ui::qs(unstored_invoice_text(ended) + kept_here);
    report_dialog = nullptr;
    if (waiting) {
        waiting->Title(ui::qs(ended.number));
        waiting->Content(told);
        return;
    }
    auto* dialog = new ui::ContentDialog(window());
    dialog->XamlRoot(window());
    dialog->Title(ui::qs(ended.number));
    dialog->Content(told);
    dialog->PrimaryButtonText(tr_key("ok"));
    dialog->ShowNotice();
}

DocumentPage::DiscardFacts DocumentPage::ReadDiscardFacts(Core& core, const Json& document,
                                                         const std::string& request_id, bool editing) {
    DiscardFacts facts;
    // All read from one state of the file: once its read began, no other program can refuse the
    // reads under it. Refused, nothing is known, and the question says so.
    const store::StoreHold hold = store::hold_store(core);
    facts.unread = hold.failure;
    if (facts.unread != StoreFailure::none) return facts;
    const store::ReadScope scope(core);
    facts.unread = scope.failure();
    if (facts.unread != StoreFailure::none) return facts;
    // The page's invoice is with the authority when its report waits for the answer, or was stored
    // since (by a later save, or by the background query), or when a reported invoice is edited.
    const store::StoreRead<std::optional<NavReportRecord>> pending_read = core.nav_pending_record();
    const store::StoreRead<std::string> stored = core.nav_settled_record(request_id);
    if (!pending_read.found() || !stored.found()) {
        facts.unread = !pending_read.found() ? pending_read.failure() : stored.failure();
        return facts;
    }
    const std::optional<NavReportRecord>& pending = *pending_read.found();
    facts.waiting = !request_id.empty() && pending && pending->request_id == request_id;
    facts.stored = *stored.found();
    if (facts.stored.empty() && editing && !document["nav_transaction_id"].string_value().empty())
        facts.stored = document["recordName"].string_value();
    if (facts.waiting) facts.number = pending->number;
    // The stored number of a record ("" when none is stored), or the store's refusal.
    const auto number_of = [&core, &facts](const std::string& record_name) {
        const auto read =
            store::read_rows(core, "SELECT number_formatted FROM documents WHERE recordName = ?", {Json(record_name)});
        if (!read.found()) facts.unread = read.failure();
        const auto* rows = read.found();
        return rows && !rows->empty() ? Json(rows->front())["number_formatted"].string_value() : std::string();
    };
    if (!facts.stored.empty()) {
        const std::string number = number_of(facts.stored);
        if (!number.empty()) facts.number = number;
    }
    // The draft the page shows keeps the invoice whatever becomes of the page.
    const std::string kept = document["kept_draft"].string_value();
    if (kept.empty()) return facts;
    const store::StoreRead<DraftKeeping> keeping = core.draft_keeping_of(kept);
    if (!keeping.found()) {
        facts.unread = keeping.failure();
        return facts;
    }
    if (keeping.found()->state == DraftKeeping::State::kept) facts.kept_draft = number_of(kept);
    return facts;
}

DocumentPage::DiscardQuestion DocumentPage::DiscardQuestionText(const DiscardFacts& facts) const {
    DiscardQuestion question{tr_key("discard"), tr_key("discard_text"), tr_key("discard")};
    // Unread, the question does not say the invoice is anywhere, nor that it is nowhere.
    if (facts.unread != StoreFailure::none) {
        question.text = ui::qs(own_text("A program most nem tudja megnézni, hol tart a dokumentum: ",
                                        "The program cannot look up now where the document stands: ") +
                               read_refusal_cause(facts.unread, false) +
                               own_text(". Ha bezárja az ablakot, az oldalon azóta tett módosítások elvesznek; ami a "
                                        "NAV-hoz elment vagy el van mentve, az megmarad.",
                                        ". Closing the window drops the changes made on this page since; what went "
                                        "to the tax authority (NAV) or is stored stays."));
        return question;
    }
    if (!facts.waiting && facts.stored.empty() && !facts.kept_draft.empty()) {
        question.title = ui::qs(own_text("Piszkozatként megőrzött számla", "Invoice kept as a draft"));
        question.text = ui::qs(own_text("A számla nincs kiállítva. Amit beírt, azt a(z) ", "The invoice is not issued. Draft ") +
                               facts.kept_draft +
                               own_text(" piszkozat (Piszkozatok) őrzi az ablak bezárása után is: onnan kiállíthatja a "
                                        "számlát. Az oldalon azóta tett módosítások nem kerülnek bele.",
                                        " (Drafts) keeps what you entered after the window is closed too: the invoice "
                                        "can be issued from there. Changes made on this page since are not kept."));
        question.close_button = ui::qs(own_text("Bezárás", "Close"));
        return question;
    }
    if (!facts.waiting && facts.stored.empty()) return question;
    const std::string number = facts.number.empty() ? Json(document)["number_formatted"].string_value() : facts.number;
    const bool stored = !facts.stored.empty();
    const std::string withdraw =
        own_text(" Az ablak bezárása ezt nem vonja vissza: kiállított számlát sztornó számlával lehet érvényteleníteni.",
                 " Closing this window does not withdraw it: an issued invoice is cancelled with a storno invoice.");
    if (!stored) {
        question.title = ui::qs(own_text("Beküldött számla", "Invoice sent"));
        question.text = ui::qs(own_text("A(z) ", "Invoice ") + number +
                               own_text(" számú számlát elküldtük a NAV-nak, és a válaszára vár. Ha a NAV befogadja, a "
                                        "számla ki van állítva, és a program úgy menti el, ahogy elküldtük. Ha kiderül, "
                                        "hogy nem érkezett meg, vagy a NAV nem fogadja be, a beírt számla "
                                        "piszkozatként megmarad (Piszkozatok), és onnan újra kiállítható.",
                                        " was sent to the tax authority (NAV) and waits for its answer. If the authority "
                                        "accepts it, the invoice is issued, and the program stores it as it was sent. If "
                                        "it turns out it never arrived, or the authority does not accept it, the invoice "
                                        "you entered is kept as a draft (Drafts), from which it can be issued again.") +
                               withdraw);
    } else {
        question.title = ui::qs(own_text("Kiállított számla", "Issued invoice"));
        question.text = ui::qs(own_text("A(z) ", "The tax authority (NAV) has accepted invoice ") + number +
                               own_text(" számú számlát a NAV befogadta: a számla ki van állítva, és el van mentve; az "
                                        "oldalon azóta tett módosítások nem kerülnek bele.",
                                        ": the invoice is issued and stored; changes made on this page since are not "
                                        "kept.") +
                               withdraw);
    }
    question.close_button = ui::qs(own_text("Bezárás", "Close"));
    return question;
}

}  // namespace Tavrin
