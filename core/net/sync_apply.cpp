// Downloaded change records applied here: each looked up against what this installation holds, decided
// by the rules of sync_decision and written.
#include "core/net/sync_batch_lookups.h"
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <optional>
#include <string>
#include <vector>

using json11::Json;
using store::member;
using sync_repair::repair_settings;
using sync_state::SyncState;
using sync_state::Uploaded;
using own_uploads::is_own_upload;
using own_uploads::upload_digest;
using own_uploads::upload_payload;
using own_uploads::upload_unanswered;
using zone_lifecycle::note_zone_identity;

namespace {

bool delete_everywhere(Core& core, const std::string& name) {
    bool ok = true;
    for (const char* table : {"deleted", "clients", "items", "documents", "inventory"})
        ok = store::run(core, std::string("DELETE FROM ") + table + " WHERE recordName = ?", {name}) && ok;
    return store::run(core, "DELETE FROM document_lines WHERE documentRecordName = ?", {name}) && ok;
}

}  // namespace

namespace sync_apply {

bool settle_own_deletion(const store::Transaction& inside, const std::string& name) {
    Core& core = inside.core();
    bool ok = deletions_made_here::remember(core, name);
    ok = store::run(core, "DELETE FROM deleted WHERE recordName = ?", {name}) && ok;
    for (const char* table : {"clients", "items", "inventory"})
        ok = store::run(core, std::string("DELETE FROM ") + table + " WHERE recordName = ? AND synced <> 0", {name}) && ok;
    ok = store::run(core, "DELETE FROM documents WHERE recordName = ? AND synced <> 0", {name}) && ok;
    if (store::rows(inside, "SELECT 1 FROM documents WHERE recordName = ?", {name}).empty())
        ok = store::run(core, "DELETE FROM document_lines WHERE documentRecordName = ?", {name}) && ok;
    return ok;
}

}  // namespace sync_apply

