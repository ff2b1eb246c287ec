// The accounts record: the list of the user's companies, kept as one record of the private database's
// default zone, and the machine brought in line with it. A company's deletion is written there (the
// field "deleted", beside the list) before its zone goes, and is never taken back: any installation
// that reads it finishes the deletion, and one that had the company open keeps it here, told.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <cstdio>
#include <optional>

using json11::Json;

namespace {

const Json default_zone(Json::object{{"zoneName", "_defaultZone"}});

// Members of the row "local": the companies known deleted, those whose zone is known gone, and the
// entry of the open company once it is deleted (its name still names it in the window).
constexpr const char* kDeleted = "accounts_deleted";
constexpr const char* kZoneGone = "accounts_zone_gone";
constexpr const char* kOpenDeleted = "open_account_deleted";
// A write of the record that met another's is read and made again, this many times at most.
constexpr int kRecordWrites = 3;

// The accounts record of a query answer: the one named "accounts"; a lone record without a name
// counts as it. Null when there is none.
const Json* accounts_record(const Json::array& records) {
    for (const Json& record : records) {
        if (record["recordName"].string_value() == "accounts") return &record;
    }
    if (records.size() == 1 && !records[0]["recordName"].is_string()) return &records[0];
    return nullptr;
}

std::set<std::string> id_set(const Json& ids) {
    std::set<std::string> set;
    for (const Json& id : ids.array_items())
        if (id.is_string() && !id.string_value().empty()) set.insert(id.string_value());
    return set;
}

Json id_array(const std::set<std::string>& ids) { return Json::array(ids.begin(), ids.end()); }

// The zone answer names the zone (deleted), or the cloud holds no zone of that name: it is gone.
bool zone_gone(const Json& answer, const std::string& id) {
    const Json& zone = answer["zones"][0]["zoneID"]["zoneName"];
    return (zone.is_string() && zone.string_value() == id) || zone_lifecycle::zone_not_found(answer);
}

// One write of the record over the version read: a create where there was none, else an update
// carried out only on that version.
Json write_body(const cloud_accounts::Record& record) {
    Json::object fields{{"data", Json::object{{"value", Json(record.list).dump()}}}};
    if (!record.deleted.empty()) fields["deleted"] = Json::object{{"value", id_array(record.deleted).dump()}};
    Json::object written{{"recordType", "Settings"}, {"recordName", "accounts"}, {"fields", fields}};
    if (!record.change_tag.empty()) written["recordChangeTag"] = record.change_tag;
    return Json::object{
        {"operations", Json::object{{"operationType", record.change_tag.empty() ? "create" : "update"},
                                    {"record", written}}},
        {"zoneID", default_zone}};
}

}  // namespace

