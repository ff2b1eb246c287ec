// Saving a document: the user's confirmation on the UI thread, then on a worker the first sync pass,
// numbering, the tax authority's report of an invoice, the store write and the second sync pass,
// while a dialog without buttons covers the page.
#include "app/editor/DocumentSave.h"

#include "app/App.h"
#include "app/editor/RecordForm.h"
#include "core/Core.h"
#include "core/store/bounded_reads.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

using json11::Json;

namespace Tavrin {

namespace {

std::string text_of(const char* key) {
    return g_core ? g_core->translated(key, "") : std::string();
}

// Sends one result of the save to the UI thread; later ones are dropped.
bool answer(const DocumentPage::SaveContextPtr& context, std::function<void()> step) {
    if (context->answered.exchange(true)) return false;
    context->queue.TryEnqueue(ui::DispatcherQueuePriority::Normal, std::move(step));
    return true;
}

void post_error(const DocumentPage::SaveContextPtr& context, std::string message) {
    answer(context, [context, message] { DocumentPage::ShowSaveError(context, message); });
}

// The settings the save's check reads: all of them read, or none is used.
const std::vector<std::string>& check_keys() {
    static const std::vector<std::string> keys{"currencies", "taxes", "supplier"};
    return keys;
}

// The documents a client pays from: each shows the company's bank account for the payment.
bool paid_from(const std::string& type) {
    static const std::set<std::string> types{"INVOICE", "PROFORMA"};
    return types.count(type) != 0;
}

// Why the document cannot be saved (or reported) as it stands, checked before anything is sent;
// empty when nothing is missing. `settings` were read whole (check_keys).
std::string missing_for_save(Core& core, const Json& document, const std::vector<Json>& lines, const std::string& account,
                             const store::SettingValues& settings) {
    std::vector<std::string> missing;
    const Json client = document["clientRecordName"];
    if (client.is_null()) missing.push_back(own_text("a vevő", "a client"));
    if (lines.empty()) missing.push_back(own_text("legalább egy tétel", "at least one line"));

    const std::string currency = document["currency_code"].string_value();
    const std::string home = settings.value("currencies")[0]["code"].string_value();
    double rate_value = 1.0;
    if (!currency.empty() && !home.empty() && currency != home) {
        const Json rate = document["exchange_rate"];
        const double value = rate.number_value();
        if (!rate.is_number() || !std::isfinite(value) || value <= 0)
            missing.push_back(own_text("a(z) ", "the ") + currency +
                              own_text(" árfolyama (írja be, vagy kérje le az árfolyam gombbal)",
                                       " exchange rate (enter it, or fetch it with the rate button)"));
        else
            rate_value = value;
    }

    // The sample account of a new account's transfer method, printed on a document the client pays
    // from, would send the payment nowhere. The document takes the method's account at each refresh.
    const bool archived = document["recordName"].string_value().rfind("ARCHIVE-", 0) == 0;
    if (paid_from(document["type"].string_value()) && !archived &&
        document["payment_bank"].string_value() == store::kSampleBankAccount)
        missing.push_back(own_text("a bankszámlaszám: a(z) „", "the bank account: payment method \"") +
                          document["payment_name"].string_value() +
                          own_text("” fizetési módnál még a minta számlaszám áll (",
                                   "\" still gives the sample account (") +
                          store::kSampleBankAccount +
                          own_text("). Írja be a sajátját: Beállítások, Fizetési módok; utána válassza ki újra a "
                                   "fizetési módot a dokumentumon.",
                                   "). Enter your own: settings, payments; then choose the payment method on the "
                                   "document again."));

    // Lines that came in other than through the line dialog (a drag, an order, a rate typed later) are
    // held to the same limits: no amount the invoice data cannot carry is stored.
    std::vector<std::string> too_large;
    const Json::array taxes = settings.value("taxes").array_items();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Core::LineLimit limit = Core::line_limit(lines[i], taxes, rate_value);
        if (limit != Core::LineLimit::Fits)
            too_large.push_back(std::to_string(i + 1) + own_text(". tétel: ", ". line: ") +
                                ui::utf8(record_form::limit_message(limit)));
    }
    // Lines that each fit can still add up to totals that do not.
    if (too_large.empty())
        for (const Core::TotalLimit& total : Core::totals_limit(core.tax_summary(Json(lines), taxes), rate_value))
            too_large.push_back(record_form::total_limit_text(total));

