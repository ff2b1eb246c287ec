// Settling a report under way from the authority's own records: stored once the authority has
// processed it, dropped once it is known never to have arrived, its number kept from reuse once the
// authority holds another invoice under it. The accounting uploads still owed are kept beside it.
#include "core/nav/report_internal.h"
#include "core/nav/report_verdict.h"
#include "core/net/lease.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <mutex>

using json11::Json;

namespace nav_report {

namespace {

constexpr const char* kPendingRow = store::kPendingReportRow;
constexpr const char* kCashbookRow = store::kCashbookRow;
constexpr const char* kSettledRow = store::kSettledReportsRow;
// What became of a record a settling meant to remove.
enum class Removal {
    removed,   // gone (or a newer record stands in its place)
    moved_on,  // it changed since it was read (sent meanwhile): kept, to be settled again
    failed,    // the store could not be written
};

// Adds a stored invoice to the accounting uploads owed (inside the caller's transaction).
bool owe_cashbook_upload(const store::Transaction& inside, const std::string& record_name) {
    Core& core = inside.core();
    Json::array owed = store::setting(inside, kCashbookRow).array_items();
    for (const Json& name : owed)
        if (name.string_value() == record_name) return true;
    owed.push_back(record_name);
    return save_local_row(core, kCashbookRow, owed);
}

// Inside the caller's transaction: the stored invoice owes its accounting upload with itself.
bool owe_with_invoice(Core& core, const std::string& record_name) {
    return store::run(core, "UPDATE documents SET cashbook_owed = ? WHERE recordName = ?",
                      {Json(static_cast<int>(store::CashbookOwed::owed)), Json(record_name)});
}

// The settled reports, newest last: their request ids, how each ended (stored with its record
// name, taken, refused, or never sent nor arrived) and whether it was this installation's own. An
// entry of an earlier version has only a record name: stored, and this installation's.
constexpr std::size_t kSettledKept = 20;

Json entry_in(const Json& settled, const std::string& request_id) {
    for (const Json& entry : settled.array_items())
        if (entry["request_id"].string_value() == request_id) return entry;
    return Json();
}

// The entry of a settled report (null when not among them), or the store's refusal.
store::StoreRead<Json> settled_entry(Core& core, const std::string& request_id) {
    const store::StoreRead<Json> settled = core.setting(kSettledRow);
    if (!settled.found()) return settled;
    return store::StoreRead<Json>::read(entry_in(*settled.found(), request_id));
}

// The record name stored for a settled report, from the short list of the latest ones (inside the
// caller's transaction).
std::string settled_record(const store::Transaction& inside, const std::string& request_id) {
    return entry_in(store::setting(inside, kSettledRow), request_id)["recordName"].string_value();
}

// Inside the caller's transaction.
bool remember_settled(Core& core, const NavReportRecord& report, const NavSettled& settled, bool own) {
    store::Transaction inside(core);
    if (!inside.active()) return false;
    Json::array list = store::setting(inside, kSettledRow).array_items();
    Json::object entry{{"request_id", report.request_id},
                       {"outcome", nav_outcome_word(settled.result)},
                       {"own", own}};
    if (!settled.record_name.empty()) entry["recordName"] = settled.record_name;
    if (!settled.message.empty()) entry["message"] = settled.message;
    list.push_back(entry);
    if (list.size() > kSettledKept) list.erase(list.begin(), list.end() - kSettledKept);
    return save_local_row(core, kSettledRow, list) && inside.commit();
}

// The report was written by this installation (here, or in a copy of its data folder).
bool own_report(Core& core, const NavReportRecord& report) {
    return report.installation == installation_id(core);
}

// The record was written to this very database file. A record of an earlier version does not say:
// taken as written here, as that version took it.
bool written_to_this_store(Core& core, const NavReportRecord& report) {
    return !report.store_file || *report.store_file == store::file_identity(core);
}

// --- storing and dropping ------------------------------------------------------------------------

// A document already stored as this transaction's invoice (here, or brought by the sync from the
// installation that reported it).
std::string stored_transaction(const store::Transaction& inside, const std::string& transaction_id) {
    if (transaction_id.empty()) return "";
    const auto rows = store::rows(inside, "SELECT recordName FROM documents WHERE type = 'INVOICE' AND nav_transaction_id = ?",
                                  {Json(transaction_id)});
    return rows.empty() ? std::string() : rows.front().at("recordName").string_value();
}

// Removes the local record of this very report, on what the caller read of it, and its shared
// record. A newer record written meanwhile stays; so does this one when it moved on since it was read
// (the save sent it meanwhile): it is settled again from what it says now. With `verdict`, how the
// report ended is kept in the same transaction: the invoice in the verdict's draft, which is named
// after the report, so that every installation that keeps it keeps the same one.
Removal remove_record(Core& core, const NavReportRecord& report, const Verdict* verdict) {
    bool removed_here = false;
    bool remembered = false;
    {
        store::Transaction transaction(core);
        if (!transaction.active()) return Removal::failed;
        const std::optional<NavReportRecord> now = pending_record(transaction);
        if (now && now->request_id == report.request_id) {
            if (moved_on(*now, report)) return Removal::moved_on;
            if (verdict) {
                const NavSettled& settled = verdict->settled;
                if (settled.result == NavSettled::Result::taken && !remember_taken(core, report)) return Removal::failed;
                if (!remember_settled(core, report, settled, true)) return Removal::failed;
                if (!keep_verdict(transaction, report, *verdict)) return Removal::failed;
                remembered = true;
            }
            if (!remove_row(core, kPendingRow) || !transaction.commit()) return Removal::failed;
            removed_here = true;
        }
    }
    // The draft and the verdict reach the cloud before the shared record goes.
    if (remembered && !report.shared_tag.empty()) core.sync_start(empty_completion());
    // Left in the cloud when it cannot be reached: any installation removes it once it finds the
    // number was never reported; this one knows that at once.
    const std::string& tag = report.shared_tag;
    if (!tag.empty() && !core.nav_unshare_report(tag) && removed_here && !remembered) {
        NavSettled never_sent;
        never_sent.result = NavSettled::Result::dropped;
        store::Transaction transaction(core);
        if (transaction.active() && remember_settled(core, report, never_sent, true)) transaction.commit();
    }
    return Removal::removed;
}

}  // namespace

// Stores the reported invoice with its transaction id and, for this installation's local record,
// removes the record in the same transaction: either both happen or neither. Two threads may settle
// the same report at once (a save and the background query): only the one that still finds the
// record stores it. An invoice already stored under this transaction (by another installation that
// settled the record) is not stored a second time.
std::string store_reported(Core& core, const NavReportRecord& report, const std::string& transaction_id, bool local) {
    const std::string& request_id = report.request_id;
    Json::object document = report.document;
    document["nav_transaction_id"] = transaction_id;
    document.erase("nav_number_formatted");
    // Unread, the invoice is not stored now (it would owe no upload): settled at a later call.
    const store::StoreRead<bool> accounting_read = core.accounting_on();
    if (!accounting_read.found()) return "";
    const bool accounting = *accounting_read.found();
    store::Transaction transaction(core);
    if (!transaction.active()) return "";
    const std::optional<NavReportRecord> pending = pending_record(transaction);
    if (local && (!pending || pending->request_id != request_id)) return settled_record(transaction, request_id);
    NavSettled settled;
    settled.result = NavSettled::Result::stored;
    settled.record_name = stored_transaction(transaction, transaction_id);
    const bool stored_here = settled.record_name.empty();
    if (stored_here) {
        std::vector<Json> lines = report.lines;
        settled.record_name = core.save_document(std::move(lines), false, std::move(document));
        if (settled.record_name.empty()) return "";
        // The upload it owes travels with it, to every installation that comes to hold it.
        if (accounting && !owe_with_invoice(core, settled.record_name)) return "";
    }
    if (!use_up_draft(transaction, Json(report.document), settled.record_name, report.number)) return "";
    // Stored here, it owes its upload with itself. Stored by another installation, its copy says what
    // it owes; one an earlier version stored says nothing, and its reporter owes it here. Of all who owe
    // it, the upload's mark in the cloud lets one send it, and another take it over from a sender that
    // no longer sends.
    if (local && !stored_here && accounting && !owe_cashbook_upload(transaction, settled.record_name)) return "";
    // The page that sent it learns at its next save that its invoice is stored.
    if (!remember_settled(core, report, settled, local || own_report(core, report))) return "";
    if (local && !remove_row(core, kPendingRow)) return "";
    return transaction.commit() ? settled.record_name : std::string();
}

bool drop_report(Core& core, const NavReportRecord& report) {
    return remove_record(core, report, nullptr) == Removal::removed;
}

namespace {

NavSettled waiting_on(const NavReportRecord& report, NavSettled::Reason reason, std::string message = "") {
    NavSettled settled;
    settled.result = NavSettled::Result::waiting;
    settled.reason = reason;
    settled.message = std::move(message);
    settled.number = report.number;
    settled.request_id = report.request_id;
    return settled;
}

// Another installation's report whose verdict this one made or finishes: its invoice (which the
// shared record carries) is kept here in the verdict's draft, and the verdict goes up with it before
// the shared record goes.
Removal remove_theirs(Core& core, const NavReportRecord& report, const Verdict& verdict) {
    if (report.shared_tag.empty()) return Removal::removed;
    {
        store::Transaction transaction(core);
        if (!transaction.active()) return Removal::failed;
        // Kept already when only the removal was left.
        const store::StoreRead<std::optional<Verdict>> kept = synced_verdict(core, report);
        if (!kept.found()) return Removal::failed;
        if (!*kept.found()) {
            if (verdict.settled.result == NavSettled::Result::taken && !remember_taken(core, report)) return Removal::failed;
            if (!keep_verdict(transaction, report, verdict)) return Removal::failed;
        }
        if (!transaction.commit()) return Removal::failed;
    }
    core.sync_start(empty_completion());
    return core.nav_unshare_report(report.shared_tag) ? Removal::removed : Removal::failed;
}

// How a removal on a verdict ended, told as the settling's result: `done` once removed.
NavSettled removal_told(const NavReportRecord& report, Removal removal, const NavSettled& done) {
    switch (removal) {
    case Removal::removed:
        return done;
    case Removal::moved_on:
        return waiting_on(report, NavSettled::Reason::sending);
    case Removal::failed:
        break;
    }
    return waiting_on(report, NavSettled::Reason::unrecorded);
}

// Takes up a verdict on a report, `local` when it is this installation's own record, `report`
// carrying the shared record's tag as it stands (none when it is gone). Whoever reads the verdict
// finishes its work at once: the invoice kept in the verdict's draft (the same one draft wherever it
// is kept), the verdict passed on, and the shared record removed. Nobody waits for its maker.
NavSettled take_up_verdict(Core& core, const NavReportRecord& report, bool local, const Verdict& verdict) {
    NavSettled finished = verdict.settled;
    if (local) return removal_told(report, remove_record(core, report, &verdict), finished);
    // Another's report: only its removal was left, and it is none once done.
    finished.result = NavSettled::Result::none;
    return removal_told(report, remove_theirs(core, report, verdict), finished);
}

// The record with the shared record's tag as it stands now.
NavReportRecord with_tag(NavReportRecord report, const std::string& tag) {
    report.shared_tag = tag;
    return report;
}

// A report the authority's records decided (refused, taken, never arrived): the verdict is kept and
// its record goes. While the record cannot be removed, or it moved on since it was read, it waits.
NavSettled removed_on(Core& core, const NavReportRecord& report, bool local, const NavSettled& settled) {
    // The draft it names unread, no verdict is made: one made would name a draft apart from the one
    // that keeps the invoice, and go to every installation.
    const std::optional<Verdict> verdict = verdict_of(core, report, settled);
    if (!verdict) return waiting_on(report, NavSettled::Reason::store_unread);
    const Verdict& made = *verdict;
    const Held held = claim_verdict(core, report, made, local);
    if (held.kind == Held::Kind::theirs) return take_up_verdict(core, with_tag(report, held.tag), local, held.verdict);
    if (held.kind == Held::Kind::changed) return waiting_on(report, NavSettled::Reason::sending);
    if (held.kind == Held::Kind::unknown && !(local && judged_here_alone(core, report)))
        return waiting_on(report, NavSettled::Reason::cloud);
    // The verdict is this installation's: the record goes over what stands now (left in the cloud
    // when it cannot be reached).
    NavReportRecord claimed = report;
    if (!report.shared_tag.empty() && held.kind != Held::Kind::unknown) claimed.shared_tag = held.tag;
    const Removal removal = local ? remove_record(core, claimed, &made) : remove_theirs(core, claimed, made);
    return removal_told(report, removal, settled);
}

// Acts on what the authority's records say of a report. `local`: the record is this installation's
// local row. `can_be_absent`: no copy can still be on its way, so "not there" means it never
// arrived. A processed one is stored at once, also when another installation reported it and may be
// storing it too: both name it and its stock rows alike, so the copies are one document.
NavSettled act_on(Core& core, const NavReportRecord& report, const NavFound& found, bool local, bool can_be_absent) {
    NavSettled settled = waiting_on(report, NavSettled::Reason::processing);
    switch (found.state) {
    case NavFound::State::done:
        // Another installation may have stored it already: what the cloud holds comes in first, so
        // that it is not stored twice.
        if (core.nav_shares_reports()) core.sync_start(empty_completion());
        // Another installation may have judged this installation's record first: its verdict holds,
        // whatever the authority holds under the number since.
        if (local) {
            const Held held = verdict_elsewhere(core, report);
            if (held.kind == Held::Kind::theirs)
                return take_up_verdict(core, with_tag(report, held.tag), local, held.verdict);
            if (held.kind == Held::Kind::unknown && !judged_here_alone(core, report))
                return waiting_on(report, NavSettled::Reason::cloud);
        }
        settled.record_name = store_reported(core, report, found.transaction_id, local);
        if (settled.record_name.empty()) settled.reason = NavSettled::Reason::store;
        else settled.result = NavSettled::Result::stored;
        return settled;
    case NavFound::State::processing:
        return settled;
    case NavFound::State::contested:
        settled.reason = NavSettled::Reason::contested;
        return settled;
    case NavFound::State::aborted:
        settled.result = NavSettled::Result::refused;
        settled.message = found.message;
        return removed_on(core, report, local, settled);
    case NavFound::State::taken:
        settled.result = NavSettled::Result::taken;
        return removed_on(core, report, local, settled);
    case NavFound::State::absent:
        if (!can_be_absent) {
            settled.reason = NavSettled::Reason::sending;
            return settled;
        }
        settled.result = NavSettled::Result::dropped;
        return removed_on(core, report, local, settled);
    case NavFound::State::unread:
        settled.reason = found.gap == NavFound::Gap::pages   ? NavSettled::Reason::listing_unread
                         : found.gap == NavFound::Gap::store ? NavSettled::Reason::store_unread
                                                             : NavSettled::Reason::content_unread;
        settled.pages_read = found.pages_read;
        settled.pages_total = found.pages_total;
        return settled;
    case NavFound::State::unreachable:
        settled.reason = NavSettled::Reason::unreachable;
        return settled;
    case NavFound::State::unavailable:
        settled.reason = NavSettled::Reason::unavailable;
        return settled;
    case NavFound::State::refused:
        settled.reason = NavSettled::Reason::question_refused;
        settled.message = found.message;
        return settled;
    case NavFound::State::no_credentials:
        settled.reason = NavSettled::Reason::no_credentials;
        return settled;
    }
    return settled;
}

// What the authority holds of a report: its own transaction when the reply named it, else the
// technical user's transactions of its interval.
NavFound look_up(Core& core, const NavReportRecord& report) {
    const Core::NavSought sought = sought_of(core, report);
    if (report.phase == NavReportRecord::Phase::received) return core.nav_transaction_outcome(sought, report.transaction_id);
    return core.nav_find_submission(sought);
}

// Settles the report recorded in this installation's local row.
NavSettled settle_local(Core& core, const NavReportRecord& report) {
    const bool here = this_computer(report);
    if (here && sender_running(report)) return waiting_on(report, NavSettled::Reason::sending);
    // Never sent: its process ended before the invoice went out, and it wrote to this very store. A
    // copy of the data folder (or one restored from a backup) may hold the record as it was before
    // the sending was recorded.
    if (here && report.phase == NavReportRecord::Phase::recorded && written_to_this_store(core, report)) {
        NavSettled never_sent = waiting_on(report, NavSettled::Reason::sending);
        never_sent.result = NavSettled::Result::dropped;
        return removed_on(core, report, true, never_sent);
    }
    // A record copied from another computer is that computer's: it may still be sending and storing it.
    // Past its deadline nothing of it can be on its way, wherever it was written.
    const Lapse lapse = settled_from(core, report);
    NavSettled settled = act_on(core, report, look_up(core, report), true, lapse.passed);
    // It is the other computer's report: the user reads when it was recorded and from when this one
    // settles it.
    if (!here) {
        settled.elsewhere = true;
        settled.written = written_here(report);
        settled.deadline = lapse.until;
    }
    return settled;
}

// Removes the shared record of a report stored here, once the stored invoice is in the cloud; it is
// uploaded first when it is not there yet.
bool release_stored(Core& core, const std::string& record_name) {
    if (core.nav_release_report(record_name)) return true;
    core.sync_start(empty_completion());
    return core.nav_release_report(record_name);
}

// A shared record that carries a verdict, taken up with the reporter's own record where this
// installation is the reporter (the process that made the verdict may have ended before it kept the
// invoice or removed the record).
NavSettled finish_verdict(Core& core, const NavReportRecord& record, const Verdict& made) {
    const store::StoreRead<std::optional<NavReportRecord>> read = core.nav_pending_record();
    // Unread, whether this installation is its reporter is not known: taken up later.
    if (!read.found()) return waiting_on(record, NavSettled::Reason::store_unread);
    const std::optional<NavReportRecord>& pending = *read.found();
    const bool reporter = pending && pending->request_id == record.request_id;
    return take_up_verdict(core, with_tag(reporter ? *pending : record, record.shared_tag), reporter, made);
}

// Settles the company's shared record, whichever installation made it.
NavSettled settle_shared(Core& core) {
    NavSettled settled;
    bool reachable = false;
    const Json shared = core.nav_shared_report(reachable);
    if (!reachable) {
        settled.result = NavSettled::Result::waiting;
        settled.reason = NavSettled::Reason::cloud;
        return settled;
    }
    if (shared.is_null()) return settled;
    if (shared["unreadable"].bool_value()) {
        settled.result = NavSettled::Result::waiting;
        settled.reason = NavSettled::Reason::shared_unreadable;
        return settled;
    }
    NavReportRecord record = *NavReportRecord::read(shared["report"]);
    record.shared_tag = shared["tag"].string_value();
    const std::string& request_id = record.request_id;
    // Judged already: its maker finishes it, and the reporter follows it.
    if (const std::optional<Verdict> made = verdict_read(Json(record.stored)[kVerdictMember], record))
        return finish_verdict(core, record, *made);
    const bool ours = own_report(core, record) && this_computer(record);
    if (ours) {
        // Ours, and still recorded here: settled from the local record, which knows whether it was sent.
        const store::StoreRead<std::optional<NavReportRecord>> read = core.nav_pending_record();
        if (!read.found()) return waiting_on(record, NavSettled::Reason::store_unread);
        const std::optional<NavReportRecord>& pending = *read.found();
        if (pending && pending->request_id == request_id) return settle_local(core, *pending);
        // Ours and settled here already (stored, refused, taken, or never sent): only its removal was left.
        const store::StoreRead<Json> entry = settled_entry(core, request_id);
        if (!entry.found()) return waiting_on(record, NavSettled::Reason::store_unread);
        const Json& known = *entry.found();
        if (!known.is_null()) {
            settled = waiting_on(record, NavSettled::Reason::cloud);
            const std::string stored = known["recordName"].string_value();
            if (stored.empty() ? core.nav_unshare_report(shared["tag"].string_value()) : release_stored(core, stored))
                settled.result = NavSettled::Result::none;
            return settled;
        }
        if (sender_running(record)) return waiting_on(record, NavSettled::Reason::sending);
    }
    // Another installation's, or one this computer wrote and this data folder does not know (a copy
    // of the folder started after the original ended, a folder restored from an older backup): what it
    // sent can be on its way until its deadline has passed here too, and it is settled from the
    // authority's records; once the authority holds it processed, it is stored here at once.
    const Lapse lapse = settled_from(core, record);
    settled = act_on(core, record, look_up(core, record), false, lapse.passed);
    settled.elsewhere = !ours;
    settled.written = written_here(record);
    settled.deadline = lapse.until;
    // The other installation's invoice is here now; the record goes once it is in the cloud too.
    if (settled.result == NavSettled::Result::stored) release_stored(core, settled.record_name);
    return settled;
}

}  // namespace

// A report held back before it went, its lease run out while its sender was stopped: another
// installation may have judged it meanwhile, and that verdict is followed (its draft keeps the invoice
// here too, for the page that typed it); otherwise it is dropped. True when its local record is gone.
bool drop_held_back(Core& core, const NavReportRecord& report) {
    const Held held = verdict_elsewhere(core, report);
    if (held.kind != Held::Kind::theirs) return drop_report(core, report);
    return take_up_verdict(core, with_tag(report, held.tag), true, held.verdict).result != NavSettled::Result::waiting;
}

// True when another invoice is stored here under this document's number.
store::StoreRead<bool> number_stored(Core& core, const Json& document) {
    const auto read = store::read_rows(core,
                                       "SELECT 1 FROM documents WHERE type = 'INVOICE' AND number_formatted = ? AND "
                                       "recordName <> ?",
                                       {document["number_formatted"], Json(document["recordName"].string_value())});
    if (!read.found()) return store::StoreRead<bool>::refused(read.failure());
    return store::StoreRead<bool>::read(!read.found()->empty());
}

// How a report settled here ended, from the short list of the latest ones: none when not among them.
store::StoreRead<NavSettled> settled_outcome(Core& core, const std::string& request_id) {
    using Read = store::StoreRead<NavSettled>;
    NavSettled settled;
    const store::StoreRead<Json> read = settled_entry(core, request_id);
    if (!read.found()) return Read::refused(read.failure());
    const Json& entry = *read.found();
    if (entry.is_null()) return Read::read(settled);
    settled.result = nav_outcome_of_word(entry["outcome"].string_value());
    settled.request_id = request_id;
    settled.record_name = entry["recordName"].string_value();
    settled.message = entry["message"].string_value();
    return Read::read(settled);
}

namespace {

std::mutex hook_mutex;
std::function<void(const Json& read)> settling_read_hook;

void run_settling_read_hook(const Json& read) {
    std::function<void(const Json& read)> hook;
    {
        std::lock_guard<std::mutex> lock(hook_mutex);
        hook = settling_read_hook;
    }
    if (hook) hook(read);
}

}  // namespace

void set_settling_read_hook(std::function<void(const Json& read)> hook) {
    std::lock_guard<std::mutex> lock(hook_mutex);
    settling_read_hook = std::move(hook);
}

}  // namespace nav_report

