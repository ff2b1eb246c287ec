// The deletions made here that the cloud took, remembered after their tombstones go: a cloud put back
// to a backup older than a deletion brings the deleted copy back to a listing, which knows it by them.
// They are kept for as long as a put-back is likely to reach back (kKeptFor), however many a day
// brings, in a table beside the schema (whose version stays: a file of an earlier version gets it at
// its first use, with the deletions its earlier row kept).
#include "core/net/sync_internal.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <algorithm>

using json11::Json;
using store::DeletedCopy;
using store::member;

namespace {

constexpr const char* kMakeTable =
    "CREATE TABLE IF NOT EXISTS deletions_made_here (recordName VARCHAR PRIMARY KEY, recordChangeTag VARCHAR, "
    "deletedCopy VARCHAR, deletedAt BIGINT, madeAt INT)";
constexpr const char* kMakeIndex =
    "CREATE INDEX IF NOT EXISTS deletions_made_here_made_at ON deletions_made_here(madeAt)";
constexpr const char* kWrite =
    "INSERT OR REPLACE INTO deletions_made_here (recordName, recordChangeTag, deletedCopy, deletedAt, madeAt) "
    "VALUES (?, ?, ?, ?, ?)";

DeletedCopy deletion_of(const Json::object& row) {
    return DeletedCopy{member(row, "recordName").string_value(), member(row, "recordChangeTag").string_value(),
                       member(row, "deletedCopy").string_value(), member(row, "deletedAt").number_value()};
}

// The row kDeletionsMadeHereRow: an earlier version's list of deletions ([{recordName, recordChangeTag,
// deletedCopy}]), or, since, when the oldest deletions let go were taken ({"forgotten_until": moment}).
// A table row keeps the deletion's own moment (deletedAt) apart from when the cloud took it (madeAt),
// by which it is let go.
bool write_forgotten_until(Core& core, std::time_t moment) {
    return core.save_record({{"recordName", store::kDeletionsMadeHereRow},
                             {"value", Json(Json::object{{"forgotten_until", static_cast<double>(moment)}}).dump()},
                             {"synced", -1}},
                            "settings");
}

// The table made, and the earlier row's deletions moved into it (as taken now: their moments were
// not kept). False when a write failed.
bool prepare(Core& core) {
    if (!store::run(core, kMakeTable) || !store::run(core, kMakeIndex)) return false;
    // Unread, the earlier row's deletions could be taken for none: the step fails and is made again.
    Json earlier;
    if (store::read_setting(core, store::kDeletionsMadeHereRow, earlier) != StoreFailure::none) return false;
    if (!earlier.is_array()) return true;
    store::Transaction transaction(core);
    if (!transaction.active()) return false;
    for (const Json& entry : earlier.array_items()) {
        if (!entry.is_object()) continue;
        const DeletedCopy deletion = deletion_of(entry.object_items());
        if (deletion.name.empty()) continue;
        if (!store::run(core, kWrite,
                        {deletion.name, deletion.change_tag, deletion.identity, deletion.deleted_at,
                         static_cast<double>(clock_now())}))
            return false;
    }
    return write_forgotten_until(core, 0) && transaction.commit();
}

// Deletions taken longer ago than the bound go; when any went, the moment of the latest of them is kept.
bool let_old_ones_go(Core& core) {
    const double bound = static_cast<double>(clock_now() - deletions_made_here::kKeptFor);
    const auto latest_read =
        store::read_rows(core, "SELECT MAX(madeAt) AS latest FROM deletions_made_here WHERE madeAt < ?", {bound});
    if (!latest_read.found()) return false;
    const auto& latest = *latest_read.found();
    if (latest.empty() || !member(latest.front(), "latest").is_number()) return true;
    const auto moment = static_cast<std::time_t>(member(latest.front(), "latest").number_value());
    // Unread, the moment kept before is not known: none goes before it is.
    const store::StoreRead<std::time_t> before = deletions_made_here::forgotten_until(core);
    if (!before.found()) return false;
    return store::run(core, "DELETE FROM deletions_made_here WHERE madeAt < ?", {bound}) &&
           write_forgotten_until(core, std::max(moment, *before.found()));
}

// A document deleted here under a number that another document deleted here before held: the earlier
// deletion is kept under a name of that document's own (as the cloud's record of it is), so that a
// put-back bringing it finds it deleted here still. The store's refusal fails the step.
bool keep_earlier_document_aside(Core& core, const DeletedCopy& latest) {
    if (latest.identity.empty() || store::deleted_table(core, latest.name) != "documents") return true;
    const auto earlier = deletions_made_here::find(core, {latest.name});
    if (!earlier.found()) return false;
    const auto kept = earlier.found()->find(latest.name);
    if (kept == earlier.found()->end() || kept->second.identity.empty() || kept->second.identity == latest.identity)
        return true;
    const DeletedCopy& other = kept->second;
    return store::run(core, kWrite,
                      {copy_deletion_record_name(latest.name, other.identity), other.change_tag, other.identity,
                       other.deleted_at, static_cast<double>(clock_now())});
}

}  // namespace