    // Only an invoice that goes to the tax authority needs the company's data and credentials.
    const bool reported = account != "DEMO" && document["type"].string_value() == "INVOICE" &&
                          document["recordName"].string_value().rfind("ARCHIVE-", 0) != 0;
    if (reported) {
        // The company's data as the document took it when it was opened: that is what is reported.
        const Json supplier = Json::object{{"identifier_number", document["supplier_identifier_number"]},
                                           {"postcode", document["supplier_postcode"]},
                                           {"city", document["supplier_city"]},
                                           {"street", document["supplier_street"]}};
        // A client who pays VAT is reported by tax number: one without is told as missing, not wrong.
        const std::string client_status = document["client_status"].string_value();
        const bool by_tax_number = client_status == "DOMESTIC" || client_status == "VENDOR" ||
                                   client_status == "COMMUNITY" || client_status == "THIRD_STATE";
        if (by_tax_number && !client.is_null() &&
            normalize_whitespace(document["client_identifier_number"].string_value()).empty())
            missing.push_back(own_text("a vevő adószáma (a partner adatainál)", "the client's tax number (in the client's data)"));
        const Json credentials = settings.value("supplier");
        if (supplier["identifier_number"].string_value().size() < 8)
            missing.push_back(own_text("a cég adószáma (Beállítások, cégadatok)",
                                       "the company's tax number (settings, company data)"));
        if (supplier["postcode"].string_value().empty() || supplier["city"].string_value().empty() ||
            supplier["street"].string_value().empty())
            missing.push_back(own_text("a cég címe: irányítószám, város, utca (Beállítások, cégadatok)",
                                       "the company's address: postcode, city, street (settings, company data)"));
        for (const char* key : nav_credential_names) {
            if (credentials[key].string_value().empty()) {
                missing.push_back(own_text("a NAV technikai felhasználó adatai: felhasználónév, jelszó, XML aláírókulcs "
                                           "és XML cserekulcs (Beállítások, NAV)",
                                           "the tax authority's credentials: user name, password, XML signing key "
                                           "and XML exchange key (settings, NAV)"));
                break;
            }
        }
    }
    if (missing.empty() && too_large.empty()) return "";
    std::string text;
    if (!missing.empty()) {
        text = own_text("A dokumentum nem menthető, mert hiányzik:", "The document cannot be saved; missing:");
        for (const std::string& item : missing) text += "\n\u2022 " + item;
    }
    if (!too_large.empty()) {
        text += (text.empty() ? "" : "\n") + own_text("A dokumentum nem menthető, mert túl nagy:",
                                                     "The document cannot be saved; too large:");
        for (const std::string& item : too_large) text += "\n\u2022 " + item;
    }
    if (reported && Json(document)["supplier_street"].string_value() != settings.value("supplier")["street"].string_value())
        text += own_text("\nA dokumentum a megnyitásakor érvényes cégadatokat használja: a beállítások módosítása után "
                         "nyissa meg újra.",
                         "\nThe document uses the company data in force when it was opened: after changing the "
                         "settings, open it again.");
    return text;
}

// The draft that keeps the page's invoice since a report of it ended unstored: the save's document
// names it, so that the invoice stored from it uses it up.
void show_kept(const DocumentPage::SaveContextPtr& context, const KeptDraft& kept) {
    context->kept = kept;
    context->document["kept_draft"] = kept.draft;
}

// The page's document and lines as one text, to tell whether they changed since a report.
std::string snapshot_of(const Json::object& document, const std::vector<Json>& lines) {
    Json::object shown = document;
    shown.erase("nav_number_formatted");
    return Json(shown).dump() + Json(lines).dump();
}

// A new document's number was fixed at the page's last refresh; what has come in since (this pass, or
// an earlier one while the page was open) may hold that number already. An invoice's number cannot be
// typed, so it always follows the store; another type's number text is kept when the user typed it.
// Unread, no number is given: the store's refusal is returned (none when numbered or kept).
StoreFailure number_new_document(Core& core, const DocumentPage::SaveContextPtr& context) {
    Json::object& document = context->document;
    const std::string type = Json(document)["type"].string_value();
    if (!context->is_new) return StoreFailure::none;
    const std::string shown = Json(document)["number_formatted"].string_value();
    if (type != "INVOICE" && shown != context->formatted_before) return StoreFailure::none;  // typed by the user
    // The text is compared too: a refresh after a pass that brought the number in moved the integer
    // on already, while the text stayed as the page showed it.
    const store::StoreRead<int> now = core.read_next_number(type);
    if (!now.found()) return now.failure();
    const store::StoreRead<std::string> formatted = core.read_next_number_formatted(type);
    if (!formatted.found()) return formatted.failure();
    if (*now.found() == Json(document)["number"].int_value() && *formatted.found() == shown) return StoreFailure::none;
    document["number"] = *now.found();
    document["number_formatted"] = *formatted.found();
    const QString title = ui::qs(*formatted.found());
    context->queue.TryEnqueue(ui::DispatcherQueuePriority::Normal, [context, title] {
        if (context->dialog) context->dialog->Title(title);
    });
    return StoreFailure::none;
}

}  // namespace