using namespace nav_report;

store::StoreRead<std::optional<NavReportRecord>> Core::nav_pending_record() {
    using Read = store::StoreRead<std::optional<NavReportRecord>>;
    const store::StoreRead<Json> read = setting(kPendingRow);
    if (!read.found()) return Read::refused(read.failure());
    return Read::read(NavReportRecord::read(*read.found()));
}

NavSettled Core::nav_settle_report(bool shared) {
    // A settling is a round of reading: the leases it counts are kept in one write.
    lease::Round round(*this);
    const store::StoreRead<std::optional<NavReportRecord>> read = nav_pending_record();
    // Unread, no report is known to be under way or not: nothing new may go until it is read.
    if (!read.found()) {
        NavSettled unread;
        unread.result = NavSettled::Result::waiting;
        unread.reason = NavSettled::Reason::store_unread;
        return unread;
    }
    const std::optional<NavReportRecord>& pending = *read.found();
    const bool cloud = shared && nav_shares_reports();
    if (!pending) return cloud ? settle_shared(*this) : NavSettled();
    run_settling_read_hook(pending->stored);
    const NavSettled own = settle_local(*this, *pending);
    // Settled here: its shared record (or another's) is settled too, so that it blocks no one.
    if (own.result != NavSettled::Result::waiting && cloud) settle_shared(*this);
    return own;
}