namespace deletions_made_here {

bool remember(Core& core, const std::string& name) {
    const std::optional<DeletedCopy> tombstone = store::tombstone(core, name);
    if (!tombstone) return true;
    if (!prepare(core) || !keep_earlier_document_aside(core, *tombstone)) return false;
    return store::run(core, kWrite,
                      {tombstone->name, tombstone->change_tag, tombstone->identity, tombstone->deleted_at,
                       static_cast<double>(clock_now())}) &&
           let_old_ones_go(core);
}

store::StoreRead<std::optional<DeletedCopy>> find_document(Core& core, const std::string& name,
                                                           const std::string& identity) {
    using Found = store::StoreRead<std::optional<DeletedCopy>>;
    const std::string key = copy_deletion_record_name(name, identity);
    const auto found = find(core, {key});
    if (!found.found()) return Found::refused(found.failure());
    const auto kept = found.found()->find(key);
    if (kept == found.found()->end()) return Found::read(std::nullopt);
    DeletedCopy deletion = kept->second;
    deletion.name = name;
    return Found::read(std::move(deletion));
}

store::StoreRead<std::map<std::string, DeletedCopy>> find(Core& core, const std::vector<std::string>& names) {
    using Found = store::StoreRead<std::map<std::string, DeletedCopy>>;
    std::map<std::string, DeletedCopy> found;
    if (names.empty()) return Found::read(std::move(found));
    if (!prepare(core)) return Found::refused(core.last_write_failure());
    const auto rows = store::read_rows(core,
                                       "SELECT recordName, recordChangeTag, deletedCopy, deletedAt FROM deletions_made_here "
                                       "WHERE recordName IN (SELECT value FROM json_each(?))",
                                       {Json(Json::array(names.begin(), names.end())).dump()});
    if (!rows.found()) return Found::refused(rows.failure());
    for (const Json::object& row : *rows.found()) {
        DeletedCopy deletion = deletion_of(row);
        found.emplace(deletion.name, std::move(deletion));
    }
    return Found::read(std::move(found));
}

bool forget(Core& core, const std::string& name) {
    return prepare(core) && store::run(core, "DELETE FROM deletions_made_here WHERE recordName = ?", {name});
}

store::StoreRead<std::time_t> forgotten_until(Core& core) {
    Json row;
    const StoreFailure failure = store::read_setting(core, store::kDeletionsMadeHereRow, row);
    if (failure != StoreFailure::none) return store::StoreRead<std::time_t>::refused(failure);
    return store::StoreRead<std::time_t>::read(static_cast<std::time_t>(row["forgotten_until"].number_value()));
}

}  // namespace deletions_made_here