std::string moment_text(Core& core, std::time_t moment) {
    return core.formatted_date(iso_date(moment), "") + " " + format_time(local_time(moment), "%H:%M:%S");
}


ui::Action DocumentPage::OnSaveClick(QObject* sender) {
    // A page that has not finished opening holds no document to save; a save under way is not started twice.
    if (!loaded || !g_core || sender != saveButton || save_in_flight) co_return;
    save_in_flight = true;
    QPointer<DocumentPage> self(this);
    // A page whose preview could not be drawn lately holds what the controls gave before: it is
    // drawn, and taken from the controls, now.
    if (type_change_stale_)
        OnSelectorChanged(docTypesCombBox);
    else if (preview_stale_)
        RefreshDocument();
    // The settings the check needs, read within the window's bound; behind the program's own work on
    // the store, off the window's thread. One that could not be read names the store, never a missing
    // setting; nothing is saved from a document the store could not be read for.
    store::SettingValues settings;
    bool own_work = false;
    if (preview_stale_) {
        settings.failure = stale_failure_;
        own_work = stale_own_work_;
    } else {
        const store::BoundedHold hold(*g_core);
        if (hold.held())
            settings = store::read_settings(*g_core, check_keys());
        else
            settings.failure = hold.failure();
        own_work = hold.own_work();
    }
    if (own_work && !preview_stale_ && settings.failure != StoreFailure::locked) {
        settings = co_await record_form::read_settings_off_thread(check_keys());
        if (!self || !g_core) co_return;
        own_work = false;
    }
    const std::string missing = settings.failure != StoreFailure::none
                                    ? own_text("A dokumentum nincs elmentve. ", "The document is not saved. ") +
                                          window_read_text(settings.failure, own_work)
                                    : missing_for_save(*g_core, Json(document), lines, g_core->current_account, settings);
    if (!missing.empty()) {
        QPointer<ui::ContentDialog> told = new ui::ContentDialog(window());
        told->XamlRoot(window());
        told->Title(ui::qs(Json(document)["number_formatted"].string_value()));
        told->Content(ui::qs(missing));
        told->CloseButtonText(tr_key("ok"));
        co_await told->ShowAsyncOrNone();
        if (told) told->deleteLater();
        if (self) save_in_flight = false;
        co_return;
    }

    QPointer<ui::ContentDialog> confirm = new ui::ContentDialog(window());
    confirm->XamlRoot(window());
    confirm->Title(ui::qs(Json(document)["number_formatted"].string_value()));
    confirm->PrimaryButtonText(tr_key("save"));
    confirm->CloseButtonText(tr_key("cancel"));
    confirm->DefaultButton(ui::ContentDialogButton::Primary);
    confirm->Content(tr_key("save_confirm"));
    const ui::ContentDialogResult result = co_await confirm->ShowAsyncOrNone();
    if (confirm) confirm->deleteLater();
    if (!self) co_return;
    if (result != ui::ContentDialogResult::Primary || !g_core) {
        save_in_flight = false;
        co_return;
    }
    StartSave();
}

