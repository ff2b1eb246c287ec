// A download from the zone's start lists the zone as it stands, with no deletion from before it: a
// row held here that it does not bring goes only on the record of its deletion that the listing
// carries. Without one the zone lacks it because it was made anew or put back to an older state, and
// the row goes up again.
#include "core/net/sync_internal.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <array>
#include <string>

using json11::Json;
using store::member;
using sync_decision::AbsenceAction;
using sync_decision::AbsenceFacts;
using sync_decision::decide_absence;
using sync_decision::ProofAction;
using sync_listing::DeletionProof;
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
// The mark of a row that a record of its deletion proves deleted unless the listing brings it (a copy
// written after the record): it goes when the listing ends.
constexpr int kProvenUnlessListed = 2;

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
int send_unlisted_rows_again(const store::Transaction& inside) {
    Core& core = inside.core();
    int told = 0;
    for (const char* table : kListedTables)
        if (told_of(table))
            told += static_cast<int>(
                store::rows(inside, std::string("SELECT 1 FROM ") + table + " WHERE synced = ?", {kNotYetListed}).size());
    bool ok = store::run(core, "UPDATE documents SET synced = 0, recordChangeTag = '' WHERE synced = ?", {kNotYetListed});
    for (const char* table : kSyncedTables)
        ok = store::run(core, std::string("UPDATE ") + table + " SET synced = 0 WHERE synced = ?", {kNotYetListed}) && ok;
    return ok ? told : -1;
}

// The rows a record proved deleted unless the listing brought them go, told. Gives false when a write
// failed.
bool delete_proven_rows(const store::Transaction& inside, SyncState& state) {
    Core& core = inside.core();
    for (const char* table : kListedTables) {
        for (const Json::object& row : store::rows(inside, std::string("SELECT recordName FROM ") + table +
                                                             " WHERE synced = ?", {kProvenUnlessListed})) {
            if (!delete_row(core, table, member(row, "recordName").string_value())) return false;
            if (told_of(table)) ++state.told.removed;
        }
    }
    return true;
}


// The copies the listing moved to a free number and that still wait for it (no record proved them
// deleted, it did not bring them back under the name each left) are documents the cloud holds under no
// name of theirs: they go up as made here, without the change tag of the name they left, told as sent
// again. So at any end of the listing, also one given up for a download of changes, after which no
// record of the left name finds them. Gives how many, or -1 when a write failed.
int send_moved_copies_again(Core& core, const sync_state::Listing& listing) {
    Json::array moved;
    for (const auto& entry : listing.moved_aside) moved.emplace_back(entry.first);
    const std::string names = Json(moved).dump();
    const std::string waiting = " WHERE synced = ? AND recordName IN (SELECT value FROM json_each(?))";
    const auto waiting_copies = store::read_rows(core, "SELECT 1 FROM documents" + waiting, {kNotYetListed, names});
    if (!waiting_copies.found() ||
        !store::run(core, "UPDATE documents SET synced = 0, recordChangeTag = ''" + waiting, {kNotYetListed, names}))
        return -1;
    return static_cast<int>(waiting_copies.found()->size());
}

// The rows a set-aside record of the listing names stay as they are: the zone holds something of them.
bool keep_unproven_rows(Core& core, const SyncState& state) {
    const Json names = Json::array(state.listing.unproven_names.begin(), state.listing.unproven_names.end());
    bool ok = true;
    for (const char* table : kSyncedTables)
        ok = store::run(core, std::string("UPDATE ") + table + " SET synced = ? WHERE synced = ? AND recordName IN "
                                                               "(SELECT value FROM json_each(?))",
                        {static_cast<double>(clock_now()), kNotYetListed, names.dump()}) && ok;
    return ok;
}

