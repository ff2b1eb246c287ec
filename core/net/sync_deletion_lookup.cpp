// The cloud's copies under the names of documents deleted here, looked up before their deletions go
// up. The cloud carries out a deletion on whatever copy holds the change tag it names, and a cloud put
// back to an older state may give that tag again to another document of the same name: a deletion goes
// only where the copy under the name is the very document deleted.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

using json11::Json;
using store::member;

namespace deletion_lookup {

namespace {

// What one look-up's answer for a name tells of the deletion under it.
CloudCopy cloud_copy(const Json& record, const std::string& deleted_tag, const std::string& deleted_copy) {
    const std::string& error = record["serverErrorCode"].string_value();
    if (error == "NOT_FOUND") return CloudCopy::deletable;  // the cloud's answer to the deletion tells more
    if (!error.empty()) return CloudCopy::unknown;
    // A copy changed since the deletion was made is refused by the cloud itself.
    if (record["recordChangeTag"].string_value() != deleted_tag) return CloudCopy::deletable;
    const Json document = Json::parse(record["fields"]["data"]["value"].string_value());
    const bool deleted_one = record["recordType"].string_value() == "Documents" && document.is_object() &&
                             store::is_deleted_document(deleted_copy, document.object_items());
    return deleted_one ? CloudCopy::deletable : CloudCopy::another_document;
}

}  // namespace

std::map<std::string, CloudCopy> look_up(Core& core, std::size_t limit) {
    std::map<std::string, CloudCopy> found;
    const auto tombstones = store::rows(core,
                                        "SELECT recordName, recordChangeTag, deletedCopy FROM deleted "
                                        "WHERE recordChangeTag <> '' ORDER BY recordName LIMIT ?",
                                        {static_cast<double>(limit)});
    if (tombstones.empty()) return found;
    Json::array wanted;
    for (const Json::object& tombstone : tombstones) {
        const std::string& name = member(tombstone, "recordName").string_value();
        wanted.push_back(Json::object{{"recordName", name}});
        found[name] = CloudCopy::unknown;
    }
    Json reply;
    core.cloudkit_request("records/lookup",
                          Json::object{{"records", std::move(wanted)},
                                       {"zoneID", Json::object{{"zoneName", core.current_account.get()}}}},
                          [&reply](Json answer) { reply = std::move(answer); });
    std::map<std::string, Json> answered;
    for (const Json& record : reply["records"].array_items()) answered[record["recordName"].string_value()] = record;
    for (const Json::object& tombstone : tombstones) {
        const std::string& name = member(tombstone, "recordName").string_value();
        auto record = answered.find(name);
        if (record == answered.end()) continue;
        found[name] = cloud_copy(record->second, member(tombstone, "recordChangeTag").string_value(),
                                 member(tombstone, "deletedCopy").string_value());
    }
    return found;
}

}  // namespace deletion_lookup