void DocumentPage::StartSave() {
    save_in_flight = true;
    const Json doc(document);
    if (doc["type"].string_value() == "TASK" && doc["number_formatted"].string_value().empty())
        document["number_formatted"] = g_core->translated("TASK", "");

    auto context = std::make_shared<SaveContext>();
    context->page = this;
    context->window = DocumentWindow();
    context->main = qobject_cast<MainWindow*>(g_main_window.data());
    context->queue = ui::DispatcherQueue::GetForCurrentThread();
    context->account = g_core->current_account;
    context->is_new = !editing;
    // The worker has a copy of its own: the page may go on rendering meanwhile.
    context->document = document;
    context->lines = lines;
    context->reported = context->account != "DEMO" && doc["type"].string_value() == "INVOICE";
    // A report of this page that went under another number than the page showed: the user is told of
    // that number when it is stored.
    context->shown_number = !pending_request_id.empty() && !pending_shown_number.empty()
                                ? pending_shown_number
                                : Json(document)["number_formatted"].string_value();
    context->own_request_id = pending_request_id;
    context->reported_snapshot = pending_snapshot;
    context->held_reports = held_reports_;
    // The worker needs nothing of the dialog: its first pass runs while the dialog is built and the
    // page is disabled under it. What it tells the window is queued behind this function, and finds
    // the dialog shown.
    ui::ThreadPool::RunAsync([context] { RunSave(context); });

    ui::ContentDialog* saving = new ui::ContentDialog(window());
    saving->XamlRoot(window());
    saving->Title(ui::qs(Json(document)["number_formatted"].string_value()));
    saving->Content(tr_key("saving"));
    saving->DefaultButton(ui::ContentDialogButton::Primary);
    // While the save's dialog shows, the page under it takes no input. The dialog does not block its
    // window: the window manager's close of the window (its title bar, Alt+F4) then reaches the window's
    // own close rule, where the platform drops it unheard for a window a modal dialog blocks.
    saving->GuardsContent(this);
    // The dialog's own close (its title bar, Alt+F4 while it has the focus) is the window's.
    QPointer<ui::Window> own_window = DocumentWindow();
    hold_dialog_open(saving, [own_window] {
        if (own_window) own_window->close();
    });
    context->dialog = saving;
    saving->ShowAsync();
    running_save_ = context;
    if (context->reported) ExplainLongReport(context);
}


void DocumentPage::RunSave(SaveContextPtr context) {
    // Whatever ends the worker early (an exception, the core gone), the dialog gets a way to close.
    struct Fallback {
        SaveContextPtr context;
        ~Fallback() { post_error(context, own_text("A dokumentum mentése nem sikerült.", "The document could not be saved.")); }
    } fallback{context};
    try {
        Core* core = g_core;
        if (!core) return;
        // A file another program holds is told now, while it is held, before anything is sent or
        // waited on statement by statement.
        if (const StoreFailure held = store::writable_now(*core); held != StoreFailure::none) {
            post_error(context, write_failure_text(held));
            return;
        }
        const std::string type = Json(context->document)["type"].string_value();
        if (context->is_new) {
            const store::StoreRead<std::string> before = core->read_next_number_formatted(type);
            if (!before.found()) {
                post_error(context, write_failure_text(before.failure()));
                return;
            }
            context->formatted_before = *before.found();
        }
        // First pass: what the other installations saved comes in before anything is written.
        Json first;
        context->company_deleted = core->sync_start([&first](Json reply) { first = std::move(reply); }).account_deleted;
        SaveDocumentAfterSync(context, first);
    } catch (const std::exception& error) {
        post_error(context, own_text("A dokumentum mentése nem sikerült.", "The document could not be saved.") +
                                std::string("\n") + error.what());
    }
}