// The rows a record of the deletion of `name` may name: those held under it, and a document's copy
// the listing under way moved from it to a free number that it has not brought again since.
std::vector<Json::object> held_under(const store::Transaction& inside, const char* table, const std::string& name,
                                     const sync_state::Listing& listing) {
    std::vector<Json::object> held =
        store::rows(inside, std::string("SELECT * FROM ") + table + " WHERE recordName = ? AND synced >= 0", {name});
    if (std::string(table) != "documents") return held;
    for (const auto& [moved_name, left] : listing.moved_aside) {
        if (left != name) continue;
        for (const Json::object& row : store::rows(
                 inside, "SELECT * FROM documents WHERE recordName = ? AND synced = ?", {moved_name, kNotYetListed}))
            held.push_back(row);
    }
    return held;
}

// How the user knows a row: a document by its number, a client or item by its name, a stock row by
// its item and its document's number, a settings row by its name.
std::string label_of(const std::string& table, const Json::object& row) {
    const std::string& name = member(row, "recordName").string_value();
    if (table == "documents") {
        const std::string& number = member(row, "number_formatted").string_value();
        return number.empty() ? name : number;
    }
    if (table == "inventory") {
        const std::string& number = member(row, "number_formatted").string_value();
        return member(row, "item_name").string_value() + (number.empty() ? std::string() : " (" + number + ")");
    }
    const std::string& label = member(row, "name").string_value();
    return label.empty() ? name : label;
}

// The facts of a deletion against one row held under its name (or a copy moved aside from it).
sync_decision::ProofFacts proof_facts(const store::Transaction& inside, const char* table, const Json::object& row,
                                      const DeletionProof& proof, const SyncState& state) {
    sync_decision::ProofFacts facts;
    facts.document = std::string(table) == "documents";
    const std::string& held_tag = member(row, "recordChangeTag").string_value();
    if (proof.cloud_deletion) {
        // The cloud deleted what it held under the name: a document here that it confirmed.
        facts.record_tagged = true;
        facts.tag_matches = facts.document && !held_tag.empty();
    } else {
        facts.record_tagged = !proof.deleted.change_tag.empty();
        facts.tag_matches =
            facts.document &&
            (held_tag == proof.deleted.change_tag || (!proof.made_on.empty() && held_tag == proof.made_on)) &&
            store::is_deleted_document(proof.deleted.identity, row);
    }
    facts.listing = state.listing.under_way;
    facts.brought = facts.listing && sync_listing::brought(row);
    facts.pending = member(row, "synced").number_value() == 0;
    // What a client's, item's or stock row changed here carries, as it travels.
    const std::string row_copy = facts.document ? std::string() : own_uploads::row_copy(inside, table, row);
    const std::string held_copy = facts.pending ? row_copy : std::string();
    const std::string& held_name = member(row, "recordName").string_value();
    facts.pending_is_deleted_copy =
        !held_copy.empty() && !proof.deleted.identity.empty() && held_copy == proof.deleted.identity;
    facts.pending_sent_unanswered = !held_copy.empty() && own_uploads::only_upload(state.uploaded, held_name, held_copy);
    // A document sent from here whose upload went unanswered: the record of this document's deletion
    // may name the copy that upload landed as, a change tag this installation never learnt.
    if (facts.document && facts.pending && !proof.cloud_deletion)
        facts.pending_sent_unanswered = own_uploads::upload_unanswered(state.uploaded, row) &&
                                        store::is_deleted_document(proof.deleted.identity, row);
    // Another copy of the document deleted, edited here (from an older copy than the one deleted, whose
    // change tag it keeps): its edit is judged by when it was made, as a deletion made elsewhere of an
    // edit it never saw. A copy without a tag is no such edit: one a listing sends up again because the
    // zone lacks it (kept here when it came back after its deletion, told) goes up as it is.
    facts.pending_of_deleted_document = facts.document && facts.pending && !held_tag.empty() && !proof.cloud_deletion &&
                                        facts.record_tagged && !facts.tag_matches && !proof.deleted.identity.empty() &&
                                        store::document_identity(row) == proof.deleted.identity;
    // The change here on this computer's clock, the deletion on the deleter's: a tie keeps the change.
    facts.deletion_moment_known = proof.deleted.deleted_at > 0;
    const double edited = member(row, "modified").number_value();
    facts.edit_after_deletion = edited >= proof.deleted.deleted_at;
    facts.edit_at_deletion = facts.deletion_moment_known && edited == proof.deleted.deleted_at;
    facts.copy_made_after_deletion = !facts.document && facts.deletion_moment_known &&
                                     edited > proof.deleted.deleted_at && !row_copy.empty() &&
                                     row_copy != proof.deleted.identity;
    return facts;
}

}  // namespace

