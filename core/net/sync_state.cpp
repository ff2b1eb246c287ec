// The sync's state in the settings row "local" (never uploaded): read and written here only, under
// the member names earlier versions wrote, so their files are read alike.
#include "core/net/sync_internal.h"

#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

using json11::Json;

namespace {

// Each key names a member of the "local" JSON object. write drops a member whose value is its
// default, and json11 gives a missing member back as null, whose string, bool, int, number and
// array reads are the same defaults. So an absent member and a default one read alike.
constexpr const char* kToken = "syncToken";
// {recordName: [digest, ...]}
constexpr const char* kUploaded = "uploaded";
// [{recordName, recordType}]
constexpr const char* kSetAside = "set_aside";
// The download_from_start members describe a listing from the zone's start. write keeps them only
// while listing.under_way is set, so a listing that has ended leaves none of them in "local".
constexpr const char* kFromStart = "download_from_start";
constexpr const char* kFromStartUnproven = "download_from_start_unproven";
constexpr const char* kFromStartUnprovenNames = "download_from_start_unproven_names";
constexpr const char* kFromStartZone = "download_from_start_zone";
constexpr const char* kFromStartMovedAside = "download_from_start_moved_aside";
// Beside kFromStart for a first listing: earlier versions wrote kFromStart alone for one that keeps
// the rows pending here.
constexpr const char* kFromStartFirst = "download_from_start_first";
constexpr const char* kZoneIdentity = "zone_identity";
constexpr const char* kZoneDeletedElsewhere = "zone_deleted_elsewhere";
constexpr const char* kAccountDeleted = "account_deleted_elsewhere";
constexpr const char* kZoneMissingSince = "zone_missing_since";
constexpr const char* kListAgain = "download_from_start_due";
// The members from here on are read into state.told as counts, flags and lists of texts. Zero,
// false and empty each stand for nothing kept.
constexpr const char* kRemoved = "removed_by_listing";
constexpr const char* kResent = "resent_by_listing";
constexpr const char* kKeptEdited = "kept_edited_by_listing";
constexpr const char* kReturnedRows = "returned_rows_by_listing";
constexpr const char* kDeletedAgain = "deleted_again_by_listing";
constexpr const char* kOlderDeletionsForgotten = "older_deletions_forgotten";
constexpr const char* kZoneMadeAnew = "zone_made_anew";
constexpr const char* kOvertaken = "overtaken_deletions";
constexpr const char* kReturned = "returned_over_deletions";
constexpr const char* kKeptUnconfirmed = "kept_over_deletions";
constexpr const char* kRemovedWithEdit = "removed_with_edit";
constexpr const char* kEditedAfterDeletion = "edited_after_deletion";
constexpr const char* kGaveWay = "gave_way_to_later_edit";
constexpr const char* kSettingsGaveWay = "settings_gave_way_to_later_edit";

// The texts of a list kept in "local".
std::vector<std::string> texts_of(const Json& list) {
    // A member that is missing or is no array gives an empty list, and an item that is no string
    // becomes an empty text.
    std::vector<std::string> texts;
    for (const Json& text : list.array_items()) texts.push_back(text.string_value());
    return texts;
}

// Each record name maps to the array of its digests in the set's sorted order.
Json uploaded_json(const sync_state::Uploaded& uploaded) {
    Json::object members;
    for (const auto& [name, digests] : uploaded) members[name] = Json::array(digests.begin(), digests.end());
    return members;
}

// Sets `name` to `value`, or removes it when the value is its empty default.
template <typename Value>
void set_member(Json::object& local, const char* name, const Value& value, bool is_default) {
    // Erasing the default instead of writing it keeps "local" to the members that carry something.
    // state_of reads the same default back for a missing member.
    if (is_default) local.erase(name);
    else local[name] = Json(value);
}

}  // namespace