namespace {

using sync_apply::BatchLookups;
using sync_apply::settle_own_deletion;
using sync_apply::table_of;

// How the user knows a document: its number, or its record name when it has none.
std::string document_label(const Json::object& row, const std::string& name) {
    const std::string& number = member(row, "number_formatted").string_value();
    return number.empty() ? name : number;
}

// What became of one downloaded change record.
enum class Applied {
    written,    // applied (or, by the rules, left as the local row is)
    set_aside,  // no change of a row, not applied
    failed,     // a write failed: the store could not take it
};

Applied written_or_failed(bool ok) { return ok ? Applied::written : Applied::failed; }

// A copy of `document` held here under another name (with an edit not yet uploaded, with
// `pending_only`): the document moved to another number on another installation. None for a reported
// invoice, whose copies the store's merge makes one.
std::optional<Json::object> copy_apart(const store::Transaction& inside, const Json::object& document, bool pending_only) {
    const Json& created = member(document, "created");
    if (!member(document, "nav_transaction_id").string_value().empty() || !created.is_number() ||
        created.number_value() == 0)
        return std::nullopt;
    for (Json::object& copy : store::rows(inside,
                                          std::string("SELECT * FROM documents WHERE created = ? AND type = ? AND "
                                                      "recordName <> ? AND COALESCE(nav_transaction_id, '') = ''") +
                                              (pending_only ? " AND synced = 0" : ""),
                                          {created, member(document, "type"), member(document, "recordName")}))
        if (store::same_document(copy, document)) return std::move(copy);
    return std::nullopt;
}

bool later_than(const Json::object& document, const Json::object& other) {
    return member(document, "modified").number_value() > member(other, "modified").number_value();
}

// The edit of `from` goes on under the name of `onto`, with its number and change tag, to go up over
// the cloud's copy.
bool carry_edit(const store::Transaction& inside, const Json::object& from, const Json::object& onto) {
    Core& core = inside.core();
    const std::string& onto_name = member(onto, "recordName").string_value();
    Json::object carried = from;
    for (const char* kept : {"recordName", "number", "number_formatted", "recordChangeTag"}) carried[kept] = member(onto, kept);
    store::keep_forward_states(carried, onto);
    carried["synced"] = 0;
    std::vector<Json> lines;
    for (Json::object& line : store::rows(inside, "SELECT * FROM document_lines WHERE documentRecordName = ? ORDER BY rowid",
                                          {member(from, "recordName")}))
        lines.emplace_back(std::move(line));
    if (core.save_document(std::move(lines), true, carried).empty()) return false;
    return store::run(core, "UPDATE documents SET recordChangeTag = ?, synced = 0 WHERE recordName = ?",
                      {member(onto, "recordChangeTag"), onto_name});
}

// The copy under `copy`'s name goes (no deletion goes up: the cloud holds the document under the
// other name), and what named it, or is to tell the user its number, names `kept`.
bool drop_copy(Core& core, const Json::object& copy, const Json::object& kept) {
    const std::string& name = member(copy, "recordName").string_value();
    return store::run(core, "DELETE FROM document_lines WHERE documentRecordName = ?", {name}) &&
           store::run(core, "DELETE FROM documents WHERE recordName = ?", {name}) &&
           store::follow_document(core, name, member(kept, "recordName").string_value(),
                                  member(copy, "number_formatted").string_value(),
                                  member(kept, "number_formatted").string_value()) &&
           store::follow_told_number(core, copy, kept);
}

// Whether a row's data carries its lines, if any, as line rows.
bool has_row_lines(const Json& row) {
    const Json& lines = row["lines"];
    if (lines.is_null()) return true;
    if (!lines.is_array()) return false;
    for (const Json& line : lines.array_items())
        if (!line.is_object()) return false;
    return true;
}

// The facts of a downloaded deletion of `name`.
sync_decision::RecordFacts deletion_facts(Core& core, const std::string& name, const SyncState& state,
                                          const std::optional<Json::object>& document) {
    const Uploaded& uploaded = state.uploaded;
    sync_decision::RecordFacts facts;
    facts.kind = sync_decision::RecordKind::deletion;
    facts.zone_identity = name == kZoneIdentityName;
    facts.local_here = document.has_value();
    facts.awaits_merge = document && store::awaits_merge(core, *document);
    facts.in_cloud = document && !member(*document, "recordChangeTag").string_value().empty();
    facts.upload_unanswered = document && upload_unanswered(uploaded, *document);
    facts.own_deletion_sent = is_own_upload(uploaded, name, upload_digest("", ""));
    facts.local_unsynced = document && member(*document, "synced").number_value() == 0;
    facts.listing = state.listing.under_way;
    facts.brought = document && facts.listing && sync_listing::brought(*document);
    return facts;
}

// Whether a client, item or stock row held under the name holds a change not yet uploaded.
bool row_pending(const std::string& name, const BatchLookups& lookups) {
    for (const char* table : {"clients", "items", "inventory"}) {
        const std::optional<Json::object> row = lookups.row(table, name);
        if (row && member(*row, "synced").number_value() == 0) return true;
    }
    return false;
}

// Applies a downloaded deletion as the decision says; the merge's rule is the store's
// (store::awaits_merge: a reported invoice changed here stays, and the merge takes its edit to the
// copy kept).
bool apply_deletion(Core& core, const std::string& name, SyncState& state, BatchLookups& lookups) {
    using sync_decision::Action;
    const std::optional<Json::object> document = lookups.row("documents", name);
    sync_decision::RecordFacts facts = deletion_facts(core, name, state, document);
    facts.row_pending = facts.local_unsynced || (!document && row_pending(name, lookups));
    facts.proof_to_come = facts.row_pending && lookups.brings_deletion_record(name);
    const std::optional<Json::object> copy = facts.local_unsynced ? copy_apart(lookups.inside(), *document, false) : std::nullopt;
    facts.copy_apart = copy.has_value();
    facts.copy_apart_later = copy && later_than(*document, *copy);
    facts.copy_to_come = facts.local_unsynced && !copy && lookups.brings_copy(*document);
    const sync_decision::Decision decision = sync_decision::decide(facts);
    if (decision.tell_kept) state.told.kept_unconfirmed.push_back(document_label(*document, name));
    if (decision.carry_edit) {
        lookups.names_moved();
        if (!carry_edit(lookups.inside(), *document, *copy) || !drop_copy(core, *document, *copy)) return false;
    }
    switch (decision.action) {
        case Action::keep_document_made_here: {
            bool ok = store::run(core, "DELETE FROM deleted WHERE recordName = ?", {name});
            for (const char* table : {"clients", "items", "inventory"})
                ok = store::run(core, std::string("DELETE FROM ") + table + " WHERE recordName = ?", {name}) && ok;
            return ok;
        }
        case Action::settle_own_deletion: return settle_own_deletion(lookups.inside(), name);
        case Action::prove_deletion: {
            // The cloud deleted the copy it held; when is not known here.
            sync_listing::DeletionProof proof;
            proof.deleted.name = name;
            proof.cloud_deletion = true;
            return sync_listing::prove_deletion(lookups.inside(), proof, state);
        }
        case Action::delete_everywhere: return delete_everywhere(core, name);
        default: return true;
    }
}

// A downloaded row as the store keeps it, and what the rules read of it.
struct DownloadedRow {
    std::string name;
    std::string type;
    std::string table;
    std::string text;  // its content as it travelled
    std::string change_tag;
    Json::object row;
};

// Where a record came from: a download (from the zone's start after a refused token, or not), or a
// look-up of names this installation's upload left without an answer.
struct RecordOrigin {
    bool keep_pending = false;
    bool looked_up = false;
    bool listing = false;  // a download from the zone's start
};

// Whether a downloaded copy is of the very row a deletion made here was made on, whatever its change
// tag: a document of the identity deleted (another document under the free number is none), a client,
// item or stock row of its name (the program gives the names). Where the deletion knows no identity
// (an earlier version's), it cannot tell, and counts it the row.
bool same_row(const store::DeletedCopy& deleted, const DownloadedRow& downloaded) {
    if (downloaded.type != "Documents" || deleted.identity.empty()) return true;
    return store::document_identity(downloaded.row) == deleted.identity;
}

// The facts of a downloaded row against what is here.
sync_decision::RecordFacts row_facts(const store::Transaction& inside, const DownloadedRow& downloaded, const std::optional<Json::object>& local,
                                     const std::optional<store::DeletedCopy>& tombstone, const Uploaded& uploaded,
                                     RecordOrigin origin, const std::optional<Json::object>& copy) {
    sync_decision::RecordFacts facts;
    const bool document = downloaded.type == "Documents";
    facts.kind = document ? sync_decision::RecordKind::document : sync_decision::RecordKind::row;
    facts.keep_pending = origin.keep_pending;
    facts.listing = origin.listing;
    facts.looked_up = origin.looked_up;
    facts.own_upload = is_own_upload(uploaded, downloaded.name, upload_digest(downloaded.type, downloaded.text));
    facts.tombstone_here = tombstone.has_value();
    facts.tombstone_tagged = tombstone && !tombstone->change_tag.empty();
    facts.tombstone_of_this_copy = facts.tombstone_tagged && tombstone->change_tag == downloaded.change_tag;
    facts.tombstone_same_row = tombstone && same_row(*tombstone, downloaded);
    facts.copy_apart = copy.has_value();
    facts.copy_apart_later = copy && member(*copy, "synced").number_value() == 0 && later_than(*copy, downloaded.row);
    facts.copy_apart_this_copy = copy && member(*copy, "synced").number_value() != 0 && !downloaded.change_tag.empty() &&
                                 member(*copy, "recordChangeTag").string_value() == downloaded.change_tag;
    if (!local) return facts;
    facts.local_here = true;
    facts.local_unsynced = member(*local, "synced").number_value() == 0;
    facts.local_pending =
        facts.local_unsynced &&
        !own_uploads::same_content(downloaded.table, upload_payload(inside, downloaded.table, *local), downloaded.text);
    if (!document) {
        // Both moments are the wall clocks of the computers that made the changes.
        const double local_moment = member(*local, "modified").number_value();
        const double downloaded_moment = member(downloaded.row, "modified").number_value();
        facts.local_row_stamped = local_moment > 0;
        facts.local_row_later = local_moment > 0 && downloaded_moment > 0 && local_moment > downloaded_moment;
        // The change made here and confirmed is the one another computer's later change stood over.
        const double edited_here = member(*local, "editedHere").number_value();
        facts.own_edit_superseded = !facts.local_unsynced && edited_here > 0 && edited_here == local_moment &&
                                    member(downloaded.row, "supersedes").number_value() == edited_here;
        return facts;
    }
    const std::string& base = member(*local, "recordChangeTag").string_value();
    facts.local_never_uploaded = base.empty();
    facts.upload_unanswered = upload_unanswered(uploaded, *local);
    facts.same_document = store::same_document(*local, downloaded.row);
    facts.edit_from_this_copy = !base.empty() && base == downloaded.change_tag;
    facts.local_later = member(*local, "modified").number_value() > member(downloaded.row, "modified").number_value();
    return facts;
}

// A downloaded document as the store keeps it: its change tag, its search text, and the members an
// older version named otherwise (such a document goes up again in today's shape).
void prepare_document(DownloadedRow& downloaded) {
    Json::object& row = downloaded.row;
    row["recordChangeTag"] = downloaded.change_tag;
    std::string search = search_text(row);
    for (const Json& line : member(row, "lines").array_items()) {
        search += ' ';
        search += search_text(line.object_items());
    }
    row["search"] = normalize_whitespace(search);
    bool legacy = false;
    if (row.count("currency_id")) {
        row.erase("currency_id");
        row.erase("language_id");
        legacy = true;
    }
    if (row.count("referenceRecordName")) {
        row["reference_recordName"] = member(row, "referenceRecordName").string_value();
        row.erase("referenceRecordName");
        legacy = true;
    }
    if (legacy) row["synced"] = 0;
}

// Writes a downloaded row over what its name holds.
bool write_downloaded_row(Core& core, DownloadedRow& downloaded, store::TableWriters& writers) {
    if (downloaded.type == "Documents") {
        const Json::array& lines = member(downloaded.row, "lines").array_items();
        std::vector<Json> document_lines(lines.begin(), lines.end());
        if (core.save_document(std::move(document_lines), true, downloaded.row).empty()) return false;
        return core.save_record(std::move(downloaded.row), "documents");
    }
    if (downloaded.type == "Settings") repair_settings(downloaded.row, core.is_hungarian);
    return writers.write(downloaded.table, downloaded.row);
}

// The deletion made here that a downloaded copy meets: a document's own where its number was deleted
// here more than once (a number taken again), else the latest under the name.
store::StoreRead<std::optional<store::DeletedCopy>> deletion_made_here_of(Core& core, BatchLookups& lookups,
                                                                         const DownloadedRow& downloaded) {
    auto latest = lookups.deleted_here(core, downloaded.name);
    if (!latest.found() || !*latest.found() || downloaded.type != "Documents") return latest;
    const std::string identity = store::document_identity(downloaded.row);
    if ((*latest.found())->identity == identity) return latest;
    auto earlier = deletions_made_here::find_document(core, downloaded.name, identity);
    if (!earlier.found() || *earlier.found()) return earlier;
    return latest;
}

// Does what the decision says of a downloaded row.
Applied apply_row_decision(Core& core, const sync_decision::Decision& decision, DownloadedRow& downloaded,
                           const std::optional<Json::object>& local, const std::optional<Json::object>& copy,
                           SyncState& state, BatchLookups& lookups, store::TableWriters& writers) {
    using sync_decision::Action;
    const std::string& name = downloaded.name;
    if (decision.drop_tombstone && !store::run(core, "DELETE FROM deleted WHERE recordName = ?", {name}))
        return Applied::failed;
    if (decision.tell_overtaken) state.told.overtaken.push_back(document_label(downloaded.row, name));
    if (decision.tell_returned && downloaded.type == "Documents")
        state.told.returned.push_back(document_label(downloaded.row, name));
    if (decision.tell_returned && downloaded.type != "Documents") ++state.told.returned_rows;
    if (decision.tell_edited_after)
        state.told.edited_after_deletion.push_back(sync_listing::row_label(downloaded.table, downloaded.row));
    if (decision.tell_gave_way && downloaded.table == "settings") state.told.settings_gave_way.push_back(name);
    if (decision.tell_gave_way && downloaded.table != "settings")
        state.told.gave_way.push_back(sync_listing::row_label(downloaded.table, local ? *local : downloaded.row));
    // The change here stands over the downloaded one, and names it, so that its computer is told.
    if (decision.supersede &&
        !store::run(core, "UPDATE " + downloaded.table + " SET supersedes = ? WHERE recordName = ?",
                    {member(downloaded.row, "modified"), name}))
        return Applied::failed;
    // Told once: the copy stays, and a later listing bringing it is no news.
    if ((decision.tell_returned || decision.tell_edited_after) && !deletions_made_here::forget(core, name))
        return Applied::failed;
    // One document, two copies: whichever is kept keeps the later of their states that only move
    // forward, and goes up with them where the other copy held them.
    const bool one_document = local && downloaded.type == "Documents" && !decision.move_local_aside &&
                              store::same_document(*local, downloaded.row);
    if (one_document && decision.action != Action::write && !store::take_forward_states(core, *local, downloaded.row))
        return Applied::failed;
    switch (decision.action) {
        case Action::tag_tombstone:
            return written_or_failed(store::set_tombstone_tag(
                core, name, downloaded.change_tag,
                decision.own_copy_deleted ? store::document_identity(downloaded.row) : std::string()));
        case Action::delete_again: {
            // The deletion goes up again, with its record: the row is not written. The cloud was put
            // back: where older deletions were let go, it may have brought those back too.
            ++state.told.deleted_again;
            const store::StoreRead<std::time_t> forgotten = deletions_made_here::forgotten_until(core);
            if (!forgotten.found()) return Applied::failed;
            if (*forgotten.found() > 0) state.told.older_deletions_forgotten = true;
            const auto deleted_read = deletion_made_here_of(core, lookups, downloaded);
            if (!deleted_read.found()) return Applied::failed;
            const auto& deleted = *deleted_read.found();
            // A document's deletion goes with the change tag of the copy; a client's or item's by name.
            const std::string change_tag = downloaded.type == "Documents" ? downloaded.change_tag : std::string();
            return written_or_failed(store::run(core,
                                                "INSERT OR REPLACE INTO deleted(recordName, recordChangeTag, deletedCopy, "
                                                "deletedTable, deletedAt) VALUES (?, ?, ?, ?, ?)",
                                                {name, change_tag, deleted ? deleted->identity : std::string(),
                                                 downloaded.table, deleted ? deleted->deleted_at : 0.0}));
        }
        case Action::tag_local_edit:
            return written_or_failed(store::run(core, "UPDATE documents SET recordChangeTag = ? WHERE recordName = ?",
                                                {downloaded.change_tag, name}));
        case Action::write: {
            if (decision.move_local_aside) {
                const std::optional<Json::object> moved = store::move_document_aside(
                    core, *local, !member(*local, "recordChangeTag").string_value().empty());
                if (!moved) return Applied::failed;
                lookups.names_moved();
                if (decision.lost_by_zone &&
                    !sync_listing::keep_unlisted(core, state, member(*moved, "recordName").string_value(), name,
                                                 member(*local, "recordChangeTag").string_value()))
                    return Applied::failed;
                if (decision.tell_kept)
                    state.told.kept_unconfirmed.push_back(
                        document_label(*moved, member(*moved, "recordName").string_value()));
            }
            // The cloud's copy goes up again with the later states held here, or in the copy apart it
            // takes the place of.
            if (one_document && store::keep_forward_states(downloaded.row, *local)) downloaded.row["synced"] = 0;
            if (decision.drop_copy_apart && store::keep_forward_states(downloaded.row, *copy))
                downloaded.row["synced"] = 0;
            if (!decision.drop_copy_apart) return written_or_failed(write_downloaded_row(core, downloaded, writers));
            lookups.names_moved();
            state.listing.moved_aside.erase(member(*copy, "recordName").string_value());
            // A confirmed edit the copy moved aside holds and the cloud lost goes up again, told so.
            if (decision.carry_edit && member(*copy, "synced").number_value() != 0) ++state.told.resent;
            const Json::object written = downloaded.row;  // the write takes the row
            return written_or_failed(write_downloaded_row(core, downloaded, writers) &&
                                     (!decision.carry_edit || carry_edit(lookups.inside(), *copy, written)) &&
                                     drop_copy(core, *copy, written));
        }
        default: return Applied::written;
    }
}

// Writes one downloaded change record, as the decision over what is here and what came down says.
// Logo addresses are collected for after the page's transaction, so no transfer runs while the store
// is locked. A record that is no change of a row (not an object, without a name, data that is no row,
// a document's lines that are no line rows) is set aside and changes nothing.
Applied apply_downloaded_record(Core& core, const Json& record, SyncState& state, std::time_t now,
                                std::vector<std::string>& logos, RecordOrigin origin, BatchLookups& lookups,
                                store::TableWriters& writers) {
    DownloadedRow downloaded;
    downloaded.name = record["recordName"].string_value();
    downloaded.type = record["recordType"].string_value();
    if (!record.is_object() || downloaded.name.empty()) return Applied::set_aside;
    if (record["deleted"].bool_value()) {
        lookups.wrote(downloaded.name);
        return written_or_failed(apply_deletion(core, downloaded.name, state, lookups));
    }
    if (downloaded.type == kZoneIdentityType) {
        note_zone_identity(state, record["fields"]["data"]["value"]);
        return Applied::written;
    }
    if (downloaded.type == kDeletionType) {
        // The row it names may go: what was looked up ahead of it is looked up again.
        lookups.wrote(Json::parse(record["fields"]["data"]["value"].string_value())["recordName"].string_value());
        return written_or_failed(sync_listing::apply_deletion_record(lookups.inside(), record, state));
    }
    if (downloaded.type == "Assets") {
        logos.push_back(record["fields"]["data"]["value"]["downloadURL"].string_value());
        return Applied::written;
    }
    // Only the account's own tables, and never this installation's own settings rows (its token,
    // accounts, reports and uploads owed), whether or not it has such a row yet. A type of another
    // client of the account is no change of them.
    downloaded.table = table_of(downloaded.type);
    if (downloaded.table.empty() || (downloaded.type == "Settings" && store::is_local_setting(downloaded.name)))
        return Applied::written;

    downloaded.text = record["fields"]["data"]["value"].string_value();
    Json parsed = Json::parse(downloaded.text);
    if (!parsed.is_object() || !has_row_lines(parsed)) return Applied::set_aside;
    downloaded.row = std::move(parsed).object_items();
    downloaded.row["recordName"] = downloaded.name;
    downloaded.row["synced"] = static_cast<double>(now);
    downloaded.change_tag = record["recordChangeTag"].string_value();

    const std::optional<Json::object> local = lookups.row(downloaded.table, downloaded.name);
    // A listing brings no deletion of the name a document moved from: its copy held here under that
    // name goes whether or not it holds an edit.
    const std::optional<Json::object> copy =
        downloaded.type == "Documents" ? copy_apart(lookups.inside(), downloaded.row, !origin.listing) : std::nullopt;
    const std::optional<store::DeletedCopy> tombstone = lookups.tombstone(core, downloaded.name);
    auto facts = row_facts(lookups.inside(), downloaded, local, tombstone, state.uploaded, origin, copy);
    if (tombstone && downloaded.type != "Documents") {
        // The deleter's clock against the editor's.
        facts.tombstone_edited_after = tombstone->deleted_at > 0 &&
                                       member(downloaded.row, "modified").number_value() >= tombstone->deleted_at;
    }
    if (copy && origin.listing && sync_listing::moved_aside(state.listing, *copy)) {
        facts.copy_apart_moved_aside = true;
        facts.copy_apart_later = later_than(*copy, downloaded.row);
    }
    const auto deleted_read = deletion_made_here_of(core, lookups, downloaded);
    if (!deleted_read.found()) return Applied::failed;
    if (const auto& deleted = *deleted_read.found()) {
        facts.deleted_here = origin.listing;
        // A document's copy is its change tag and what it is; a client's or item's, its content.
        const bool document = downloaded.type == "Documents";
        const std::string copy = document ? store::document_identity(downloaded.row)
                                          : upload_digest(downloaded.type, downloaded.text);
        const bool same_tag = !deleted->change_tag.empty() && deleted->change_tag == downloaded.change_tag;
        facts.deleted_here_this_copy = (origin.listing || !document) && !deleted->identity.empty() &&
                                       deleted->identity == copy && (!document || same_tag);
        facts.deleted_here_same_row = same_row(*deleted, downloaded);
        // The deleter's clock against the editor's: a change made at the deletion's moment or after it, to
        // the very row deleted (a document known by its identity).
        const bool very_row = facts.deleted_here_same_row && (!document || !deleted->identity.empty());
        const double modified = member(downloaded.row, "modified").number_value();
        facts.deleted_here_edited_after =
            very_row && deleted->deleted_at > 0 && !facts.deleted_here_this_copy && modified >= deleted->deleted_at;
        facts.deleted_here_made_before = !document && very_row && deleted->deleted_at > 0 && modified > 0 &&
                                         modified < deleted->deleted_at;
    }
    const sync_decision::Decision decision = sync_decision::decide(facts);
    lookups.wrote(downloaded.name);
    if (downloaded.type == "Documents") prepare_document(downloaded);
    // This installation's own upload come back over the copy it replaced: a deletion of it is
    // remembered as made on that one too (store::add_tombstone).
    const std::string local_tag = local ? member(*local, "recordChangeTag").string_value() : std::string();
    if (facts.own_upload && facts.same_document && !local_tag.empty())
        downloaded.row["replacedChangeTag"] =
            local_tag != downloaded.change_tag ? local_tag : member(*local, "replacedChangeTag").string_value();
    // This installation's own change come back stays its own.
    const double edited_here = local ? member(*local, "editedHere").number_value() : 0;
    if (edited_here > 0 && member(downloaded.row, "modified").number_value() == edited_here)
        downloaded.row["editedHere"] = edited_here;
    return apply_row_decision(core, decision, downloaded, local, copy, state, lookups, writers);
}

}  // namespace