bool Core::nav_release_report(const std::string& record_name) {
    if (!nav_shares_reports()) return true;
    const auto read = store::read_rows(*this, "SELECT synced FROM documents WHERE recordName = ?", {Json(record_name)});
    // Unread, it is not known to be in the cloud: kept, released at a later call.
    if (!read.found()) return false;
    const auto& rows = *read.found();
    // Not yet in the cloud: another installation must not number its next invoice before it has this one.
    if (rows.empty() || rows.front().at("synced").number_value() == 0) return false;
    bool reachable = false;
    const Json shared = nav_shared_report(reachable);
    if (!reachable) return false;
    if (shared.is_null() || shared["unreadable"].bool_value()) return true;
    // Only the record of this invoice's report goes.
    const std::string request_id = shared["report"]["request_id"].string_value();
    const store::StoreRead<Json> settled = settled_entry(*this, request_id);
    if (!settled.found()) return false;
    if ((*settled.found())["recordName"].string_value() != record_name) return true;
    return nav_unshare_report(shared["tag"].string_value());
}

NavSettled Core::nav_report_held_elsewhere() {
    NavSettled held;
    if (!nav_shares_reports()) return held;
    bool reachable = false;
    const Json shared = nav_shared_report(reachable);
    const std::optional<NavReportRecord> record =
        reachable ? NavReportRecord::read(shared["report"]) : std::optional<NavReportRecord>();
    if (!record) return held;
    // Judged already: the next settling here finishes it, whoever judged it.
    if (verdict_read(Json(record->stored)[kVerdictMember], *record)) return held;
    if (own_report(*this, *record) && this_computer(*record)) return held;
    // Read, not settled: whether it may still be on its way is the settling's to tell.
    held = waiting_on(*record, NavSettled::Reason::sending);
    held.elsewhere = true;
    held.written = written_here(*record);
    held.deadline = settled_from(*this, *record).until;
    return held;
}

store::StoreRead<std::string> Core::nav_settled_record(const std::string& request_id) {
    using Read = store::StoreRead<std::string>;
    if (request_id.empty()) return Read::read(std::string());
    const store::StoreRead<Json> entry = settled_entry(*this, request_id);
    if (!entry.found()) return Read::refused(entry.failure());
    return Read::read((*entry.found())["recordName"].string_value());
}