void DocumentPage::SaveDocumentAfterSync(SaveContextPtr context, Json) {
    Core* core = g_core;
    if (!core) return;
    Json::object& document = context->document;
    std::string error;

    const bool invoice = Json(document)["type"].string_value() == "INVOICE";
    // A report left without an answer is settled first: the invoice it stores takes its number. Only
    // invoices wait on it; other documents are saved as usual.
    NavSettled earlier;
    if (context->account != "DEMO" && invoice) {
        earlier = core->nav_settle_report();
        // This page's own invoice, reported by an earlier try: once settled (here, or by the background
        // query) it is stored as it was sent, and not reported again.
        // Whatever of it cannot be read stops the save, told: nothing is reported or stored from it.
        const store::StoreRead<std::string> own_read = core->nav_settled_record(context->own_request_id);
        if (!own_read.found()) {
            post_error(context, write_failure_text(own_read.failure()));
            return;
        }
        const std::string& own = *own_read.found();
        if (!own.empty()) {
            const auto rows = store::read_rows(*core, "SELECT * FROM documents WHERE recordName = ?", {Json(own)});
            if (!rows.found()) {
                post_error(context, write_failure_text(rows.failure()));
                return;
            }
            context->recordName = own;
            context->edits_dropped = !context->reported_snapshot.empty() &&
                                     context->reported_snapshot != snapshot_of(document, context->lines);
            if (!rows.found()->empty()) document = rows.found()->front();
            StoredDocument(context);
            return;
        }
        // Settled unstored (here, or judged by another installation): its draft keeps the invoice, and
        // this save issues it from there; issued from that draft already, nothing is issued again.
        for (const std::string& request_id : context->held_reports) {
            const store::StoreRead<TypedInvoice> typed_read = core->nav_typed_invoice(request_id);
            if (!typed_read.found()) {
                post_error(context, write_failure_text(typed_read.failure()));
                return;
            }
            const TypedInvoice& typed = *typed_read.found();
            if (typed.holder == TypedInvoice::Holder::draft) show_kept(context, *typed.kept);
            if (typed.holder == TypedInvoice::Holder::stored && typed.kept) {
                post_error(context, draft_used_text(DraftKeeping{DraftKeeping::State::issued, typed.kept->outcome, typed.number}));
                return;
            }
        }
        // A draft an invoice was issued from already issues no second one.
        const std::string source = Core::draft_source(Json(document));
        const store::StoreRead<DraftKeeping> used_read =
            source.empty() ? store::StoreRead<DraftKeeping>::read(DraftKeeping()) : core->draft_keeping_of(source);
        if (!used_read.found()) {
            post_error(context, write_failure_text(used_read.failure()));
            return;
        }
        const DraftKeeping& used = *used_read.found();
        if (used.state == DraftKeeping::State::issued) {
            post_error(context, draft_used_text(used));
            return;
        }
    }

    if (context->account != "DEMO" && Json(document)["recordName"].string_value().rfind("ARCHIVE-", 0) == 0) {
        document["type"] = "ARCHIVE_INVOICE";
        document["number"] = 0;
    }
    const bool reported = context->account != "DEMO" && Json(document)["type"].string_value() == "INVOICE";
    // Still unsettled just now: the service is not asked a second time before the user is told.
    NavReport report;
    if (reported && earlier.result == NavSettled::Result::waiting) {
        report.result = NavReport::Result::waiting;
        report.pending = earlier;
    }
    // Another installation's invoice may take the number while this one is being reported: it is
    // numbered again and reported with the next (a few times at most).
    // How far this save's own report went, as the worker was told: a store that refuses once the
    // authority has the invoice leaves nothing else to tell it by.
    std::optional<NavReportRecord::Phase> phase;
    std::string sent_request;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (const StoreFailure unread = number_new_document(*core, context); unread != StoreFailure::none) {
            post_error(context, write_failure_text(unread));
            return;
        }
        if (!reported || report.result == NavReport::Result::waiting) break;
        report = core->nav_report_invoice(context->lines, document, InvoiceKeeper::page,
                                          [context, &phase, &sent_request](const NavReportRecord& record) {
                                              phase = record.phase;
                                              sent_request = record.request_id;
                                              tell_phase(context, record);
                                          });
        // Ended unstored: its draft keeps it, and the next try issues it from there.
        if (report.kept) show_kept(context, *report.kept);
        // Held back: the page holds the invoice, and its next save asks where it is.
        if (report.result == NavReport::Result::window_closed || report.result == NavReport::Result::cloud_update)
            context->held_back_request_id = report.request_id;
        const bool renumbered = report.result == NavReport::Result::renumber || report.result == NavReport::Result::taken;
        if (!renumbered || !context->is_new) break;
    }

    if (reported && report.result == NavReport::Result::stored) {
        context->recordName = report.record_name;
        // Reported from here, the shared record was this installation's: no other one's report waits.
        context->shared_seen = NavSettled();
    }
    // The page's own report waits: the page holds it, as it stands now.
    if (reported && report.result == NavReport::Result::waiting && own_report_waits(report, context)) {
        context->own_request_id = report.pending.request_id;
        context->reported_snapshot = snapshot_of(document, context->lines);
    }
    // The authority took the invoice, and then the store refused it: the page holds the report, which
    // the next query (or start) stores as it was sent, as the notice says. (A page refreshed while the
    // store is held reads it as it can: that is no edit of the user's.)
    if (reported && report.result == NavReport::Result::failed && phase == NavReportRecord::Phase::received) {
        context->received_unstored = true;
        context->own_request_id = sent_request;
    }
    if (reported) error = report_failure_text(*core, report, context);
    if (!error.empty()) {
        post_error(context, error);
        return;
    }

    if (context->recordName.empty()) context->recordName = core->save_document(context->lines, false, document);
    if (context->recordName.empty()) {
        // The store refused it: the user reads why and what frees it, as the record dialogs say.
        post_error(context, write_failure_text());
        return;
    }
    StoredDocument(context);
}

