// A download from the zone's start lists the zone as it stands: the rows held here that it does not
// bring were deleted elsewhere, or belong to a zone deleted and made anew.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <array>
#include <string>

using json11::Json;
using sync_state::SyncState;

namespace {

// The tables whose rows a listing of the zone proves deleted where it does not bring them: settings
// are never deleted.
constexpr std::array<const char*, 4> kListedTables = {"documents", "clients", "items", "inventory"};
// The tables whose rows a listing looks for: settings too, one the listing does not bring being one the
// cloud lost. This installation's own settings rows are never uploaded and never marked (synced -1).
constexpr std::array<const char*, 5> kSyncedTables = {"documents", "settings", "clients", "items", "inventory"};
// The mark of a row held as synced that the listing under way has not brought yet: a time no
// download or upload writes (it writes the present one).
constexpr int kNotYetListed = 1;

// The rows held as synced that a complete listing of the same zone did not bring were deleted
// elsewhere: they go here too (a row holding a change not yet uploaded was not marked, and goes up
// as new). Gives how many went, or -1 when a write failed.
int remove_unlisted_rows(Core& core) {
    int removed = 0;
    for (const char* table : kListedTables) {
        const auto rows = store::rows(core, std::string("SELECT recordName FROM ") + table + " WHERE synced = ?",
                                      {kNotYetListed});
        if (rows.empty()) continue;
        if (std::string(table) == "documents" &&
            !store::run(core,
                        "DELETE FROM document_lines WHERE documentRecordName IN "
                        "(SELECT recordName FROM documents WHERE synced = ?)",
                        {kNotYetListed}))
            return -1;
        if (!store::run(core, std::string("DELETE FROM ") + table + " WHERE synced = ?", {kNotYetListed})) return -1;
        // Stock movements are the history of a document, not what the user is told about.
        if (std::string(table) != "inventory") removed += static_cast<int>(rows.size());
    }
    return removed;
}

// The rows of a zone deleted and made anew (or of one that cannot be told to be the same) that the
// listing did not bring go up to it: a document as one the cloud has no copy of. So do the settings
// rows a listing of this installation's zone did not bring.
bool send_unlisted_rows_again(Core& core, bool settings_only) {
    bool ok = store::run(core, "UPDATE settings SET synced = 0 WHERE synced = ?", {kNotYetListed});
    if (settings_only) return ok;
    ok = store::run(core, "UPDATE documents SET synced = 0, recordChangeTag = '' WHERE synced = ?", {kNotYetListed}) && ok;
    for (const char* table : kListedTables)
        ok = store::run(core, std::string("UPDATE ") + table + " SET synced = 0 WHERE synced = ?", {kNotYetListed}) && ok;
    return ok;
}

}  // namespace

namespace sync_listing {

bool mark_rows_to_be_listed(Core& core) {
    bool ok = true;
    for (const char* table : kSyncedTables)
        ok = store::run(core, std::string("UPDATE ") + table + " SET synced = ? WHERE synced > 0", {kNotYetListed}) && ok;
    return ok;
}

// The listing ends (concluded, or given up for a download of another kind): the rows it did not bring
// and that stayed here are synced as they were.
bool end_listing(Core& core, SyncState& state) {
    state.listing = sync_state::Listing{};
    bool ok = true;
    for (const char* table : kSyncedTables)
        ok = store::run(core, std::string("UPDATE ") + table + " SET synced = ? WHERE synced = ?",
                        {static_cast<double>(clock_now()), kNotYetListed}) && ok;
    return ok;
}

// A complete listing of the zone is its whole truth, when it is the zone this installation knows (its
// identity record the one seen before, and no record of it set aside): the rows it did not bring go.
// Any other zone, or one that cannot be told to be the same, takes up the rows this installation held;
// the user is told when it is known to be another (`zone_made_here`: the zone was gone and this pass
// made it anew).
//
// An installation that never learnt the zone's identity (its downloads failed until now) holds as
// synced only rows the cloud confirmed or gave it, that is rows that were in the zone. A zone that has
// an identity record is the one they were in: one made anew gets its record with the first upload of
// the installation that finds it, together with every row that installation held. So the rows the
// listing did not bring were deleted elsewhere, as with a known identity; sent again, they would undo
// those deletions and, as changes made here, replace the later edits other installations hold. Only a
// document without a change tag has no proof of the cloud ever holding it, and goes up again.
bool conclude_listing(Core& core, SyncState& state, bool zone_made_here) {
    const bool identity_learnt = !state.zone_identity.empty();
    const bool same_zone = identity_learnt ? state.listing.zone_identity == state.zone_identity
                                           : !state.listing.zone_identity.empty() && !zone_made_here;
    bool ok = true;
    if (same_zone && !identity_learnt)
        ok = store::run(core, "UPDATE documents SET synced = 0 WHERE synced = ? AND recordChangeTag = ''",
                        {kNotYetListed});
    if (ok && same_zone && !state.listing.unproven) {
        const int removed = remove_unlisted_rows(core);
        if (removed < 0) return false;
        state.told.removed += removed;
        ok = send_unlisted_rows_again(core, true);
    } else if (!same_zone) {
        ok = send_unlisted_rows_again(core, false);
        if (identity_learnt || zone_made_here) state.told.zone_made_anew = true;
    }
    state.zone_identity = state.listing.zone_identity;
    return end_listing(core, state) && ok;
}

}  // namespace sync_listing
