// The download of the zone's changes: pages asked for in a loop, applied in batches with the token that
// follows them, a refused token or a lost zone met by a listing from the zone's start.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using json11::Json;
using store::member;
using sync_apply::apply_pages;
using sync_listing::conclude_listing;
using sync_listing::end_listing;
using sync_listing::mark_rows_to_be_listed;
using sync_repair::repair_clients;
using sync_state::SyncState;
using zone_lifecycle::zone_not_found;

namespace {

constexpr int kResultsLimit = 200;  // change records per page
// A server that keeps reporting more changes must not keep the pass going for ever.
constexpr int kMaxPages = 10000;
// Downloaded pages are applied together up to this many records: one commit (and its disk flush)
// per page would cost more than the whole rest of the download.
constexpr std::size_t kBatchRecords = 2000;
// ... and past it while the last page ends between a deletion and its record, up to this many.
constexpr std::size_t kBatchRecordsAtMost = 4 * kBatchRecords;

// --- change pages -------------------------------------------------------------------------------

enum class PageKind { failed, more, last };

// What a change reply is: a failure (no reply, a server error, no zone with a token, or a page that
// claims more changes but names the token it was asked with), a page with more to come, or the last
// page.
PageKind page_kind(const Json& reply, const Json::object& zone) {
    if (reply.is_null() || !reply["serverErrorCode"].string_value().empty()) return PageKind::failed;
    const Json& page = reply["zones"][0];
    if (!page.is_object() || !page["syncToken"].is_string()) return PageKind::failed;
    if (!page["moreComing"].bool_value()) return PageKind::last;
    // More to come from the very point asked for: the same page would be asked for again and again.
    if (page["syncToken"].string_value() == member(zone, "syncToken").string_value()) return PageKind::failed;
    return PageKind::more;
}

// The zone entry of the page after `reply`: its token, and its zone as the reply named it.
Json::object continuation(const Json& reply, const Json::object& zone) {
    const Json& page = reply["zones"][0];
    return Json::object{{"syncToken", page["syncToken"]},
                        {"zoneID", page["zoneID"].is_object() ? page["zoneID"] : member(zone, "zoneID")}};
}

// Whether the cloud refused the change token the request carried: it answers so for a token it no
// longer knows (an expired one, one of a zone deleted and made anew, one of a data folder restored
// from an old backup), and would answer so at every pass.
bool token_refused(const Json& reply, const Json::object& zone) {
    if (member(zone, "syncToken").string_value().empty()) return false;
    const std::string& code = reply["serverErrorCode"].string_value();
    return code == "BAD_REQUEST" || code.find("TOKEN_EXPIRED") != std::string::npos;
}

// --- applying pages -----------------------------------------------------------------------------

// Downloaded pages waiting to be applied together.
struct ChangeBatch {
    std::vector<Json> pages;
    std::vector<Json> unread;  // records of these pages the reader could not take
    std::size_t records = 0;
    bool keep_pending = false;  // a download from the zone's start after a refused token
    bool listing = false;       // a download from the zone's start: it lists the zone as it stands
    bool listing_begins = false;  // its first batch: the rows held as synced are yet to be brought
    bool zone_made_here = false;  // the zone was not found and this download made it anew

    void add(sync_page::ChangePage page) {
        records += page.reply["zones"][0]["records"].array_items().size() + page.unread.size();
        pages.push_back(std::move(page.reply));
        for (Json& record : page.unread) unread.push_back(std::move(record));
    }
    void clear() {
        pages.clear();
        unread.clear();
        records = 0;
    }
};

// Whether the batch ends on the cloud's deletion of a row whose record of the deletion it does not
// hold: written together, the record follows on the next page. Judged apart, the deletion alone (its
// moment not known) would keep an edit here that its record then deletes, and the user would be told
// both.
bool ends_before_deletion_record(const ChangeBatch& batch) {
    if (batch.pages.empty()) return false;
    const Json::array& last_page = batch.pages.back()["zones"][0]["records"].array_items();
    if (last_page.empty() || !last_page.back()["deleted"].bool_value()) return false;
    const std::string record_name = deletion_record_name(last_page.back()["recordName"].string_value());
    for (const Json& page : batch.pages)
        for (const Json& record : page["zones"][0]["records"].array_items())
            if (record["recordName"].string_value() == record_name) return false;
    return true;
}

// The records set aside are kept for the user, each once.
void keep_set_aside(SyncState& state, const std::vector<Json>& set_aside) {
    for (const Json& record : set_aside)
        if (std::find(state.told.set_aside.begin(), state.told.set_aside.end(), record) == state.told.set_aside.end())
            state.told.set_aside.push_back(record);
}

void log_set_aside(const std::vector<Json>& set_aside) {
    for (const Json& record : set_aside)
        std::fprintf(stderr, "Tavrin: a downloaded record (%s %s) cannot be read or is no row; it was set aside\n",
                     record["recordType"].string_value().c_str(), record["recordName"].string_value().c_str());
}

// Applies the pages in one transaction and stores the token of the last; with `last`, the client
// repairs and the merge of a reported invoice's copies run too, and a listing of the zone from its
// start is concluded. False when a write failed: nothing of these pages is kept, and the next download
// asks for them again.
bool apply_batch(Core& core, const ChangeBatch& batch, bool last) {
    std::vector<std::string> logos;
    std::vector<Json> set_aside = batch.unread;
    if (batch.pages.empty()) return true;
    {
        store::Transaction transaction(core);
        if (!transaction.active()) return false;
        SyncState state = sync_state::read(transaction);
        bool ok = true;
        if (batch.listing_begins) {
            // A listing begun anew over one under way (its token refused, the zone made anew) takes on
            // the copies that one moved aside, still waiting for a listing's end: without the name each
            // left, such a copy would pass for a confirmed document of its own.
            std::map<std::string, std::string> moved_aside = std::move(state.listing.moved_aside);
            state.listing = sync_state::Listing{};
            state.listing.moved_aside = std::move(moved_aside);
            state.listing.under_way = true;
            state.listing.keeps_pending = batch.keep_pending;
            state.list_again = false;
            ok = mark_rows_to_be_listed(core);
        }
        if (ok && !batch.listing && state.listing.under_way) ok = end_listing(transaction, state);
        if (ok) ok = apply_pages(transaction, batch.pages, batch.keep_pending, state, set_aside, logos);
        if (ok && last) ok = repair_clients(transaction);
        if (ok && last) ok = store::merge_reported_copies(core);
        keep_set_aside(state, set_aside);
        if (batch.listing) sync_listing::note_set_aside(state.listing, set_aside);
        if (ok && last && batch.listing) ok = conclude_listing(transaction, state, batch.zone_made_here);
        // A completed download has brought back everything uploaded before it: from its token on, no
        // echo of those uploads can come again.
        state.token = batch.pages.back()["zones"][0]["syncToken"].string_value();
        state.zone_missing_since = 0;  // the zone answered
        if (last) state.uploaded.clear();
        if (ok) ok = sync_state::write(transaction, state);
        if (!ok || !transaction.commit()) return false;
    }
    log_set_aside(set_aside);
    for (const std::string& url : logos)
        download_file(url, core.data_folder + core.current_account + "logo", empty_completion());
    return true;
}

}  // namespace