namespace sync_state {

namespace {

// Builds the state from whatever "local" holds. A member missing from an older file reads as unset
// instead of failing the read.
SyncState state_of(const Json& local) {
    SyncState state;
    state.token = local[kToken].string_value();
    for (const auto& [name, digests] : local[kUploaded].object_items())
        for (const Json& digest : digests.array_items()) state.uploaded[name].insert(digest.string_value());
    state.listing.under_way = local[kFromStart].bool_value();
    state.listing.unproven = local[kFromStartUnproven].bool_value();
    for (const Json& name : local[kFromStartUnprovenNames].array_items())
        state.listing.unproven_names.insert(name.string_value());
    // A listing keeps rows pending unless kFromStartFirst stands beside kFromStart, so an older
    // file with kFromStart alone reads as one that keeps them. With kFromStart true and
    // kFromStartFirst true this gives true && !true = false; with no listing under way it is
    // always false.
    state.listing.keeps_pending = state.listing.under_way && !local[kFromStartFirst].bool_value();
    state.listing.zone_identity = local[kFromStartZone].string_value();
    for (const auto& [name, left] : local[kFromStartMovedAside].object_items())
        state.listing.moved_aside[name] = left.string_value();
    state.zone_identity = local[kZoneIdentity].string_value();
    // write sets this flag only for deleted_elsewhere, so any other zone state is stored as absent
    // and reads back as in_use.
    state.zone = local[kZoneDeletedElsewhere].bool_value() ? ZoneState::deleted_elsewhere : ZoneState::in_use;
    // The moment is kept as a JSON number. A missing member gives 0, which write also treats as
    // unset and erases.
    state.zone_missing_since = static_cast<std::time_t>(local[kZoneMissingSince].number_value());
    state.list_again = local[kListAgain].bool_value();
    state.told.removed = local[kRemoved].int_value();
    state.told.resent = local[kResent].int_value();
    state.told.kept_edited = local[kKeptEdited].int_value();
    state.told.returned_rows = local[kReturnedRows].int_value();
    state.told.deleted_again = local[kDeletedAgain].int_value();
    state.told.older_deletions_forgotten = local[kOlderDeletionsForgotten].bool_value();
    state.told.zone_made_anew = local[kZoneMadeAnew].bool_value();
    state.told.account_deleted = local[kAccountDeleted].bool_value();
    for (const Json& number : local[kOvertaken].array_items()) state.told.overtaken.push_back(number.string_value());
    for (const Json& number : local[kReturned].array_items()) state.told.returned.push_back(number.string_value());
    for (const Json& number : local[kKeptUnconfirmed].array_items())
        state.told.kept_unconfirmed.push_back(number.string_value());
    state.told.removed_with_edit = texts_of(local[kRemovedWithEdit]);
    state.told.edited_after_deletion = texts_of(local[kEditedAfterDeletion]);
    state.told.gave_way = texts_of(local[kGaveWay]);
    state.told.settings_gave_way = texts_of(local[kSettingsGaveWay]);
    state.told.set_aside = local[kSetAside].array_items();
    return state;
}

}  // namespace

// Reads through the transaction's view of "local". For reads outside a transaction, read_stored
// hands back the store's refusal in place of a state, so a caller can tell an unreadable store
// from an empty state.
SyncState read(const store::Transaction& inside) { return state_of(store::setting(inside, "local")); }

store::StoreRead<SyncState> read_stored(Core& core) {
    Json local;
    const StoreFailure failure = store::read_setting(core, "local", local);
    if (failure != StoreFailure::none) return store::StoreRead<SyncState>::refused(failure);
    return store::StoreRead<SyncState>::read(state_of(local));
}

// Starts from the "local" row as stored and overwrites only the members named here, so members
// this code does not name survive the write.
bool write(const store::Transaction& inside, const SyncState& state) {
    // Without the transaction the other members of "local" are not known: nothing is written.
    if (!inside.active()) return false;
    Json::object local = store::setting(inside, "local").object_items();
    // The token is always written, even when empty, unlike the members below.
    local[kToken] = state.token;
    set_member(local, kUploaded, uploaded_json(state.uploaded), state.uploaded.empty());
    // Every listing member is erased once under_way is false, whatever the listing fields still
    // hold, so a finished listing leaves no leftovers for the next read.
    set_member(local, kFromStart, true, !state.listing.under_way);
    set_member(local, kFromStartUnproven, true, !state.listing.under_way || !state.listing.unproven);
    set_member(local, kFromStartUnprovenNames,
               Json::array(state.listing.unproven_names.begin(), state.listing.unproven_names.end()),
               !state.listing.under_way || state.listing.unproven_names.empty());
    // Written true only for a listing under way that keeps nothing pending, the inverse of
    // keeps_pending that state_of reads back.
    set_member(local, kFromStartFirst, true, !state.listing.under_way || state.listing.keeps_pending);
    set_member(local, kFromStartZone, state.listing.zone_identity,
               !state.listing.under_way || state.listing.zone_identity.empty());
    set_member(local, kFromStartMovedAside,
               Json::object(state.listing.moved_aside.begin(), state.listing.moved_aside.end()),
               !state.listing.under_way || state.listing.moved_aside.empty());
    set_member(local, kZoneIdentity, state.zone_identity, state.zone_identity.empty());
    set_member(local, kZoneDeletedElsewhere, true, state.zone != ZoneState::deleted_elsewhere);
    // time_t goes through double because a JSON number is a double; state_of casts it back.
    set_member(local, kZoneMissingSince, static_cast<double>(state.zone_missing_since), state.zone_missing_since == 0);
    set_member(local, kListAgain, true, !state.list_again);
    set_member(local, kRemoved, state.told.removed, state.told.removed == 0);
    set_member(local, kResent, state.told.resent, state.told.resent == 0);
    set_member(local, kKeptEdited, state.told.kept_edited, state.told.kept_edited == 0);
    set_member(local, kReturnedRows, state.told.returned_rows, state.told.returned_rows == 0);
    set_member(local, kDeletedAgain, state.told.deleted_again, state.told.deleted_again == 0);
    set_member(local, kOlderDeletionsForgotten, true, !state.told.older_deletions_forgotten);
    set_member(local, kZoneMadeAnew, true, !state.told.zone_made_anew);
    set_member(local, kAccountDeleted, true, !state.told.account_deleted);
    set_member(local, kOvertaken, Json::array(state.told.overtaken.begin(), state.told.overtaken.end()),
               state.told.overtaken.empty());
    set_member(local, kReturned, Json::array(state.told.returned.begin(), state.told.returned.end()),
               state.told.returned.empty());
    set_member(local, kKeptUnconfirmed,
               Json::array(state.told.kept_unconfirmed.begin(), state.told.kept_unconfirmed.end()),
               state.told.kept_unconfirmed.empty());
    // Pairing each key with a pointer to its list lets the four lists of texts share one call. An
    // empty list removes its key.
    for (const auto& [key, list] : {std::pair{kRemovedWithEdit, &state.told.removed_with_edit},
                                    std::pair{kEditedAfterDeletion, &state.told.edited_after_deletion},
                                    std::pair{kGaveWay, &state.told.gave_way},
                                    std::pair{kSettingsGaveWay, &state.told.settings_gave_way}})
        set_member(local, key, Json::array(list->begin(), list->end()), list->empty());
    set_member(local, kSetAside, state.told.set_aside, state.told.set_aside.empty());
    // The whole object goes back as the row's value text with synced -1. The result of save_record
    // is what write returns, so a failed save reports false to the caller.
    return inside.core().save_record({{"recordName", "local"}, {"value", Json(local).dump()}, {"synced", -1}}, "settings");
}

}  // namespace sync_state