namespace {
constexpr const char* kDeletionPrefix = "deleted.";
constexpr const char* kCopyDeletionPrefix = "deletedcopy.";
}  // namespace

std::string deletion_record_name(const std::string& row_name) { return kDeletionPrefix + row_name; }

std::string copy_deletion_record_name(const std::string& row_name, const std::string& identity) {
    return kCopyDeletionPrefix + own_uploads::upload_digest(kDeletionType, identity) + "." + row_name;
}

std::string deleted_row_of(const std::string& record_name) {
    const std::string_view name(record_name);
    if (name.starts_with(kDeletionPrefix)) return std::string(name.substr(std::string_view(kDeletionPrefix).size()));
    if (!name.starts_with(kCopyDeletionPrefix)) return std::string();
    const std::size_t row_start = name.find('.', std::string_view(kCopyDeletionPrefix).size());
    return row_start == std::string_view::npos ? std::string() : std::string(name.substr(row_start + 1));
}

namespace sync_listing {

bool brought(const Json::object& row) { return member(row, "synced").number_value() > kProvenUnlessListed; }

bool mark_rows_to_be_listed(Core& core) {
    bool ok = true;
    for (const char* table : kSyncedTables)
        ok = store::run(core, std::string("UPDATE ") + table + " SET synced = ? WHERE synced > 0", {kNotYetListed}) && ok;
    return ok;
}

// The listing ends (concluded, or given up for a download of another kind): the copies it moved aside
// that still wait for it go up, the rows a record proved deleted and that it did not bring go, and the
// rows it did not bring and that stayed here are synced as they were.
bool end_listing(const store::Transaction& inside, SyncState& state) {
    // Its reads see the rows only inside the transaction: without it nothing is decided.
    if (!inside.active()) return false;
    Core& core = inside.core();
    const int moved_sent = send_moved_copies_again(core, state.listing);
    state.listing = sync_state::Listing{};
    if (moved_sent < 0) return false;
    state.told.resent += moved_sent;
    bool ok = delete_proven_rows(inside, state);
    for (const char* table : kSyncedTables)
        ok = store::run(core, std::string("UPDATE ") + table + " SET synced = ? WHERE synced = ?",
                        {static_cast<double>(clock_now()), kNotYetListed}) && ok;
    return ok;
}

DeletionProof read_deletion_record(const Json& record) {
    const Json deletion = Json::parse(record["fields"]["data"]["value"].string_value());
    DeletionProof proof;
    proof.deleted = own_uploads::recorded_deletion(deletion);
    // The copy the deletion was made on, where the deleter's own upload replaced it before the deletion.
    proof.made_on = deletion["madeOnChangeTag"].string_value();
    return proof;
}

// A listing brings only the record of a deletion; a download of changes brings the deletion itself
// too, unless the cloud had lost the row before the deletion reached it (put back to an older state):
// the record proves it all the same. The cloud's deletion itself answers only where the download
// brings no record of it.
bool prove_deletion(const store::Transaction& inside, const DeletionProof& proof, SyncState& state) {
    // Its reads see the rows only inside the transaction: without it nothing is decided.
    if (!inside.active()) return false;
    Core& core = inside.core();
    if (proof.deleted.name.empty()) return true;
    for (const char* table : kListedTables) {
        for (const Json::object& row : held_under(inside, table, proof.deleted.name, state.listing)) {
            const std::string& held_name = member(row, "recordName").string_value();
            const sync_decision::ProofDecision decision =
                sync_decision::decide_proof(proof_facts(inside, table, row, proof, state));
            if (decision.tell_kept) ++state.told.kept_edited;
            if (decision.tell_removed_with_edit) state.told.removed_with_edit.push_back(label_of(table, row));
            if (decision.action == ProofAction::delete_unless_brought &&
                !store::run(core, std::string("UPDATE ") + table + " SET synced = ? WHERE recordName = ?",
                            {kProvenUnlessListed, held_name}))
                return false;
            if (decision.action != ProofAction::delete_now) continue;
            if (!delete_row(core, table, held_name)) return false;
            state.listing.moved_aside.erase(held_name);
            if (told_of(table) && state.listing.under_way && !decision.tell_removed_with_edit) ++state.told.removed;
        }
    }
    return true;
}

std::string row_label(const std::string& table, const Json::object& row) { return label_of(table, row); }

bool apply_deletion_record(const store::Transaction& inside, const Json& record, SyncState& state) {
    return prove_deletion(inside, read_deletion_record(record), state);
}

bool keep_unlisted(Core& core, SyncState& state, const std::string& name, const std::string& left,
                   const std::string& change_tag) {
    state.listing.moved_aside[name] = left;
    return store::run(core, "UPDATE documents SET recordChangeTag = ?, synced = ? WHERE recordName = ?",
                      {change_tag, kNotYetListed, name});
}

bool moved_aside(const sync_state::Listing& listing, const Json::object& copy) {
    return listing.moved_aside.count(member(copy, "recordName").string_value()) != 0 &&
           member(copy, "synced").number_value() == kNotYetListed;
}

bool list_again(const store::Transaction& inside) {
    if (!inside.active()) return false;
    SyncState state = sync_state::read(inside);
    if (state.list_again) return true;
    state.list_again = true;
    return sync_state::write(inside, state);
}

void note_set_aside(sync_state::Listing& listing, const std::vector<Json>& set_aside) {
    for (const Json& record : set_aside) {
        std::string name = record["recordName"].string_value();
        if (name.empty()) listing.unproven = true;
        if (const std::string deleted_row = deleted_row_of(name); !deleted_row.empty()) name = deleted_row;
        if (!name.empty()) listing.unproven_names.insert(name);
    }
}

// A complete listing of the zone concludes: the rows it did not bring, and no deletion record proved
// deleted, go up again. The user is told how many, or that the zone was made anew when it is known to
// be another than the one this installation held (its identity record another, or this pass made it).
bool conclude_listing(const store::Transaction& inside, SyncState& state, bool zone_made_here) {
    // Its reads see the rows only inside the transaction: without it nothing is decided.
    if (!inside.active()) return false;
    Core& core = inside.core();
    const bool identity_learnt = !state.zone_identity.empty();
    AbsenceFacts facts;
    facts.listing_done = true;
    facts.listing_unproven = state.listing.unproven;
    // Known by its identity record where this installation had learnt one; else by having made it.
    facts.zone_known_other = identity_learnt ? state.listing.zone_identity != state.zone_identity : zone_made_here;
    const sync_decision::AbsenceDecision decision = decide_absence(facts);
    if (decision.action == AbsenceAction::send_again && !facts.zone_known_other && !keep_unproven_rows(core, state))
        return false;
    if (decision.action == AbsenceAction::send_again) {
        const int resent = send_unlisted_rows_again(inside);
        if (resent < 0) return false;
        if (decision.tell_resent) state.told.resent += resent;
        else state.told.zone_made_anew = true;
    }
    state.zone_identity = state.listing.zone_identity;
    return end_listing(inside, state);
}

}  // namespace sync_listing