void DocumentPage::StoredDocument(SaveContextPtr context) {
    Core* core = g_core;
    if (!core) return;
    Json::object& document = context->document;
    document["recordName"] = context->recordName;
    // Its draft is used up with it: nothing is left for the page to keep.
    if (context->kept) core->nav_release_invoice(context->kept->request_id);

    // The accounting service books invoices; other documents are not sent to it. Unread whether it is
    // on, nothing goes now: an invoice that owes its upload is marked so with itself, and goes at the
    // next retry.
    const store::StoreRead<bool> accounting = core->accounting_on();
    if (context->account != "DEMO" && Json(document)["type"].string_value() == "INVOICE" && accounting.found() &&
        *accounting.found()) {
        context->upload = ui::AsyncAction();
        const ui::AsyncAction upload = *context->upload;
        if (!context->queue.TryEnqueue(ui::DispatcherQueuePriority::Normal, [context] { UploadDocumentPdf(context); }))
            upload.Complete(ui::Unit{});
    }

    // Second pass: the new rows go up. A reported invoice's shared record goes once the invoice is in
    // the cloud: only then may another installation number the next one.
    const Core::SyncOutcome second = core->sync_start(empty_completion());
    if (context->account != "DEMO" && Json(document)["type"].string_value() == "INVOICE")
        core->nav_release_report(context->recordName);
    if (!context->upload) context->facts = saved_facts(*core, *context, second);
    answer(context, [context, second] { ShowSaveResult(context, second); });
}

void DocumentPage::ShowSaveError(SaveContextPtr context, std::string message) {
    if (DocumentPage* page = context->page) {
        // The page keeps what the flow did to the document; the user may save it again.
        page->document = context->document;
        page->save_in_flight = false;
        page->HoldReport(context->own_request_id);
        if (context->kept) page->ShowKeptDraft(*context->kept);
        const std::string& held_back = context->held_back_request_id;
        if (!held_back.empty() && std::find(page->held_reports_.begin(), page->held_reports_.end(), held_back) ==
                                      page->held_reports_.end())
            page->held_reports_.push_back(held_back);
        page->pending_snapshot = context->reported_snapshot;
        page->pending_shown_number = context->own_request_id.empty() ? std::string() : context->shown_number;
        // The dialog left open tells of the report the page holds: its outcome is told in it.
        page->report_dialog = context->own_request_id.empty() ? nullptr : context->dialog.data();
        // The preview shows again the very document the page holds, with the number the flow gave it.
        if (page->numberTextBox) page->numberTextBox->Text(ui::qs(Json(page->document)["number_formatted"].string_value()));
        page->RefreshDocument();
    } else if (Core* core = g_core) {
        // No page to take the invoice back: its draft is the drafts list's.
        core->nav_release_invoice(context->own_request_id);
        if (context->kept) core->nav_release_invoice(context->kept->request_id);
        core->nav_release_invoice(context->held_back_request_id);
    }
    if (context->main) context->main->ShowReportNotice(context->shared_seen);
    ui::ContentDialog* dialog = context->dialog;
    if (!dialog) return;
    release_dialog(dialog);
    dialog->PrimaryButtonText(ui::qs(text_of("ok")));
    dialog->Content(ui::qs(message));
    // A close asked for meanwhile goes on once the user has read why nothing was stored: the page
    // still holds the document, so the close asks about it.
    dialog->Closed.Add(dialog, [context](ui::ContentDialog* sender, ui::ContentDialogClosedEventArgs) {
        sender->deleteLater();
        if (context->close_asked) close_program_later(context);
        // The window's close goes on too, and asks about the document the page still holds.
        else if (ui::Window* window = context->window; window && context->window_close_asked) window->Close();
    });
}

}  // namespace Tavrin
