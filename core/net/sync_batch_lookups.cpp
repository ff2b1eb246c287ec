// What a batch of downloaded records looks up once before it is applied: each look-up asks the store
// once for every name the batch brings, until a write makes what was read stale.
#include "core/net/sync_batch_lookups.h"
#include "core/net/sync_internal.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using json11::Json;
using store::member;

namespace {

// The record types that are rows of the account's tables, the table being the type in lower case.
constexpr std::array<const char*, 5> kRowTypes = {"Documents", "Settings", "Clients", "Items", "Inventory"};

// A linear scan of the five listed types; the match is exact and case-sensitive, so "Documents" is
// a row type and "documents" is not.
bool is_row_type(const std::string& type) {
    for (const char* known : kRowTypes) {
        if (type == known) return true;
    }
    return false;
}

}  // namespace

namespace sync_apply {

// The table a record type's rows live in, empty for a type that is none of the account's tables.
std::string table_of(const std::string& type) { return is_row_type(type) ? to_lower(type) : std::string(); }

// Works in two passes over every page's first zone. The first gathers the names for each table,
// and the second runs one IN query per table plus one on the deleted table. Until a name is
// written or names move, the lookups below answer from memory.
BatchLookups::BatchLookups(const store::Transaction& inside, const std::vector<Json>& pages)
    : inside_(&inside), ahead_(true), pages_(&pages) {
    std::map<std::string, Json::array> names;
    Json::array tombstone_names;
    for (const Json& page : pages) {
        for (const Json& record : page["zones"][0]["records"].array_items()) {
            const std::string& name = record["recordName"].string_value();
            // A record without a name can be neither looked up nor written, so it joins no list.
            if (name.empty()) continue;
            // Every named record joins this list, whatever its type and whether or not it is
            // deleted. Each is checked for a tombstone and ends up in names_.
            tombstone_names.push_back(name);
            // A deletion's type is not read; its name is queued for the four tables listed, and
            // settings is not among them.
            if (record["deleted"].bool_value()) {
                // A deletion finds the row of its name in whichever table holds it.
                for (const char* table : {"documents", "clients", "items", "inventory"})
                    names[table].push_back(name);
                continue;
            }
            const std::string table = table_of(record["recordType"].string_value());
            // A record whose type is outside the account's tables brings no row to look up.
            if (table.empty()) continue;
            names[table].push_back(name);
        }
    }
    // Each table is queried once, with its names passed as one dumped JSON array that json_each
    // expands. For example, ["a","b"] returns rows for a and b only, and a name with no row gets
    // no entry.
    for (const auto& [table, table_names] : names) {
        auto& found = rows_[table];
        for (Json::object& row : store::rows(inside, "SELECT * FROM " + table +
                                                       " WHERE recordName IN (SELECT value FROM json_each(?))",
                                             {Json(table_names).dump()}))
            found.emplace(member(row, "recordName").string_value(), std::move(row));
    }
    for (Json::object& row : store::rows(inside,
                                         "SELECT recordName, recordChangeTag, deletedCopy, deletedAt FROM deleted "
                                         "WHERE recordName IN (SELECT value FROM json_each(?))",
                                         {Json(tombstone_names).dump()})) {
        const std::string& name = member(row, "recordName").string_value();
        tombstones_.emplace(name, store::DeletedCopy{name, member(row, "recordChangeTag").string_value(),
                                                     member(row, "deletedCopy").string_value(),
                                                     member(row, "deletedAt").number_value()});
    }
    // names_ keeps duplicates and names of every type, in page order; deleted_here passes them all
    // to one read.
    for (const Json& name : tombstone_names) names_.push_back(name.string_value());
}

std::optional<Json::object> BatchLookups::row(const std::string& table, const std::string& name) const {
    // An unknown name is read fresh with a single-row query, and the first row is taken. A name is
    // unknown when nothing was looked up ahead, when it was written, or after names moved.
    if (!known(name)) {
        auto rows = store::rows(*inside_, "SELECT * FROM " + table + " WHERE recordName = ?", {name});
        if (rows.empty()) return std::nullopt;
        return std::move(rows.front());
    }
    auto table_rows = rows_.find(table);
    // A table that no name of the batch was queued for has no entry here and reads as no row.
    if (table_rows == rows_.end()) return std::nullopt;
    auto found = table_rows->second.find(name);
    if (found == table_rows->second.end()) return std::nullopt;
    return found->second;
}

std::optional<store::DeletedCopy> BatchLookups::tombstone(Core& core, const std::string& name) const {
    // The same fallback applies to tombstones, going through the store's own look-up.
    if (!known(name)) return store::tombstone(core, name);
    auto found = tombstones_.find(name);
    if (found == tombstones_.end()) return std::nullopt;
    return found->second;
}

store::StoreRead<std::optional<store::DeletedCopy>> BatchLookups::deleted_here(Core& core, const std::string& name) {
    using Found = store::StoreRead<std::optional<store::DeletedCopy>>;
    // Without pages, every call reads just this name and overwrites the cache. With pages, the
    // first call reads all the batch's names and later calls reuse them. A refusal leaves the
    // cache unset, so the next call reads again.
    if (!pages_ || !deletions_made_here_) {
        auto read = deletions_made_here::find(core, pages_ ? names_ : std::vector<std::string>{name});
        if (!read.found()) return Found::refused(read.failure());
        deletions_made_here_ = std::move(*read.found());
    }
    auto found = deletions_made_here_->find(name);
    // A name with no remembered deletion is a successful read of nothing, not a refusal.
    if (found == deletions_made_here_->end()) return Found::read(std::nullopt);
    return Found::read(found->second);
}

bool BatchLookups::brings_deletion_record(const std::string& name) const {
    if (!pages_) return false;
    const std::string record_name = deletion_record_name(name);
    // Every record of every page is scanned on each call; only a live record of the deletion type
    // under the derived name counts.
    for (const Json& page : *pages_)
        for (const Json& record : page["zones"][0]["records"].array_items())
            if (record["recordName"].string_value() == record_name &&
                record["recordType"].string_value() == kDeletionType && !record["deleted"].bool_value())
                return true;
    return false;
}

bool BatchLookups::brings_copy(const Json::object& document) const {
    if (!pages_) return false;
    const std::string& name = member(document, "recordName").string_value();
    for (const Json& page : *pages_) {
        for (const Json& record : page["zones"][0]["records"].array_items()) {
            const std::string& other = record["recordName"].string_value();
            // Skips the document's own name, names already written (their copies are applied),
            // deletions and every type but Documents.
            if (other == name || written_.count(other) || record["deleted"].bool_value() ||
                record["recordType"].string_value() != "Documents")
                continue;
            // The copy's row is JSON text in the data field's value; text that does not parse is
            // not an object and is passed over.
            const Json row = Json::parse(record["fields"]["data"]["value"].string_value());
            // The created values must match before same_document makes the fuller comparison.
            if (row.is_object() && member(row.object_items(), "created") == member(document, "created") &&
                store::same_document(row.object_items(), document))
                return true;
        }
    }
    return false;
}

}  // namespace sync_apply
