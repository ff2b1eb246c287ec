// The sync pass of the current account: the zone's changes downloaded and applied (sync_download.cpp,
// sync_apply.cpp), the unsynced rows and tombstones uploaded and confirmed (sync_upload.cpp), and the
// closing download; and what passes found that the user is told once.
#include "core/nav/report_internal.h"
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <mutex>
#include <string>
#include <utility>

using json11::Json;
using sync_state::SyncState;

Core::ChangeDownload Core::download_changes() {
    const store::StoreRead<Json::object> entry = sync_zone_entry();
    if (entry.found()) return download_zone_changes(*entry.found());
    ChangeDownload unread;
    unread.result = ChangeDownload::Result::unread;
    unread.refusal = entry.failure();
    return unread;
}

// ---------------------------------------------------------------------------------------------
// Core: the pass
// ---------------------------------------------------------------------------------------------

store::StoreRead<Json::object> Core::sync_zone_entry() {
    Json::object zone{{"zoneID", Json::object{{"zoneName", current_account.get()}}}};
    const store::StoreRead<SyncState> state = sync_state::read_stored(*this);
    if (!state.found()) return store::StoreRead<Json::object>::refused(state.failure());
    const std::string& token = state.found()->token;
    if (!token.empty()) zone["syncToken"] = token;
    return store::StoreRead<Json::object>::read(std::move(zone));
}

bool Core::save_local_member(const std::string& name, Json value) {
    store::Transaction transaction(*this);
    if (!transaction.active()) return false;
    Json::object local = store::setting(transaction, "local").object_items();
    local[name] = std::move(value);
    if (!save_record({{"recordName", "local"}, {"value", Json(local).dump()}, {"synced", -1}}, "settings")) return false;
    return transaction.commit();
}

Core::SyncOutcome Core::sync_start(JsonCallback done) {
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    repeated_uploads = 0;
    further_uploads = 0;
    SyncOutcome outcome;
    if (current_account == "DEMO") {
        call_completion(done, Json());
        return outcome;
    }
    // A pass that cannot read its state does not run: it asks for nothing and writes nothing.
    const store::StoreRead<SyncState> before = sync_state::read_stored(*this);
    const ChangeDownload first = before.found() ? download_changes() : ChangeDownload{};
    outcome.changes = before.found() ? first.result : ChangeDownload::Result::unread;
    outcome.store_refusal = before.found() ? first.refusal : before.failure();
    if (outcome.changes == ChangeDownload::Result::unread) {
        call_completion(done, Json());
        return outcome;
    }
    const std::string token_before = before.found()->token;
    // A pass whose first download answered but could not be taken in holds back documents and
    // deletions; the cloud's code tells the user the true cause.
    if (first.result == ChangeDownload::Result::refused)
        outcome.refusal_code = first.last_reply["serverErrorCode"].string_value();
    // An account deleted on another computer is not synced: nothing of it goes up. Unread, nothing goes
    // up either, and the pass is told as one whose state could not be read.
    const store::StoreRead<bool> deleted = company_deleted_elsewhere();
    if (!deleted.found()) {
        outcome.changes = ChangeDownload::Result::unread;
        outcome.store_refusal = deleted.failure();
    }
    outcome.account_deleted = deleted.found() && *deleted.found();
    if (deleted.found() && !outcome.account_deleted)
        upload_unsynced(first.result == ChangeDownload::Result::whole,
                        [&outcome](Json reply) { outcome.last_reply = std::move(reply); });
    // Unread after the pass, the lists are read again all the same.
    const store::StoreRead<SyncState> after = sync_state::read_stored(*this);
    outcome.cloud_changed = !after.found() || after.found()->token != token_before;
    call_completion(done, outcome.last_reply);
    return outcome;
}

void Core::fetch_zone_changes(Json::object zone, JsonCallback done) {
    call_completion(done, download_zone_changes(std::move(zone)).last_reply);
}

// Each change of the sync state is read and written in one store transaction, so these need not wait
// for a pass (the window asks them).
Json Core::take_set_aside_records() {
    store::Transaction transaction(*this);
    // Unread now, they are told at a later asking.
    if (!transaction.active()) return Json::array{};
    SyncState state = sync_state::read(transaction);
    const Json told = state.told.set_aside;
    if (state.told.set_aside.empty()) return Json::array{};
    state.told.set_aside.clear();
    if (!sync_state::write(transaction, state) || !transaction.commit()) return Json::array{};
    return told;
}

void SyncNotices::add(const SyncNotices& later) {
    removed += later.removed;
    resent += later.resent;
    kept_edited += later.kept_edited;
    returned_rows += later.returned_rows;
    deleted_again += later.deleted_again;
    older_deletions_forgotten = older_deletions_forgotten || later.older_deletions_forgotten;
    zone_made_anew = zone_made_anew || later.zone_made_anew;
    account_deleted = account_deleted || later.account_deleted;
    overtaken.insert(overtaken.end(), later.overtaken.begin(), later.overtaken.end());
    returned.insert(returned.end(), later.returned.begin(), later.returned.end());
    kept_unconfirmed.insert(kept_unconfirmed.end(), later.kept_unconfirmed.begin(), later.kept_unconfirmed.end());
    removed_with_edit.insert(removed_with_edit.end(), later.removed_with_edit.begin(), later.removed_with_edit.end());
    edited_after_deletion.insert(edited_after_deletion.end(), later.edited_after_deletion.begin(),
                                 later.edited_after_deletion.end());
    gave_way.insert(gave_way.end(), later.gave_way.begin(), later.gave_way.end());
    settings_gave_way.insert(settings_gave_way.end(), later.settings_gave_way.begin(), later.settings_gave_way.end());
}

Core::SyncNotices Core::take_sync_notices() {
    store::Transaction transaction(*this);
    if (!transaction.active()) return SyncNotices{};
    SyncState state = sync_state::read(transaction);
    SyncNotices& told = state.told;
    const SyncNotices notices = std::exchange(told, {});
    if (notices.empty()) return notices;
    if (!sync_state::write(transaction, state) || !transaction.commit()) return SyncNotices{};
    return notices;
}

bool Core::put_back_untold(const UntoldNotices& untold) {
    if (untold.empty()) return true;
    store::Transaction transaction(*this);
    // The notices held before are read inside it: without it they are not put back over.
    if (!transaction.active()) return false;
    for (const KeptDraft& kept : untold.kept_drafts)
        if (!nav_report::tell_kept_draft(*this, kept)) return false;
    if (!untold.renumbered.empty()) {
        // Told first, as they were found first.
        Json::array renumbered = untold.renumbered;
        const Json told_before = store::setting(transaction, store::kRenumberedRow);
        for (const Json& entry : told_before.array_items()) renumbered.push_back(entry);
        if (!save_record({{"recordName", store::kRenumberedRow}, {"value", Json(renumbered).dump()}, {"synced", -1}},
                         "settings"))
            return false;
    }
    SyncState state = sync_state::read(transaction);
    sync_state::Told& told = state.told;
    told.set_aside.insert(told.set_aside.begin(), untold.set_aside.begin(), untold.set_aside.end());
    // Told first, as they were found first.
    SyncNotices notices = untold.sync;
    notices.add(told);
    static_cast<SyncNotices&>(told) = std::move(notices);
    return sync_state::write(transaction, state) && transaction.commit();
}

void Core::closing_download(const JsonCallback& done) {
    // The closing download brings the uploaded records back, recognised as this installation's own.
    call_completion(done, download_changes().last_reply);
}
