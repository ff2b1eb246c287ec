// A download from the zone's start lists the zone as it stands, with no deletion from before it: a
// row held here that it does not bring goes only on the record of its deletion that the listing
// carries. Without one the zone lacks it because it was made anew or put back to an older state, and
// the row goes up again.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

using json11::Json;
using store::member;
using sync_decision::AbsenceAction;
using sync_decision::AbsenceFacts;
using sync_decision::decide_absence;
using sync_state::SyncState;

namespace {

// The tables whose rows a deletion record proves deleted: settings are never deleted.
constexpr std::array<const char*, 4> kListedTables = {"documents", "clients", "items", "inventory"};
// The tables whose rows a listing looks for: settings too, one the listing does not bring being one the
// cloud lost. This installation's own settings rows are never uploaded and never marked (synced -1).
constexpr std::array<const char*, 5> kSyncedTables = {"documents", "settings", "clients", "items", "inventory"};
// The mark of a row held as synced that the listing under way has not brought yet: a time no
// download or upload writes (it writes the present one).
constexpr int kNotYetListed = 1;

// Stock movements are the history of a document, not what the user is told about.
bool told_of(const std::string& table) { return table != "inventory"; }

bool delete_row(Core& core, const std::string& table, const std::string& name) {
    if (table == "documents" && !store::run(core, "DELETE FROM document_lines WHERE documentRecordName = ?", {name}))
        return false;
    return store::run(core, "DELETE FROM " + table + " WHERE recordName = ?", {name});
}

// The rows the listing did not bring go up again: a document as one the cloud has no copy of (a
// create, which meets any other document standing under its name). Gives how many the user is told
// of, or -1 when a write failed.
int send_unlisted_rows_again(Core& core) {
    int told = 0;
    for (const char* table : kListedTables)
        if (told_of(table))
            told += static_cast<int>(
                store::rows(core, std::string("SELECT 1 FROM ") + table + " WHERE synced = ?", {kNotYetListed}).size());
    bool ok = store::run(core, "UPDATE documents SET synced = 0, recordChangeTag = '' WHERE synced = ?", {kNotYetListed});
    for (const char* table : kSyncedTables)
        ok = store::run(core, std::string("UPDATE ") + table + " SET synced = 0 WHERE synced = ?", {kNotYetListed}) && ok;
    return ok ? told : -1;
}

}  // namespace

std::string deletion_record_name(const std::string& row_name) { return "deleted." + row_name; }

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

// A listing brings only this record of a deletion; a download of changes brings the deletion itself
// too, unless the cloud had lost the row before the deletion reached it (put back to an older state):
// the record proves it all the same. It proves the deletion of the copy it names and of no other (a
// change tag may be given twice in a zone put back): a document whose name and change tag are both
// the record's, wherever a listing under way stands, for the listing brought that very copy and the
// record came after it; without a tag it proves no document's deletion (another document may have
// taken the number). A client's, item's or stock row's record proves the deletion of its name, which
// the program alone gives: in a listing, only of a row it has not brought yet (one brought later
// stands); in a download of changes, only of a confirmed row (one recreated after the record comes
// after it). A row changed here keeps its change.
bool apply_deletion_record(Core& core, const Json& record, SyncState& state) {
    const std::string held = state.listing.under_way ? "synced = " + std::to_string(kNotYetListed) : "synced > 0";
    const Json deletion = Json::parse(record["fields"]["data"]["value"].string_value());
    const std::string& name = deletion["recordName"].string_value();
    if (name.empty()) return true;
    const std::string& change_tag = deletion["recordChangeTag"].string_value();
    for (const char* table : kListedTables) {
        const bool documents = std::string(table) == "documents";
        if (documents && change_tag.empty()) continue;
        const auto rows = documents ? store::rows(core, "SELECT recordName FROM documents WHERE recordName = ? AND "
                                                        "recordChangeTag = ? AND synced <> 0", {name, change_tag})
                                    : store::rows(core, std::string("SELECT recordName FROM ") + table +
                                                            " WHERE recordName = ? AND " + held, {name});
        for (const Json::object& row : rows) {
            AbsenceFacts facts;
            facts.deletion_listed = true;
            facts.deletion_of_this_copy = true;
            if (decide_absence(facts).action != AbsenceAction::delete_proven) continue;
            if (!delete_row(core, table, member(row, "recordName").string_value())) return false;
            if (told_of(table) && state.listing.under_way) ++state.told.removed;
        }
    }
    return true;
}

bool keep_unlisted(Core& core, const std::string& name, const std::string& change_tag) {
    return store::run(core, "UPDATE documents SET recordChangeTag = ?, synced = ? WHERE recordName = ?",
                      {change_tag, kNotYetListed, name});
}

bool list_again(Core& core) {
    SyncState state = sync_state::read(core);
    if (state.list_again) return true;
    state.list_again = true;
    return sync_state::write(core, state);
}

// A complete listing of the zone concludes: the rows it did not bring, and no deletion record proved
// deleted, go up again. The user is told how many, or that the zone was made anew when it is known to
// be another than the one this installation held (its identity record another, or this pass made it).
bool conclude_listing(Core& core, SyncState& state, bool zone_made_here) {
    const bool identity_learnt = !state.zone_identity.empty();
    AbsenceFacts facts;
    facts.listing_done = true;
    facts.listing_unproven = state.listing.unproven;
    // Known by its identity record where this installation had learnt one; else by having made it.
    facts.zone_known_other = identity_learnt ? state.listing.zone_identity != state.zone_identity : zone_made_here;
    const sync_decision::AbsenceDecision decision = decide_absence(facts);
    if (decision.action == AbsenceAction::send_again) {
        const int resent = send_unlisted_rows_again(core);
        if (resent < 0) return false;
        if (decision.tell_resent) state.told.resent += resent;
        else state.told.zone_made_anew = true;
    }
    state.zone_identity = state.listing.zone_identity;
    return end_listing(core, state);
}

}  // namespace sync_listing
