// What the listing of one report has learnt, kept between calls: in the local settings row, with the
// transactions its pages gave in a table of their own, and which interval the next call lists.
#include "core/Core.h"
#include "core/nav/transactions_internal.h"
#include "core/store/store_internal.h"
#include "core/store/record_reads.h"

#include <algorithm>

using json11::Json;
using namespace nav_transactions;

namespace {

// Stored as a two-number array, or as null when there is no interval; interval_of turns anything
// but an array of exactly two back into none.
Json interval_json(const std::optional<Interval>& interval) {
    if (!interval) return Json();
    return Json::array{static_cast<double>(interval->from), static_cast<double>(interval->to)};
}

std::optional<Interval> interval_of(const Json& kept) {
    if (kept.array_items().size() != 2) return std::nullopt;
    return Interval{static_cast<std::time_t>(kept[0].number_value()), static_cast<std::time_t>(kept[1].number_value())};
}

// The seen transaction ids are not part of this object: keep_learnt writes them to the
// nav_listing_seen table, and the object's key tells learnt_of whether those rows belong to this
// listing.
Json learnt_json(const std::string& key, const Learnt& learnt) {
    Json::object open;
    for (const auto& [id, by_our_user] : learnt.open) open[id] = by_our_user;
    return Json::object{{"key", key},
                        {"done_id", learnt.done_id},
                        {"aborted_id", learnt.aborted_id},
                        {"aborted_message", learnt.aborted_message},
                        {"duplicate", learnt.duplicate},
                        {"taken", learnt.taken},
                        {"unread_done", learnt.unread_done},
                        {"open", open},
                        {"covered", interval_json(learnt.covered)},
                        {"listed", interval_json(learnt.listed)},
                        {"page_size", learnt.page_size},
                        {"next_page", learnt.next_page},
                        {"pages", learnt.pages},
                        {"whole", learnt.whole}};
}

// How many transactions the store holds as seen by the listing of `key`, or the store's refusal.
store::StoreRead<long> seen_count(Core& core, const std::string& key) {
    const auto read =
        store::read_rows(core, "SELECT COUNT(*) AS seen FROM nav_listing_seen WHERE listing = ?", {Json(key)});
    const auto* rows = read.found();
    if (!rows) return store::StoreRead<long>::refused(read.failure());
    // No row counts as zero seen.
    return store::StoreRead<long>::read(rows->empty() ? 0 : static_cast<long>(rows->front().at("seen").number_value()));
}

// Ids already in the table plus those noted since the last successful keep_learnt, so each id is
// counted once.
long seen_total(const Learnt& learnt) {
    return learnt.seen_kept + static_cast<long>(learnt.seen_new.size());
}

// Lists `interval` from its first page.
void list_anew(Learnt& learnt, const Interval& interval) {
    // Setting seen_cleared makes the next keep_learnt delete this listing's table rows before
    // writing, so ids from the previous interval no longer count.
    learnt.listed = interval;
    learnt.seen_kept = 0;
    learnt.seen_new.clear();
    learnt.seen_cleared = true;
    learnt.page_size = 0;
    learnt.next_page = 1;
    learnt.pages = 0;
    learnt.whole = false;
}

}  // namespace