Core::ChangeDownload Core::download_zone_changes(Json::object zone) {
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    ChangeBatch batch;
    // Going on with a download from the start cut short in an earlier pass, or beginning one. A state
    // the store refused is no empty state: nothing is asked for.
    const store::StoreRead<SyncState> stored = sync_state::read_stored(*this);
    ChangeDownload download;
    if (!stored.found()) {
        download.result = ChangeDownload::Result::unread;
        download.refusal = stored.failure();
        return download;
    }
    const SyncState& state = *stored.found();
    if (state.zone == sync_state::ZoneState::deleted_elsewhere) {
        // Never asked for again: the cloud's answer when it was found gone stands.
        download.result = ChangeDownload::Result::refused;
        download.last_reply = Json::object{{"serverErrorCode", "ZONE_NOT_FOUND"}};
        return download;
    }
    // A listing found due begins as one after a refused token does: the copies it brings may be ones
    // this installation held before its edits.
    if (state.list_again && !state.listing.under_way) zone.erase("syncToken");
    const std::string token = member(zone, "syncToken").string_value();
    const bool listing_resumed = state.listing.under_way && !token.empty() && token == state.token;
    batch.keep_pending = (listing_resumed && state.listing.keeps_pending) || state.list_again;
    batch.listing = listing_resumed || token.empty();
    batch.listing_begins = token.empty();
    bool restarted = false;
    // Pages are asked for in a loop, at most kMaxPages of them. Applied pages are stored with the token
    // that follows them, also when a later page fails: downloading them again after the user changed
    // one of their rows would bring back the older row.
    for (int page = 0; page < kMaxPages; ++page) {
        const Json body(Json::object{{"resultsLimit", kResultsLimit}, {"zones", zone}});
        sync_page::ChangePage received = sync_page::read(cloudkit_exchange("changes/zone", body),
                                                         member(zone, "zoneID")["zoneName"].string_value());
        download.last_reply = received.reply;
        const PageKind kind = received.refused ? PageKind::failed : page_kind(received.reply, zone);
        if (kind == PageKind::failed) {
            // A zone that is gone is made anew first (while its account is listed), and this
            // installation's rows go up to it.
            const bool zone_remade = !restarted && zone_not_found(received.reply) &&
                                     zone_lifecycle::remake_missing_zone(*this);
            if (!restarted && (token_refused(received.reply, zone) || zone_remade)) {
                // Asked for again from the start, once, merged as any download is; the token goes with
                // the first batch applied.
                batch.zone_made_here = zone_remade;
                batch.clear();
                batch.keep_pending = true;
                batch.listing = true;
                batch.listing_begins = true;
                restarted = true;
                zone.erase("syncToken");
                continue;
            }
            download.result = received.reply["serverErrorCode"].string_value().empty()
                                  ? ChangeDownload::Result::unreachable
                                  : ChangeDownload::Result::refused;
            break;
        }
        const Json reply = received.reply;
        batch.add(std::move(received));
        if (kind == PageKind::last) {
            download.result = apply_batch(*this, batch, true) ? ChangeDownload::Result::whole
                                                              : ChangeDownload::Result::not_applied;
            batch.clear();
            break;
        }
        if (batch.records >= kBatchRecordsAtMost ||
            (batch.records >= kBatchRecords && !ends_before_deletion_record(batch))) {
            const bool applied = apply_batch(*this, batch, false);
            batch.clear();
            if (applied) batch.listing_begins = false;
            if (!applied) {
                download.result = ChangeDownload::Result::not_applied;
                break;
            }
        }
        zone = continuation(reply, zone);
    }
    if (!batch.pages.empty()) apply_batch(*this, batch, false);
    return download;
}

bool Core::apply_zone_changes(const std::vector<Json>& pages, bool last) {
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    ChangeBatch batch;
    batch.pages = pages;
    return apply_batch(*this, batch, last);
}