namespace cloud_accounts {

Json query_body() {
    return Json::object{{"query", Json::object{{"recordType", "Settings"}}}, {"zoneID", default_zone}};
}

std::optional<Record> read(const Json& answer) {
    if (answer.is_null() || !answer["serverErrorCode"].string_value().empty()) return std::nullopt;
    // An answer without a record list, or an accounts record whose list cannot be read, tells nothing
    // (taken for an empty list, it would start a first start over the cloud's list).
    const Json& records = answer["records"];
    if (!records.is_array()) return std::nullopt;
    const Json* found = accounts_record(records.array_items());
    if (!found) return Record{};
    const Json& value = (*found)["fields"]["data"]["value"];
    const Json parsed = value.is_string() ? Json::parse(value.string_value()) : Json();
    if (!parsed.is_array()) return std::nullopt;
    Record record;
    record.deleted = id_set(Json::parse((*found)["fields"]["deleted"]["value"].string_value()));
    // A company listed again by a writer that had not learnt of its deletion stays deleted.
    for (const Json& entry : parsed.array_items())
        if (!entry["id"].is_string() || !record.deleted.count(entry["id"].string_value())) record.list.push_back(entry);
    record.change_tag = (*found)["recordChangeTag"].string_value();
    return record;
}

bool lists(const Json::array& list, const std::string& id) {
    for (const Json& entry : list) {
        if (entry["id"].is_string() && entry["id"].string_value() == id) return true;
    }
    return false;
}

std::set<std::string> known_deleted(Core& core) { return id_set(core.setting("local")[kDeleted]); }

Record keep_known(Core& core, const Record& read) {
    Record known = read;
    known.deleted.merge(known_deleted(core));
    known.list.clear();
    for (const Json& entry : read.list)
        if (!known.deleted.count(entry["id"].string_value())) known.list.push_back(entry);
    Json open_entry;
    const Json listed_here = core.setting("accounts");
    for (const Json& entry : listed_here.array_items())
        if (entry["id"].string_value() == core.current_account.get() && !lists(known.list, core.current_account))
            open_entry = entry;
    store::Transaction transaction(core);
    const bool kept = core.save_local_member("accounts", Json(known.list)) &&
                      (known.deleted.empty() || core.save_local_member(kDeleted, id_array(known.deleted))) &&
                      (open_entry.is_null() || core.save_local_member(kOpenDeleted, open_entry));
    if (!kept || !transaction.commit())
        std::fprintf(stderr, "Tavrin: the accounts list read from the cloud could not be stored here\n");
    return known;
}

Json write(Core& core, const Json::array& list, const std::set<std::string>& deleted_now) {
    Json answer;
    for (int attempt = 0; attempt < kRecordWrites; ++attempt) {
        // Read first: a deletion another installation wrote meanwhile is carried on, never written over.
        const Json read_answer = core.cloudkit_exchange("records/query", query_body()).value;
        std::optional<Record> record = read(read_answer);
        if (!record) return read_answer.is_object() ? read_answer : Json(Json::object{});
        record->deleted.merge(known_deleted(core));
        record->deleted.insert(deleted_now.begin(), deleted_now.end());
        record->list.clear();
        for (const Json& entry : list)
            if (!record->deleted.count(entry["id"].string_value())) record->list.push_back(entry);
        answer = core.cloudkit_exchange("records/modify", write_body(*record)).value;
        if (written(answer)) return answer;
        const std::string& refusal = answer["records"][0]["serverErrorCode"].string_value();
        if (refusal != "CONFLICT" && refusal != "EXISTS") break;
    }
    return answer;
}

Json delete_company(Core& core, const Json::array& remaining, const std::string& id) {
    const Json answer = write(core, remaining, {id});
    if (!written(answer)) return answer;
    std::set<std::string> deleted = known_deleted(core);
    deleted.insert(id);
    core.save_local_member(kDeleted, id_array(deleted));
    // A zone that did not go is deleted by the next installation that reads the record, this one too.
    if (zone_gone(core.cloudkit_exchange("zones/modify", zone_operation_body("delete", id)).value, id)) {
        std::set<std::string> gone = id_set(core.setting("local")[kZoneGone]);
        gone.insert(id);
        core.save_local_member(kZoneGone, id_array(gone));
    }
    return answer;
}

bool written(const Json& answer) {
    const Json& record = answer["records"][0];
    return record["recordName"].string_value() == "accounts" && record["serverErrorCode"].string_value().empty();
}

void finish_deletions(Core& core) {
    std::set<std::string> gone = id_set(core.setting("local")[kZoneGone]);
    bool learnt = false;
    for (const std::string& id : known_deleted(core)) {
        if (gone.count(id)) continue;
        if (!zone_gone(core.cloudkit_exchange("zones/modify", zone_operation_body("delete", id)).value, id)) continue;
        gone.insert(id);
        learnt = true;
    }
    if (learnt) core.save_local_member(kZoneGone, id_array(gone));
}

}  // namespace cloud_accounts

void Core::fetch_cloud_settings(JsonCallback done) {
    // The open account may change here: no pass may run meanwhile.
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    open_database();
    cloudkit_request("records/query", cloud_accounts::query_body(),
                     [this, &done](Json answer) { on_cloud_settings(std::move(answer), done); });
}

void Core::on_cloud_settings(Json answer, const JsonCallback& done) {
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    // Only a readable answer may start a first start.
    const std::optional<cloud_accounts::Record> read = cloud_accounts::read(answer);
    if (!read) {
        call_completion(done, std::move(answer));
        return;
    }
    const cloud_accounts::Record known = cloud_accounts::keep_known(*this, *read);
    cloud_accounts::finish_deletions(*this);
    // The open company no longer listed was deleted on another computer: it stays open here with its
    // data, unsynced, its user told once; no company is made in its place.
    const bool open_deleted = current_account != "DEMO" && !cloud_accounts::lists(known.list, current_account);
    if (open_deleted) {
        zone_lifecycle::leave_deleted_account(*this);
        call_completion(done, std::move(answer));
        return;
    }

    if (known.list.empty()) {
        const std::string id = new_record_name();
        if (id.empty()) {
            call_completion(done, std::move(answer));
            return;
        }
        std::puts("FIRST START");
        std::fflush(stdout);
        current_account = id;
        const Json body(Json::object{
            {"operations", Json::object{{"operationType", "create"},
                                        {"zone", Json::object{{"zoneID", Json::object{{"zoneName", id}}}}}}}});
        cloudkit_request("zones/modify", body,
                         [this, &done](Json created) { save_cloud_settings(std::move(created), done); });
        return;
    }
    if (current_account == "DEMO") {
        call_completion(done, std::move(answer));
        return;
    }
    fetch_zone_changes(sync_zone_entry(), [&done](Json result) { call_completion(done, std::move(result)); });
}

void Core::save_cloud_settings(Json, const JsonCallback& done) {
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    const Json::array list{Json::object{{"id", current_account.get()}, {"name", translated("1_account", "")}}};
    on_cloud_settings_saved(cloud_accounts::write(*this, list, {}), done);
}

void Core::on_cloud_settings_saved(Json answer, const JsonCallback& done) {
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    // The new account's database does not exist yet: it is made with its schema and default rows.
    open_database();
    save_local_member("accounts", Json(Json::array{Json::object{{"id", current_account.get()},
                                                                 {"name", translated("1_account", "")}}}));
    call_completion(done, std::move(answer));
}