namespace nav_transactions {

StoreFailure note_seen(Core& core, const std::string& key, Learnt& learnt, const std::string& transaction_id) {
    // An id noted earlier in this session is not noted again.
    if (learnt.seen_new.count(transaction_id)) return StoreFailure::none;
    // While seen_cleared is false the table still holds ids already counted in seen_kept. For
    // example, with seen_kept 5 and the id already in the table, nothing is added and seen_total
    // stays 5.
    if (!learnt.seen_cleared) {
        // Unread, the count of what was seen would be wrong: nothing is noted.
        const auto seen = store::read_rows(core, "SELECT 1 FROM nav_listing_seen WHERE listing = ? AND transactionId = ?",
                                           {Json(key), Json(transaction_id)});
        if (!seen.found()) return seen.failure();
        if (!seen.found()->empty()) return StoreFailure::none;
    }
    learnt.seen_new.insert(transaction_id);
    return StoreFailure::none;
}

// Writes everything in one store transaction: the table rows first, then the settings member, then
// the commit. The in-memory counts change only after the commit succeeds, so after a failure
// seen_new still holds the ids for a later try.
bool keep_learnt(Core& core, const std::string& key, Learnt& learnt) {
    store::Transaction transaction(core);
    if (!transaction.active()) return false;
    if (learnt.seen_cleared && !store::run(core, "DELETE FROM nav_listing_seen WHERE listing = ?", {Json(key)}))
        return false;
    // Rows of any other listing are removed, so the table holds the ids of one listing only.
    if (!store::run(core, "DELETE FROM nav_listing_seen WHERE listing <> ?", {Json(key)})) return false;
    for (const std::string& transaction_id : learnt.seen_new)
        if (!store::run(core, "INSERT OR IGNORE INTO nav_listing_seen (listing, transactionId) VALUES (?, ?)",
                        {Json(key), Json(transaction_id)}))
            return false;
    if (!core.save_local_member(kListingMember, learnt_json(key, learnt)) || !transaction.commit()) return false;
    learnt.seen_kept = seen_total(learnt);
    learnt.seen_new.clear();
    learnt.seen_cleared = false;
    return true;
}

// A kept object for another key gives a fresh Learnt with no listed interval, so plan_listing then
// starts the interval needed from its first page.
store::StoreRead<Learnt> learnt_of(Core& core, const Json& kept, const std::string& key) {
    Learnt learnt;
    // Nothing seen yet, whatever the table holds from a listing begun before.
    learnt.seen_cleared = kept["key"].string_value() != key;
    if (learnt.seen_cleared) return store::StoreRead<Learnt>::read(std::move(learnt));
    learnt.done_id = kept["done_id"].string_value();
    learnt.aborted_id = kept["aborted_id"].string_value();
    learnt.aborted_message = kept["aborted_message"].string_value();
    learnt.duplicate = kept["duplicate"].bool_value();
    learnt.taken = kept["taken"].bool_value();
    learnt.unread_done = kept["unread_done"].bool_value();
    for (const auto& [id, by_our_user] : kept["open"].object_items()) learnt.open[id] = by_our_user.bool_value();
    learnt.covered = interval_of(kept["covered"]);
    learnt.listed = interval_of(kept["listed"]);
    // seen_kept comes from the table itself, not from the settings object.
    const store::StoreRead<long> seen_kept = seen_count(core, key);
    if (!seen_kept.found()) return store::StoreRead<Learnt>::refused(seen_kept.failure());
    learnt.seen_kept = *seen_kept.found();
    // Ids under "seen" are checked against the table, which needs seen_kept and seen_cleared set
    // first; a store refusal stops the whole read.
    for (const Json& id : kept["seen"].array_items())
        if (const StoreFailure failure = note_seen(core, key, learnt, id.string_value()); failure != StoreFailure::none)
            return store::StoreRead<Learnt>::refused(failure);
    // Clamped so that a missing or negative value gives page_size 0, next_page 1 and pages 0.
    learnt.page_size = std::max(0, kept["page_size"].int_value());
    learnt.next_page = std::max(1, kept["next_page"].int_value());
    learnt.pages = std::max(0, kept["pages"].int_value());
    learnt.whole = kept["whole"].bool_value();
    return store::StoreRead<Learnt>::read(std::move(learnt));
}

// The smallest interval containing both, without checking for a gap between them: covered [10,20]
// and listed [40,50] give [10,50].
Interval joined(const std::optional<Interval>& covered, const Interval& listed) {
    if (!covered) return listed;
    return Interval{std::min(covered->from, listed.from), std::max(covered->to, listed.to)};
}

void plan_listing(Learnt& learnt, const Interval& needed) {
    if (!learnt.listed) {
        learnt.covered.reset();
        list_anew(learnt, needed);
        return;
    }
    // Endpoints count as touching: needed [0,10] meets listed [10,20].
    const bool meets = !(needed.to < learnt.listed->from || needed.from > learnt.listed->to);
    // A listing not yet read to its end that touches the needed interval keeps its pages and
    // position.
    if (!learnt.whole && meets) return;
    const Interval read = joined(learnt.covered, *learnt.listed);
    // With read [100,200], needed [300,400] lies outside it, so coverage is dropped and [300,400]
    // is listed from scratch.
    if (!meets || needed.to < read.from || needed.from > read.to) {
        learnt.covered.reset();
        list_anew(learnt, needed);
    } else if (needed.from < read.from) {
        learnt.covered = read;
        list_anew(learnt, Interval{needed.from, read.from});
    } else if (needed.to > read.to) {
        learnt.covered = read;
        list_anew(learnt, Interval{read.to, needed.to});
    }
}

bool read_whole(Learnt& learnt, int last_page_count) {
    // For 3 pages of 100 with 40 on the last page, 240 are expected; 235 seen sends the listing
    // back to page 1 and returns false.
    const long expected = static_cast<long>(learnt.pages - 1) * learnt.page_size + last_page_count;
    // With no page count known, the listing counts as whole.
    if (learnt.pages <= 0 || seen_total(learnt) >= expected) return true;
    learnt.next_page = 1;
    return false;
}

void take_in(const Core::NavSought& sought, const std::string& transaction_id, const Identified& identified,
             bool listed_finished, bool by_our_user, Learnt& learnt, Unsettled* unsettled) {
    // A transaction that cannot be read counts as finished once the listing itself reports it
    // finished.
    const bool finished = identified.finished || (listed_finished && !identified.readable);
    if (!finished) {
        // An unfinished transaction stays in open with who sent it. Without an Unsettled, nothing
        // more is learnt from it.
        learnt.open[transaction_id] = by_our_user;
        if (!unsettled) return;
    } else {
        learnt.open.erase(transaction_id);
    }
    // Nothing readable and no invoices: only the unread flag that matches its state is set.
    if (!identified.readable && identified.invoices.empty()) {
        if (finished) learnt.unread_done = true;
        else unsettled->unread_open = true;
        return;
    }
    for (const Carried& carried : identified.invoices) {
        const bool carried_finished = finished_status(carried.status);
        // Unfinished invoices are skipped when there is no Unsettled, so every unsettled-> write
        // below for an unfinished invoice has a target.
        if (!carried_finished && !unsettled) continue;
        if (carried.number.empty()) {
            if (carried_finished) learnt.unread_done = true;
            else unsettled->unread_open = true;
        } else if (is_ours(sought, carried, by_our_user)) {
            // An invoice of ours ends as done, open, a duplicate, or aborted together with its
            // message, in that order of checks.
            if (carried.status == "DONE") learnt.done_id = transaction_id;
            else if (open_status(carried.status)) unsettled->open_id = transaction_id;
            else if (not_unique(carried)) learnt.duplicate = true;
            else learnt.aborted_id = transaction_id, learnt.aborted_message = carried.message;
        } else if (carried.number == sought.number) {
            if (carried.status == "DONE") learnt.taken = true;
            else if (open_status(carried.status)) unsettled->contested = true;
        }
    }
}

}  // namespace nav_transactions
