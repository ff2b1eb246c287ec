// The messages the list pages post: opening records, paging, sorting and the rest; and the main
// window's own message of documents that took a new number.
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/ReportSnapshot.h"

#include "core/Core.h"
#include "core/store/bounded_reads.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"
#include "ui/Inputs.h"
#include "ui/Threading.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <memory>
#include <optional>
#include <utility>

using json11::Json;

namespace Tavrin {

namespace {

// A member of a web message as text: nullopt when it is missing or not a string.
std::optional<std::string> message_text(const Json& message, const char* key) {
    const Json& value = message[key];
    if (!value.is_string()) return std::nullopt;
    return value.string_value();
}

}  // namespace

// Each web message from a list page or a record tab comes through here. The JSON is parsed, the
// list view's "listDrawn" word is handed on, and then only two actions act. The filter action
// rewrites the selected tab, and a row selection opens a document tab or a client or item tab. The
// coroutine suspends only while a new record tab's web view starts, so every store read here is
// done before that wait.
ui::Action MainWindow::OnListMessage(ui::WebView2* sender, ui::WebMessageReceivedEventArgs args) {
    // With no core there is nothing to read or open, so the message is dropped before it is even
    // parsed.
    if (!g_core) co_return;
    std::string error;
    // When the text does not parse, json11 gives a null Json and fills error, so the object check
    // below rejects it without error being read.
    const Json message = Json::parse(ui::utf8(args.WebMessageAsJson()), error);
    // A page may post anything: a message whose members are missing or not texts is dropped.
    if (!message.is_object()) co_return;
    // An action that is absent stays nullopt, and a nullopt optional compared with a string is
    // false, so the listDrawn test below needs no separate presence check.
    const std::optional<std::string> action = message_text(message, "action");
    // The list view's word that it has drawn the page written into it.
    if (sender == listWebView && action == "listDrawn" && message["refresh"].is_number()) {
        // The refresh number arrives as a JSON double and is cast to the unsigned count that
        // OnListDrawn takes.
        OnListDrawn(static_cast<std::uint64_t>(message["refresh"].number_value()));
        co_return;
    }
    // Not const: for an inventory receipt the row's own name is replaced below by the record name
    // of its document.
    std::optional<std::string> record_name = message_text(message, "recordName");
    // Every action past listDrawn needs both texts, so a message missing either one is dropped
    // here.
    if (!action || !record_name) co_return;
    std::string type;
    // An absent or null type leaves type empty, but a type of any other kind drops the message.
    // For example, {"type": 5} is dropped, while a message with no type goes on with "".
    if (!message["type"].is_null()) {
        const std::optional<std::string> text = message_text(message, "type");
        if (!text) co_return;
        type = *text;
    }

    // The filter is applied to whichever tab is selected when the message arrives, not necessarily
    // the one that sent it.
    if (*action == "onMasterDataDocTypeFilter") {
        ui::TabViewItem* sel = tabView->SelectedItem();
        // With no tab selected, or a tab whose content is not a web view, qobject_cast leaves view
        // null and nothing is written.
        auto* view = sel ? qobject_cast<ui::WebView2*>(sel->Content()) : nullptr;
        // The record's documents of the type chosen, or, when the store does not answer within the
        // window's bound, what the tab shows stays and the user is told.
        if (view) WriteHtmlToWebView(view, type, *record_name);
        co_return;
    }
    // Every other action is ignored.
    if (*action != "onListRowSelected") co_return;

    // The tag is cleared on each row selection and is set again only for an invoice row on the
    // inventory page, so an earlier row's tag never carries over.
    actionReturn->Tag(QVariant());
    ui::NavigationViewItem* selected = navigationView->SelectedItem();
    // On the inventory page the rows are stock movements. RECEIVE opens the movement's document,
    // INVOICE only sets the tag, and any other type opens nothing.
    if (selected && ui::Name(selected) == "inventory") {
        if (type == "RECEIVE") {
            // The document of a receipt's movement: a refusal is told and opens nothing, and so does a
            // movement that is gone.
            const std::optional<std::vector<Json::object>> rows =
                window_rows(this, "SELECT documentRecordName FROM inventory WHERE recordName = ?", {Json(*record_name)});
            // Both a refused read (nullopt) and a movement that no longer exists (no rows) end
            // here, and neither opens anything.
            if (!rows || rows->empty()) co_return;
            // If documentRecordName is missing or is not a string, json11's string_value gives "",
            // and the emptiness check below stops there.
            record_name = Json(rows->front())["documentRecordName"].string_value();
        } else {
            if (type == "INVOICE") actionReturn->Tag(ui::qs(*record_name));
            co_return;
        }
    }
    // An empty name can reach here from a page's message or from a receipt's empty document link,
    // and it opens nothing.
    if (record_name->empty()) co_return;

    // Only "client" and "item" are master records. Any other type, including the empty type and a
    // receipt mapped to its document, goes to a document tab.
    const bool master = type == "client" || type == "item";
    // A document's tab follows its record: the row opens the tab of its own record.
    if (!master) {
        // ShowDocumentTab decides whether an open tab is reused, because this path does not search
        // the tabs itself.
        ShowDocumentTab(*record_name);
        co_return;
    }
    // The search starts at index 1, so the first tab is never matched. The tags compared are the
    // record names set on the tabs made below.
    for (int index = 1; index < tabView->Size(); ++index) {
        if (ui::TagText(tabView->GetAt(index)->Tag()) == *record_name) {
            // An open tab for the record is selected instead of a duplicate being made, and the
            // store is not read at all.
            tabView->SelectedItem(tabView->GetAt(index));
            co_return;
        }
    }

    // The record's tab opens only once its name is read (within the window's bound): a held file is
    // told, rather than a tab that shows nothing and offers no command.
    std::string header;
    {
        // The hold and the name read sit in their own braces, so the hold is destroyed before the
        // coroutine suspends at the co_await below and is not kept across that wait.
        const store::BoundedHold hold(*g_core);
        if (!hold.held()) {
            // own_work is passed on so the notice can tell the program's own work holding the file
            // apart from other holders.
            tell_window_read(this, hold.failure(), hold.own_work());
            co_return;
        }
        const store::StoreRead<std::string> name = master_record_name(*g_core, type, *record_name);
        // A name that is not found carries the read's failure, which is told, and no tab is made.
        if (!name.found()) {
            tell_window_read(this, name.failure(), false);
            co_return;
        }
        header = record_tab_header(*name.found());
    }

    // The coroutine resumes after the web view starts, and by then the window, the tab or the view
    // may be gone. Each QPointer turns null when its object is destroyed, which is what the check
    // below relies on.
    QPointer<MainWindow> self(this);
    // The tab is not yet in tabView, so if the wait fails nothing else holds it. It is deleted
    // below, and deleting a null pointer does nothing when the tab has already gone.
    QPointer<ui::TabViewItem> tab = new ui::TabViewItem;
    tab->Tag(ui::qs(*record_name));
    QPointer<ui::WebView2> view = new ui::WebView2(tab);
    co_await view->EnsureCoreWebView2Async();
    // The core is checked again because it can be cleared while the coroutine is suspended.
    if (!self || !tab || !view || !g_core) {
        delete tab.data();
        co_return;
    }

    tab->Header(ui::qs(header.empty() ? std::string(" ") : header));
    // The tab's own page routes back through this method, so its rows and filters work as they do
    // in the list.
    view->WebMessageReceived.Add(
        this, [this](ui::WebView2* sender, ui::WebMessageReceivedEventArgs args) { OnListMessage(sender, args); });
    // An empty page is loaded first. The record's page is written into it only when navigation
    // completes, by the handler below.
    view->NavigateToString(QString());
    QPointer<ui::WebView2> held(view);
    // The handler runs after this coroutine has finished, so it keeps its own copies of the type
    // and record name and checks the view through a QPointer.
    const std::string held_type = type;
    const std::string held_record = *record_name;
    view->NavigationCompleted.Add(this, [this, held, held_type, held_record](ui::WebView2*, ui::NavigationCompletedEventArgs) {
        // Each completed navigation of this view starts a fresh read, and the per-view counter in
        // WriteHtmlToWebView drops any older answers.
        if (held) WriteHtmlToWebView(held, held_type, held_record);
    });

    tab->Content(view);
    tabView->Append(tab);
    tabView->SelectedItem(tab);
    // Called directly once the tab is appended and selected, so the window reacts to the new tab
    // right away.
    OnTabSelectionChanged();
}

namespace {

// The view's newest read of its record page: a read that comes back after a later one was asked is
// not written over it.
constexpr const char* kRecordPageRead = "recordPageRead";

}  // namespace

// The record's page is read on a pool thread and handed back through the captured dispatcher queue
// to TakeRecordPage. A counter kept as a property on the view marks each request, and only the
// newest request's answer is written, so a slow read cannot overwrite a later one.
void MainWindow::WriteHtmlToWebView(ui::WebView2* view, std::string type, std::string record_name) {
    if (!g_core || !view) return;
    // Read off the window's thread, as a list is: a tab drawing its record is no command to refuse
    // because the program's own work (a save's sync pass) holds the store longer than the window
    // waits. The program's own list members are left to the list.
    const qulonglong asked = view->property(kRecordPageRead).toULongLong() + 1;
    view->setProperty(kRecordPageRead, asked);
    // The queue is the calling thread's own, which is the window's thread, so the answer is
    // handled there.
    const ui::DispatcherQueue queue = ui::DispatcherQueue::GetForCurrentThread();
    const QPointer<MainWindow> window(this);
    const QPointer<ui::WebView2> target(view);
    // The account is captured so that a read which starts after the user has switched companies
    // does nothing.
    const std::string account = g_core->current_account;
    // type and record_name were taken by value and are captured by value, because the lambda
    // outlives this call.
    ui::ThreadPool::RunAsync([queue, window, target, asked, type, record_name, account] {
        auto page = std::make_shared<std::string>();
        // page and failure are shared between the worker, which fills them, and the callback given
        // to back, which reads them.
        auto failure = std::make_shared<StoreFailure>(StoreFailure::none);
        ui::PostOnce back(queue, [window, target, asked, page, failure] {
            // The window and the view are checked again on the window's thread, because either may
            // be destroyed while the read runs.
            if (window && target) window->TakeRecordPage(target, asked, *page, *failure);
        });
        Core* core = g_core;
        // On this early return the page stays empty and the failure stays none. When the callback
        // runs with these values, TakeRecordPage writes nothing and tells nothing.
        if (!core || core->current_account != account) return;
        const store::StoreHold hold = store::hold_store(*core);
        *failure = hold.failure;
        // The store hold must succeed before the read scope is opened, and a failure in either
        // step is what the window tells.
        if (*failure != StoreFailure::none) return;
        const store::ReadScope read(*core);
        *failure = read.failure();
        if (*failure != StoreFailure::none) return;
        ListPage made = core->list_page_of(0, false, type, Json::object{}, std::string(), record_name);
        *failure = made.failure;
        // The HTML is taken only when the page was made without failure, so a failed read never
        // leaves a partial page.
        if (*failure == StoreFailure::none) *page = std::move(made.html);
    });
}

void MainWindow::TakeRecordPage(ui::WebView2* view, qulonglong asked, const std::string& html, StoreFailure failure) {
    // A later read of the same view answers for it.
    if (!g_core || view->property(kRecordPageRead).toULongLong() != asked) return;
    // What the view shows stays, and the user is told why.
    if (failure != StoreFailure::none) {
        // The view keeps what it showed before, and the user is told why no new page came.
        tell_read_failure(this, failure);
        return;
    }
    // An empty page, such as one from a read that stopped early, leaves the view unchanged.
    if (!html.empty()) view->ExecuteScriptAsync(ui::qs(page_write_script(html)));
}

void MainWindow::ShowRenumberedDocuments() {
    // One dialog at a time: with another open, the list waits for the next time.
    if (!g_core || ui::ContentDialog::Current() || untold_renumbered_.empty()) return;
    // The member is emptied before the dialog is shown, so a later call cannot show the same
    // entries twice.
    const Json renumbered = std::exchange(untold_renumbered_, {});
    // Documents made here apart from those the cloud held: the words say which computer made what.
    std::string made_here;
    std::string from_cloud;
    // Each entry goes to one of two lists, picked by from_cloud, and a missing from_cloud reads as
    // false and goes to made_here. For example, an entry with old "12" and new "13" adds a line
    // with a bullet, the translated type, then "12 → 13".
    for (const Json& entry : renumbered.array_items())
        (entry["from_cloud"].bool_value() ? from_cloud : made_here) +=
            "\n\u2022 " + g_core->translated(entry["type"].string_value(), "") + " " + entry["old"].string_value() +
            " \u2192 " + entry["new"].string_value();
    std::string text;
    if (!made_here.empty())
        text = own_text("Egy másik gépen ugyanilyen típusú és számú dokumentum készült, ezért az ezen a gépen "
                        "készült dokumentum a következő szabad számot kapta:",
                        "A document of the same type and number was made on another computer, so the one made "
                        "on this computer took the next free number:") +
               made_here;
    // The blank line goes between paragraphs only when the first paragraph is present, so a notice
    // with cloud entries alone starts with its own text.
    if (!from_cloud.empty())
        text += std::string(text.empty() ? "" : "\n\n") +
                own_text("A felhőben már egy másik gép dokumentuma áll ezen a számon (a felhő elvesztette vagy egy "
                         "másik gépen törölték a korábbit, miközben ezen a gépen módosították). Ez a gép megtartotta "
                         "a sajátját, és a következő szabad számmal újra feltöltötte:",
                         "In the cloud another computer's document now stands under this number (the cloud lost the "
                         "earlier one, or it was deleted on another computer while changed on this one). This computer "
                         "kept its copy and sent it up again under the next free number:") +
                from_cloud;
    ShowMessage(ui::qs(own_text("Új dokumentumszám", "New document number")), ui::qs(text));
}

namespace {

// How a report ended, for the invoice it reported.
std::string report_ending_text(const KeptDraft& ended) {
    const std::string& number = ended.number;
    // Outcomes not named here fall through to the "never reached" wording after the switch.
    switch (ended.outcome) {
    case NavSettled::Result::refused:
        return own_text("A NAV visszautasította a(z) ", "The tax authority (NAV) refused invoice ") + number +
               own_text(" számú számlát (", " (") + nav_error_text(ended.message) +
               own_text("), ezért az nincs sem beküldve, sem elmentve.", "), so it is neither reported nor stored.");
    case NavSettled::Result::taken:
        return own_text("A NAV-nál a(z) ", "The tax authority (NAV) holds another invoice under number ") + number +
               own_text(" sorszámon már egy másik számla szerepel, ezért ez a számla nincs sem beküldve, sem elmentve.",
                        ", so this invoice is neither reported nor stored.");
    case NavSettled::Result::unknown:
        return own_text("A(z) ", "Invoice ") + number +
               own_text(" számú számla bejelentése lezárult, de hogy hogyan, azt a program ezen változata nem tudja "
                        "megmondani (egy újabb változat zárta le). Nézze meg a számlák listájában.",
                        "'s report was settled, but how it ended cannot be told by this version of the program (a "
                        "newer version settled it). Look for it in the list of invoices.");
    default:
        break;
    }
    return own_text("A(z) ", "Invoice ") + number +
           own_text(" számú számla nem érkezett meg a NAV-hoz, ezért nincs sem beküldve, sem elmentve.",
                    " never reached the tax authority (NAV), so it is neither reported nor stored.");
}

}  // namespace

// Only an invoice typed on another computer gets the lead-in, which keeps the notice from reading
// as if this computer's own invoice under the same number were lost.
std::string unstored_invoice_text(const KeptDraft& ended) {
    if (ended.typed_here) return report_ending_text(ended);
    // This computer may have stored an invoice of its own under the number since: the notice must not
    // read as if that one were lost.
    return own_text("Egy másik gép számlájáról: a(z) ", "About another computer's invoice: number ") + ended.number +
           own_text(" számot a cég egy másik gépén kapta egy számla, nem az, amelyet ez a gép esetleg ugyanezzel a "
                    "számmal kiállított. ",
                    " was given to an invoice on another computer of the company, not to one this computer may have "
                    "issued under the same number. ") +
           report_ending_text(ended);
}

std::string draft_used_text(const DraftKeeping& used) {
    // The English begins with "Invoice" where the Hungarian carries a longer lead-in, because the
    // two languages place the number differently.
    return own_text("Ebből a piszkozatból már kiállították a(z) ", "Invoice ") + used.number +
           own_text(" számú számlát, ezért újabb számla nem készül belőle. Ha mégis kell egy, készítsen róla másolatot.",
                    " was issued from this draft already, so no other invoice is made of it. Should you need one, "
                    "make a copy of it.");
}

namespace {

// Where a kept invoice is now, told to whoever typed it and, without asking to issue it twice, to the
// other installations' users.
std::string kept_draft_text(const KeptDraft& entry) {
    // The cases are taken in this order: an issued invoice is told first, whichever computer typed
    // it, then a draft typed here, then one typed elsewhere.
    if (!entry.issued_as.empty())
        return own_text(" Amit beírt, azt a(z) ", " What you entered was kept in draft ") + entry.draft_number +
               own_text(" piszkozat őrizte, és abból azóta kiállították a(z) ", ", and invoice ") + entry.issued_as +
               own_text(" számú számlát (Számlák): vele nincs több teendő.",
                        " has been issued from it since (Invoices): nothing is left to do with it.");
    if (entry.typed_here)
        return own_text(" Amit beírt (vevő, tételek, dátumok, megjegyzések), az megmaradt a(z) ",
                        " What you entered (client, lines, dates, notes) is kept in draft ") +
               entry.draft_number +
               own_text(" piszkozatban (Piszkozatok): nyissa meg, és a Műveletek menü „Számla készítése” parancsával "
                        "kiállíthatja a számlát.",
                        " (Drafts): open it, and issue the invoice with \"Create Invoice\" in the commands menu.");
    // The computer it was typed on issues it from that draft when its page is saved again.
    return own_text(" A számlát a cég egy másik gépén írták be; az adatai (vevő, tételek, dátumok, megjegyzések) "
                    "megmaradtak a(z) ",
                    " The invoice was entered on another computer of the company; its data (client, lines, dates, "
                    "notes) is kept in draft ") +
           entry.draft_number +
           own_text(" piszkozatban (Piszkozatok). Ha azon a gépen újra mentik, a számla abból készül el, és a "
                    "piszkozat sorában megjelenik a száma. Amíg ott nem áll számlaszám, innen is kiállíthatja a "
                    "Műveletek menü „Számla készítése” parancsával; egy piszkozatból csak egy számla készül.",
                    " (Drafts). Saved again on that computer, the invoice is issued from it, and the draft's row "
                    "shows its number. While the row shows no invoice number, you can issue it from here with "
                    "\"Create Invoice\" in the commands menu; a draft gives one invoice only.");
}

}  // namespace

// Each kept invoice gives one paragraph, made of how its report ended followed by where its draft
// is now. The paragraphs are split by blank lines, and an empty list gives "".
std::string kept_drafts_text(const std::vector<KeptDraft>& kept) {
    std::string text;
    for (const KeptDraft& entry : kept)
        text += (text.empty() ? "" : "\n\n") + unstored_invoice_text(entry) + kept_draft_text(entry);
    return text;
}

void MainWindow::ShowKeptDrafts() {
    // One dialog at a time: with another open, the drafts wait for the next time.
    if (!g_core || ui::ContentDialog::Current() || untold_drafts_.empty()) return;
    // The drafts are taken out of the member before the dialog opens, so they are told only once.
    const std::string text = kept_drafts_text(std::exchange(untold_drafts_, {}));
    ShowMessage(ui::qs(own_text("Piszkozatként megőrzött számla", "Invoice kept as a draft")), ui::qs(text));
    // The drafts are documents like any: the list shows them (made off the UI thread, as this follows
    // background work), and the next pass takes them up.
    RefreshListOffThread();
    // The list is refreshed first, so the kept drafts appear in it, and then a sync pass is
    // started.
    StartWork(Work::sync);
}

void MainWindow::ShowReportNotice(std::optional<NavSettled> shared_seen) {
    // A notice passed in replaces the one kept. A call with nullopt keeps the last value seen
    // rather than clearing it.
    if (shared_seen) shared_seen_ = std::move(shared_seen);
    ReadReportSnapshot(false);
}

namespace {

std::string own_report_notice(Core& core, const NavReportRecord& pending) {
    // The pace is printed in whole seconds, by integer division. A pace of 15000 ms would read as
    // 15, and one of 1500 ms as 1.
    return own_text("A(z) ", "Invoice ") + pending.number + own_text(" számú számla ", " has been waiting for the tax authority's (NAV) answer since ") +
           moment_text(core, pending.written) +
           own_text(" óta a NAV válaszára vár: még nem dőlt el, hogy befogadta-e. Amíg ez ki nem derül, új számla nem "
                    "küldhető be; a program futás közben ",
                    ": whether it was accepted is not known yet. Until it is, no new invoice can be reported; while "
                    "it runs, the program asks the authority again by itself every ") +
           std::to_string(MainWindow::kReportPaceMs / 1000) +
           own_text(" másodpercenként magától újra megkérdezi a NAV-ot.", " seconds.");
}

// Another installation's report: which invoice, since when, and until when this one waits for it at the latest.
std::string elsewhere_report_notice(Core& core, const NavSettled& held) {
    // The two languages split the sentence at different points, so some parts pass "" for one
    // language. That keeps the time and the deadline in each language's own word order.
    std::string text = own_text("A cég egy másik gépe ", "Another computer of the company has been reporting invoice ") +
                       held.number + own_text(" számú számlát küldött be a NAV-nak, és ", " to the tax authority (NAV)");
    // Since when, where that computer's clock can be told on this one's.
    if (held.written > 0)
        text += own_text("", " since ") + moment_text(core, held.written) + own_text(" óta", "");
    text += own_text(" a NAV válaszára vár. Amíg ez ki nem derül, ezen a gépen sem küldhető be új számla "
                     "(más dokumentumok menthetők)",
                     " and waits for its answer. Until it is known, no new invoice can be reported from this "
                     "computer either (other documents can be saved)");
    // The deadline is told only when it is later than the start. With written 0 and any positive
    // deadline, the since-clause is skipped but the deadline is still shown.
    if (held.deadline > held.written)
        text += own_text("; legkésőbb ", "; from ") + moment_text(core, held.deadline) +
                own_text(" után ez a gép maga dönti el a NAV nyilvántartásából, mi lett vele.",
                         " at the latest, this computer settles it from the authority's records.");
    else
        text += ".";
    return text;
}

}  // namespace

// The report state is gathered into one snapshot. A failed store read returns early with unread
// set and the rest left at their defaults, and on that path no notices are taken. The account
// "DEMO" skips the read of this computer's pending report.
ReportSnapshot read_report_snapshot(Core& core, const ReportSnapshotRequest& request) {
    ReportSnapshot snapshot;
    snapshot.account = request.account;
    const bool demo = request.account == "DEMO";
    if (!demo) {
        const store::StoreRead<std::optional<NavReportRecord>> pending = core.nav_pending_record();
        if (!pending.found()) {
            snapshot.unread = pending.failure();
            return snapshot;
        }
        snapshot.pending = *pending.found();
    }
    // The other computer's report is read afresh only when the request asks for it and the account
    // is not DEMO. Otherwise the value the caller already knew is reused.
    snapshot.elsewhere = request.read_shared && !demo ? core.nav_report_held_elsewhere() : request.elsewhere_known;
    // A shared report counts only while it is still waiting and belongs to another installation.
    const bool held_elsewhere = snapshot.elsewhere.result == NavSettled::Result::waiting && snapshot.elsewhere.elsewhere;
    // This computer's own pending report is told in preference to another computer's, so at most
    // one notice is made.
    if (snapshot.pending)
        snapshot.notice = own_report_notice(core, *snapshot.pending);
    else if (held_elsewhere)
        snapshot.notice = elsewhere_report_notice(core, snapshot.elsewhere);
    snapshot.page_request_id = request.page_request_id;
    // The page's outcome is read by its request id before the kept draft, which can still fail and
    // end the snapshot early.
    snapshot.page_outcome = core.nav_settled_outcome(request.page_request_id);
    const store::StoreRead<std::optional<KeptDraft>> page_kept = core.nav_kept_draft(request.page_request_id);
    if (!page_kept.found()) {
        snapshot.unread = page_kept.failure();
        return snapshot;
    }
    snapshot.page_kept = *page_kept.found();
    // Notices are collected only when the request asks, and only after every read above has
    // succeeded.
    if (request.take_notices) {
        snapshot.kept_drafts = core.take_kept_drafts();
        snapshot.renumbered = core.take_renumbered_documents();
        snapshot.set_aside = core.take_set_aside_records();
        snapshot.sync_notices = core.take_sync_notices();
    }
    return snapshot;
}

void MainWindow::ShowSetAsideRecords() {
    // One dialog at a time: with another open, the records wait for the next time.
    if (!g_core || ui::ContentDialog::Current() || untold_set_aside_.empty()) return;
    // Only the number of entries is told, so the entries themselves are not looked at.
    const Json set_aside = std::exchange(untold_set_aside_, {});
    const std::string text =
        own_text("A felhőből letöltött változások közül ", "Of the changes downloaded from the cloud, ") +
        std::to_string(set_aside.array_items().size()) +
        own_text(" bejegyzést ez a gép nem tud beolvasni (talán a program egy újabb változata vagy egy másik program "
                 "írta), ezért kimaradt; a többi változás rendben megérkezett. A kimaradt bejegyzések a felhőben és az "
                 "őket író gépen megmaradnak, de ez a gép magától nem tölti le őket újra, a program frissítése után "
                 "sem. Ha ezen a gépen is szüksége van rájuk, frissítse itt a programot, majd azon a gépen, ahol "
                 "készültek, mentse el őket újra.",
                 " record(s) cannot be read on this computer (perhaps a newer version of the program or another "
                 "program wrote them) and were left out; the other changes arrived. The records left out stay in the "
                 "cloud and on the computer that wrote them, but this computer does not download them again by "
                 "itself, not even after an update. If you need them here too, update the program on this computer, "
                 "then save them again on the computer where they were made.");
    ShowMessage(ui::qs(own_text("Kimaradt bejegyzések", "Records left out")), ui::qs(text));
}

namespace {

// The sync notices are turned into paragraphs separated by blank lines. Counts are told first,
// then documents by number, then rows by label, then settings by caption. A notice with nothing
// set gives "".
std::string sync_notices_text(const Core::SyncNotices& notices) {
    std::string text;
    // The separator goes before every paragraph except the first, so the text never starts with
    // blank lines.
    auto add = [&text](const std::string& paragraph) { text += (text.empty() ? "" : "\n\n") + paragraph; };
    if (notices.zone_made_anew)
        add(own_text("A cég felhőbeli példányát törölték vagy újra létrehozták: ennek a gépnek a dokumentumai, "
                     "ügyfelei, termékei és beállításai újra felkerültek a felhőbe, semmi sem veszett el.",
                     "The company's copy in the cloud was deleted or made anew: this computer's documents, clients, "
                     "items and settings went up to it again, and nothing was lost."));
    // Told while the company is open: its file is the open one.
    if (notices.account_deleted) add(company_deleted_text(*g_core, CompanyDeletedStep::told));
    // Rows counted, each with what became of them.
    struct Counted {
        int count;
        const char* hungarian;
        const char* english;
    };
    const Counted counted[] = {
        {notices.removed,
         " bejegyzést (dokumentum, ügyfél vagy termék) egy másik gépen töröltek, ezért ezen a gépen is "
         "törlődött.",
         " record(s) (documents, clients or items) were deleted on another computer, so they were "
         "deleted on this computer too."},
        {notices.resent,
         " bejegyzés (dokumentum, ügyfél vagy termék) hiányzott a felhőből, bár senki sem törölte (a "
         "cég felhőbeli példányát újra létrehozták vagy egy régebbi mentésből állították vissza): ez a "
         "gép újra feltöltötte őket, semmi sem veszett el. Ha közülük valamit egy másik gépen "
         "korábban töröltek, törölje újra.",
         " record(s) (documents, clients or items) were missing from the cloud although nobody deleted "
         "them (the company's copy in the cloud was made anew or restored from an older backup): this "
         "computer sent them up again, and nothing was lost. If one of them was deleted on another "
         "computer earlier, delete it again."},
        {notices.kept_edited,
         " bejegyzést (dokumentum, ügyfél, termék vagy készletmozgás) egy másik gépen töröltek, de ezen a "
         "gépen a törlés után módosították (vagy a törlés idejét ez a gép nem ismeri): ez a gép "
         "megtartotta és újra feltöltötte. Ha a törlés a módosított bejegyzésnek is szólt, törölje újra.",
         " record(s) (documents, clients, items or stock movements) were deleted on another computer but "
         "changed on this computer after the deletion (or the deletion's time is not known): this computer "
         "kept them and sent them up again. If the deletion was meant for "
         "the changed record too, delete it again."},
        {notices.deleted_again,
         " bejegyzést (dokumentum, ügyfél vagy termék), amelyet ezen a gépen töröltek, a felhő visszahozott "
         "(a cég felhőbeli példányát egy régebbi mentésből állították vissza): ez a gép újra törölte őket.",
         " record(s) (documents, clients or items) deleted on this computer were brought back by the cloud "
         "(the company's copy in the cloud was restored from an older backup): this computer deleted them "
         "again."},
        {notices.returned_rows,
         " ügyfelet vagy terméket, amelyet ezen a gépen töröltek, a felhő visszahozott (a cég felhőbeli "
         "példányát egy régebbi mentésből állították vissza vagy újra létrehozták), de más tartalommal, mint "
         "amit ez a gép törölt, ezért megtartotta; ha nincs rájuk szükség, törölje újra.",
         " client(s) or item(s) deleted on this computer were brought back by the cloud (the company's "
         "copy in the cloud was restored from an older backup or made anew), but not as this computer "
         "deleted them, so it kept them; if they are not needed, delete them again."},
    };
    // A count of zero or less adds nothing. A removed count of 3 adds "3" followed by the removed
    // wording.
    for (const Counted& rows : counted)
        if (rows.count > 0) add(std::to_string(rows.count) + own_text(rows.hungarian, rows.english));
    // The day count comes from kDeletionsRememberedDays, so the text follows that constant.
    if (notices.older_deletions_forgotten)
        add(own_text("Az ezen a gépen több mint ", "This computer no longer keeps track of the deletions made on it more than ") +
            std::to_string(kDeletionsRememberedDays) +
            own_text(" napja végzett törléseket ez a gép már nem tartja számon: ha a felhő ezek közül is visszahozott "
                     "valamit, az megmaradt; ha nincs rá szükség, törölje újra.",
                     " days ago: if the cloud brought any of those back too, they stayed; if they are not needed, "
                     "delete them again."));
    // Documents named, each with what became of it: the words before its number and after it.
    struct Named {
        // The field holds a reference to a vector inside notices, and notices outlives these
        // arrays because both last only for this call.
        const std::vector<std::string>& numbers;
        const char* hungarian_before;
        const char* english_before;
        const char* hungarian_after;
        const char* english_after;
    };
    const Named named[] = {
        {notices.overtaken, "A(z) ", "Document ",
         " számú dokumentum nem törlődött, mert egy másik gépen közben módosították.",
         " was not deleted, because it was changed on another computer meanwhile."},
        {notices.returned, "A(z) ", "Document ",
         " számú dokumentumot ezen a gépen törölték, de visszakerült: a felhőben egy olyan példánya állt "
         "(a cég felhőbeli példányát újra létrehozták vagy egy régebbi mentésből állították vissza), "
         "amelyről ez a gép nem tudhatta, hogy a törlés neki szólt. Ha nincs rá szükség, törölje újra.",
         " was deleted on this computer but is back: the cloud held a copy of it (the company's copy in the "
         "cloud was made anew or restored from an older backup) that this computer could not tell the "
         "deletion was meant for. If it is not needed, delete it again."},
        {notices.kept_unconfirmed, "Lehet, hogy a(z) ", "Document ",
         " számú dokumentumot egy másik gépen törölték: ez a gép nem tudta meg, hogy a feltöltése "
         "megérkezett-e a felhőbe, és közben egy másik gép törölte a felhőben a számán álló "
         "dokumentumot. Ez a gép megtartotta és újra feltöltötte; ha a törlés neki szólt, törölje újra.",
         " may have been deleted on another computer: this computer never learnt whether its upload had "
         "reached the cloud, and meanwhile another computer deleted the document that stood under its "
         "number there. This computer kept it and sent it up again; if the deletion was meant for it, "
         "delete it again."},
    };
    // Each number gets its own paragraph, so three overtaken documents give three paragraphs.
    for (const Named& documents : named)
        for (const std::string& number : documents.numbers)
            add(own_text(documents.hungarian_before, documents.english_before) + number +
                own_text(documents.hungarian_after, documents.english_after));
    // Rows of any kind named (a document by its number, a client or item by its name), each with what
    // became of it and of the change made to it.
    const Named rows_named[] = {
        {notices.removed_with_edit, "„", "“",
         "” bejegyzést ezen a gépen módosították, de egy másik gépen később törölték: a bejegyzés törlődött, "
         "és vele az itt tett módosítás is.",
         "” was changed on this computer, but another computer deleted it later: it was deleted, and the "
         "change made here went with it."},
        {notices.edited_after_deletion, "„", "“",
         "” bejegyzést ezen a gépen törölték, de egy másik gépen a törlés után módosították: a módosítás "
         "megmaradt, a bejegyzés újra itt van. Ha nincs rá szükség, törölje újra.",
         "” was deleted on this computer, but another computer changed it after the deletion: the change "
         "stands and the record is back. If it is not needed, delete it again."},
        {notices.gave_way, "„", "“",
         "” bejegyzést ezen a gépen és egy másik gépen is módosították: a másik gép későbbi módosítása "
         "érvényes, az itt tett módosítás nem maradt meg.",
         "” was changed on this computer and on another computer: the other computer's later change "
         "stands, and the change made here was not kept."},
    };
    // The labels are wrapped in quotation marks whose opening and closing signs differ by
    // language.
    for (const Named& rows : rows_named)
        for (const std::string& label : rows.numbers)
            add(own_text(rows.hungarian_before, rows.english_before) + label +
                own_text(rows.hungarian_after, rows.english_after));
    // A settings row by the name its settings card shows.
    for (const std::string& key : notices.settings_gave_way) {
        // When the key has no translation, or there is no core, the raw key is shown instead of an
        // empty name.
        const std::string caption = g_core ? g_core->translated(key, "") : std::string();
        add(own_text("A beállítások „", "The settings “") + (caption.empty() ? key : caption) +
            own_text("” részét ezen a gépen és egy másik gépen is módosították: a másik gép későbbi módosítása "
                     "érvényes, az itt tett módosítás nem maradt meg.",
                     "” were changed on this computer and on another computer: the other computer's later change "
                     "stands, and the change made here was not kept."));
    }
    return text;
}

}  // namespace

void MainWindow::ShowSyncNotices() {
    // One dialog at a time: with another open, the notices wait for the next time.
    if (!g_core || ui::ContentDialog::Current()) return;
    // Unlike the other notices, there is no emptiness check before taking. The member is cleared
    // in every case, and an empty result opens no dialog.
    const Core::SyncNotices notices = std::exchange(untold_sync_, {});
    const std::string text = sync_notices_text(notices);
    if (text.empty()) return;
    ShowMessage(ui::qs(own_text("Változások a felhőben", "Changes in the cloud")), ui::qs(text));
}

void MainWindow::ShowMessage(const QString& title, const QString& text) {
    // The dialog is made with the window as its parent and opened through ShowNotice. Callers
    // check ContentDialog::Current first so that only one dialog is up at a time.
    auto* message = new ui::ContentDialog(this);
    message->XamlRoot(this);
    message->GuardsContent(Content());
    message->Title(title);
    message->PrimaryButtonText(tr_key("ok"));
    message->DefaultButton(ui::ContentDialogButton::Primary);
    message->Content(text);
    message->ShowNotice();
}

namespace {

// A field the user types letters into: a dialog opened over it would take what is typed next.
bool takes_typing(const QWidget* widget) {
    // A read-only text field takes no typing. Any spin box counts, with no read-only check.
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

}  // namespace

// When a field in this window has focus and takes typing, notices go to the bar, so that a dialog
// does not take the user's next keystrokes.
MainWindow::NoticeWay MainWindow::NoticeWayNow() const {
    const QWidget* focus = QApplication::focusWidget();
    // Focus in another window, or no focus at all, gives the dialog.
    if (focus && focus->window() == this && takes_typing(focus)) return NoticeWay::bar;
    return NoticeWay::dialog;
}

void MainWindow::ShowNoticeBar(const QString& title, const QString& text, BarNotice lasts) {
    // The flag is set on every call, so a bar shown any other way clears any earlier until-read
    // state.
    notice_bar_until_read_ = lasts == BarNotice::until_read;
    noticeBar->Title(title);
    noticeBar->Message(text);
    noticeBar->IsOpen(true);
}

}  // namespace Tavrin
