// The cloud's copies under the names of documents deleted here, looked up before their deletions go
// up. The cloud carries out a deletion on whatever copy holds the change tag it names, and a cloud put
// back to an older state may give that tag again to another document of the same name: a deletion goes
// only where the copy under the name is the very document deleted.
#include "core/net/sync_internal.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <set>

using json11::Json;
using store::member;

namespace deletion_lookup {

namespace {

// Whether a tombstone's deletion waits for a look-up: one made on a known cloud copy (its tag), and a
// document's made before any copy of it was known there. A client's, item's or stock row's name is its
// own (the program gives it), as is an earlier version's tombstone, which knows neither: those go by name.
bool looked_up(const store::DeletedCopy& tombstone, const std::string& deleted_table) {
    return !tombstone.change_tag.empty() || deleted_table == "documents";
}

// What one look-up's answer for a name tells of the deletion under it. A deletion that knows no copy
// deletes in the cloud only the very document it was made on (its identity), whose change tag it then
// takes. (This installation's own upload of a document deleted since came back with the whole download
// that deletions wait for, and gave its tombstone its tag and identity.)
CloudCopy cloud_copy(const Json& record, const store::DeletedCopy& tombstone, std::string& learnt_tag) {
    const std::string& error = record["serverErrorCode"].string_value();
    const bool untagged = tombstone.change_tag.empty();
    if (error == "NOT_FOUND") return untagged ? CloudCopy::absent : CloudCopy::deletable;  // the cloud's answer tells more
    if (!error.empty()) return CloudCopy::unknown;
    const std::string& change_tag = record["recordChangeTag"].string_value();
    // A copy changed since the deletion was made is refused by the cloud itself.
    if (!untagged && change_tag != tombstone.change_tag) return CloudCopy::deletable;
    const Json document = Json::parse(record["fields"]["data"]["value"].string_value());
    const bool deleted_one = record["recordType"].string_value() == "Documents" && document.is_object() &&
                             store::is_deleted_document(tombstone.identity, document.object_items());
    if (!deleted_one) return CloudCopy::another_document;
    if (untagged) learnt_tag = change_tag;
    return change_tag.empty() ? CloudCopy::unknown : CloudCopy::deletable;
}

// The cloud's record of the deletion under a document's name, as the look-up answered it: whether it
// was read (none is an answer), and its data value where it names another document than `tombstone`.
bool read_earlier_record(const std::map<std::string, Json>& answered, const store::DeletedCopy& tombstone,
                         std::string& earlier_record) {
    const auto record = answered.find(deletion_record_name(tombstone.name));
    if (record == answered.end()) return false;
    const std::string& error = record->second["serverErrorCode"].string_value();
    if (error == "NOT_FOUND") return true;
    if (!error.empty()) return false;
    const std::string& value = record->second["fields"]["data"]["value"].string_value();
    const store::DeletedCopy recorded = own_uploads::recorded_deletion(Json::parse(value));
    if (!tombstone.identity.empty() && !recorded.identity.empty() && recorded.identity != tombstone.identity)
        earlier_record = value;
    return true;
}

}  // namespace

store::StoreRead<LookedUp> look_up(Core& core, std::size_t limit, const sync_state::Uploaded& uploaded) {
    using Found = store::StoreRead<LookedUp>;
    LookedUp looked_up_copies;
    std::map<std::string, CloudCopy>& found = looked_up_copies.copies;
    std::vector<store::DeletedCopy> tombstones;
    Json::array wanted;
    std::set<std::string> documents;  // names whose record of the deletion is looked up too
    const auto deleted = store::read_rows(core,
                                          "SELECT recordName, recordChangeTag, deletedCopy, deletedTable FROM deleted "
                                          "ORDER BY recordName LIMIT ?",
                                          {static_cast<double>(limit)});
    if (!deleted.found()) return Found::refused(deleted.failure());
    for (const Json::object& row : *deleted.found()) {
        store::DeletedCopy tombstone{member(row, "recordName").string_value(),
                                     member(row, "recordChangeTag").string_value(),
                                     member(row, "deletedCopy").string_value()};
        if (!looked_up(tombstone, member(row, "deletedTable").string_value())) {
            found[tombstone.name] = CloudCopy::deletable;
            continue;
        }
        // A document that knows no copy in the cloud and that nothing went up for since the last
        // completed download (which would have brought back and tagged any that landed) never got there.
        if (tombstone.change_tag.empty() && !uploaded.count(tombstone.name)) {
            found[tombstone.name] = CloudCopy::absent;
            continue;
        }
        // One request asks for at most `limit` records; the rest wait for the next batch or pass.
        const bool document = member(row, "deletedTable").string_value() == "documents";
        if (wanted.size() + (document ? 2 : 1) > limit) continue;
        wanted.push_back(Json::object{{"recordName", tombstone.name}});
        if (document) {
            wanted.push_back(Json::object{{"recordName", deletion_record_name(tombstone.name)}});
            documents.insert(tombstone.name);
        }
        found[tombstone.name] = CloudCopy::unknown;
        tombstones.push_back(std::move(tombstone));
    }
    if (tombstones.empty()) return Found::read(std::move(looked_up_copies));
    Json reply;
    core.cloudkit_request("records/lookup",
                          Json::object{{"records", std::move(wanted)},
                                       {"zoneID", Json::object{{"zoneName", core.current_account.get()}}}},
                          [&reply](Json answer) { reply = std::move(answer); });
    std::map<std::string, Json> answered;
    for (const Json& record : reply["records"].array_items()) answered[record["recordName"].string_value()] = record;
    for (const store::DeletedCopy& tombstone : tombstones) {
        auto record = answered.find(tombstone.name);
        if (record == answered.end()) continue;
        if (documents.count(tombstone.name)) {
            std::string earlier_record;
            if (!read_earlier_record(answered, tombstone, earlier_record)) continue;
            if (!earlier_record.empty()) looked_up_copies.earlier_records[tombstone.name] = earlier_record;
        }
        std::string learnt_tag;
        CloudCopy copy = cloud_copy(record->second, tombstone, learnt_tag);
        // The deletion is now made on that copy; unwritten, it waits for the next pass.
        if (!learnt_tag.empty() && !store::set_tombstone_tag(core, tombstone.name, learnt_tag, std::string()))
            copy = CloudCopy::unknown;
        found[tombstone.name] = copy;
    }
    return Found::read(std::move(looked_up_copies));
}

}  // namespace deletion_lookup