namespace sync_apply {

bool apply_pages(const store::Transaction& inside, const std::vector<Json>& pages, bool keep_pending, SyncState& state,
                 std::vector<Json>& set_aside, std::vector<std::string>& logos) {
    if (!inside.active()) return false;
    Core& core = inside.core();
    const std::time_t now = clock_now();
    BatchLookups lookups(inside, pages);
    store::TableWriters writers(core);
    for (const Json& page : pages) {
        for (const Json& record : page["zones"][0]["records"].array_items()) {
            const Applied applied =
                apply_downloaded_record(core, record, state, now, logos,
                                        RecordOrigin{keep_pending, false, state.listing.under_way},
                                        lookups, writers);
            if (applied == Applied::set_aside)
                set_aside.push_back(Json::object{{"recordName", record["recordName"].string_value()},
                                                 {"recordType", record["recordType"].string_value()}});
            if (applied == Applied::failed) return false;
        }
    }
    return true;
}

bool apply_change_record(const store::Transaction& inside, const Json& record, SyncState& state, std::time_t now,
                         std::vector<std::string>& logos) {
    if (!inside.active()) return false;
    Core& core = inside.core();
    BatchLookups lookups(inside);
    store::TableWriters writers(core);
    return apply_downloaded_record(core, record, state, now, logos, RecordOrigin{false, true, false}, lookups, writers) !=
           Applied::failed;
}

}  // namespace sync_apply
