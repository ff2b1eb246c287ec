// The accounts record: the list of the user's companies, kept as one record of the private database's
// default zone, and the machine brought in line with it. A company's deletion is written there (the
// field "deleted", beside the list) before its zone goes, and is never taken back: any installation
// that reads it finishes the deletion, and one that had the company open keeps it here, told. Every
// write is the list just read with this installation's own change made on it, so that no installation
// drops another's company: an entry leaves only through "deleted", and a record missing or unreadable
// proves nothing. Every reading joins the record with what this installation knows, both ways: the
// companies and the deletions it lacks are written back into it.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

using json11::Json;

namespace {

const Json default_zone(Json::object{{"zoneName", "_defaultZone"}});

// Members of the row "local": the companies known deleted, and the entry of the open company once it
// is deleted (its name still names it in the window).
constexpr const char* kDeleted = "accounts_deleted";
constexpr const char* kOpenDeleted = "open_account_deleted";
// Member of "local", and of what a run carries into the next file opened: the deleted companies whose
// zone the cloud said is gone. Their deletion is not asked for again.
constexpr const char* kZonesGone = "accounts_zones_gone";
// Member of "local", and of what a run carries: when each company's entry was last added or renamed.
constexpr const char* kNamed = "accounts_named";
// A write of the record that met another's is read and made again, this many times at most.
constexpr int kRecordWrites = 3;

const std::string& id_of(const Json& entry) { return entry["id"].string_value(); }

// The accounts record of a query answer: the one named "accounts"; a lone record without a name
// counts as it. Null when there is none.
const Json* accounts_record(const Json::array& records) {
    for (const Json& record : records) {
        if (record["recordName"].string_value() == "accounts") return &record;
    }
    if (records.size() == 1 && !records[0]["recordName"].is_string()) return &records[0];
    return nullptr;
}

cloud_accounts::IdSet id_set(const Json& ids) {
    cloud_accounts::IdSet set;
    for (const Json& id : ids.array_items())
        if (id.is_string() && !id.string_value().empty()) set.insert(id.string_value());
    return set;
}

Json id_array(const cloud_accounts::IdSet& ids) { return Json::array(ids.begin(), ids.end()); }

cloud_accounts::NamedAt named_of(const Json& moments) {
    cloud_accounts::NamedAt named;
    for (const auto& [id, moment] : moments.object_items())
        if (!id.empty() && moment.is_number()) named[id] = moment.number_value();
    return named;
}

Json named_json(const cloud_accounts::NamedAt& named) { return Json(Json::object(named.begin(), named.end())); }

double moment_of(const cloud_accounts::NamedAt& named, const std::string& id) {
    const auto found = named.find(id);
    return found == named.end() ? 0 : found->second;
}

// Each company's latest moment of both.
void take_later(cloud_accounts::NamedAt& named, const cloud_accounts::NamedAt& other) {
    for (const auto& [id, moment] : other)
        if (moment > moment_of(named, id)) named[id] = moment;
}

// The moments known here: this file's and this run's; or the store's refusal of the file's.
store::StoreRead<cloud_accounts::NamedAt> named_here(Core& core) {
    const store::StoreRead<Json> local = core.setting("local");
    if (!local.found()) return store::StoreRead<cloud_accounts::NamedAt>::refused(local.failure());
    cloud_accounts::NamedAt named = named_of((*local.found())[kNamed]);
    take_later(named, named_of(core.companies_known_here[kNamed]));
    return store::StoreRead<cloud_accounts::NamedAt>::read(std::move(named));
}

// Keeps what this installation now knows for the next company file opened this run.
void carry_known(Core& core, const Json::array& list, const cloud_accounts::IdSet& deleted,
                 const cloud_accounts::NamedAt& named) {
    core.companies_known_here = Json::object{{"accounts", list},
                                              {"deleted", id_array(deleted)},
                                              {kNamed, named_json(named)},
                                              {kZonesGone, core.companies_known_here[kZonesGone]}};
}

store::StoreRead<cloud_accounts::IdSet> zones_known_gone(Core& core) {
    const store::StoreRead<Json> local = core.setting("local");
    if (!local.found()) return store::StoreRead<cloud_accounts::IdSet>::refused(local.failure());
    cloud_accounts::IdSet gone = id_set((*local.found())[kZonesGone]);
    const cloud_accounts::IdSet carried = id_set(core.companies_known_here[kZonesGone]);
    gone.insert(carried.begin(), carried.end());
    return store::StoreRead<cloud_accounts::IdSet>::read(std::move(gone));
}

// The cloud said these deleted companies' zones are gone: kept here and for the run.
void keep_zones_gone(Core& core, const cloud_accounts::IdSet& gone) {
    Json::object known = core.companies_known_here.object_items();
    known[kZonesGone] = id_array(gone);
    core.companies_known_here = Json(known);
    if (!core.save_local_member(kZonesGone, id_array(gone)))
        std::fprintf(stderr, "Tavrin: the deleted companies' zones found gone could not be noted here\n");
}

// The entry of the list with the id, or none.
Json* entry_of(Json::array& list, const std::string& id) {
    for (Json& entry : list)
        if (entry["id"].is_string() && cloud_accounts::same_id(id_of(entry), id)) return &entry;
    return nullptr;
}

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
    if (!record.named.empty()) fields["named"] = Json::object{{"value", named_json(record.named).dump()}};
    Json::object written{{"recordType", "Settings"}, {"recordName", "accounts"}, {"fields", fields}};
    if (record.found) written["recordChangeTag"] = record.change_tag;
    return Json::object{
        {"operations", Json::object{{"operationType", record.found ? "update" : "create"}, {"record", written}}},
        {"zoneID", default_zone}};
}

// The entries that `order` names take, among themselves, the order it gives; the others keep their
// places.
void reorder(Json::array& list, const Json::array& order) {
    std::vector<std::size_t> places;
    Json::array ordered;
    for (const Json& wanted : order) {
        for (std::size_t place = 0; place < list.size(); ++place) {
            if (!list[place]["id"].is_string() || !cloud_accounts::same_id(id_of(list[place]), id_of(wanted)) ||
                std::find(places.begin(), places.end(), place) != places.end())
                continue;
            places.push_back(place);
            ordered.push_back(list[place]);
            break;
        }
    }
    std::sort(places.begin(), places.end());
    for (std::size_t index = 0; index < places.size(); ++index) list[places[index]] = ordered[index];
}

}  // namespace

namespace cloud_accounts {

bool same_id(const std::string& first, const std::string& second) { return to_upper(first) == to_upper(second); }

bool IdLess::operator()(const std::string& first, const std::string& second) const {
    return to_upper(first) < to_upper(second);
}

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
    if (!found) {
        // A page with more to come may lack the record only because it is on a later page.
        if (!answer["continuationMarker"].is_null()) return std::nullopt;
        return Record{};
    }
    const Json& value = (*found)["fields"]["data"]["value"];
    const Json parsed = value.is_string() ? Json::parse(value.string_value()) : Json();
    if (!parsed.is_array()) return std::nullopt;
    Record record;
    record.found = true;
    record.deleted = id_set(Json::parse((*found)["fields"]["deleted"]["value"].string_value()));
    record.named = named_of(Json::parse((*found)["fields"]["named"]["value"].string_value()));
    // A company listed again by a writer that had not learnt of its deletion stays deleted.
    for (const Json& entry : parsed.array_items())
        if (!entry["id"].is_string() || !record.deleted.count(id_of(entry))) record.list.push_back(entry);
    record.change_tag = (*found)["recordChangeTag"].string_value();
    return record;
}

bool lists(const Json::array& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(),
                       [&id](const Json& entry) { return entry["id"].is_string() && same_id(id_of(entry), id); });
}

Record merged(const Record& read, const Change& change) {
    Record result = read;
    result.deleted.insert(change.deleted.begin(), change.deleted.end());
    result.list.clear();
    for (const Json& entry : read.list)
        if (!entry["id"].is_string() || !result.deleted.count(id_of(entry))) result.list.push_back(entry);
    std::map<std::string, std::size_t, IdLess> places;
    for (std::size_t place = 0; place < result.list.size(); ++place)
        if (result.list[place]["id"].is_string()) places.emplace(id_of(result.list[place]), place);
    for (const Json& entry : change.entries) {
        if (!entry["id"].is_string() || id_of(entry).empty() || result.deleted.count(id_of(entry))) continue;
        const auto [listed, added] = places.emplace(id_of(entry), result.list.size());
        if (added)
            result.list.push_back(entry);
        else if (moment_of(change.named, id_of(entry)) >= moment_of(read.named, id_of(entry)))
            result.list[listed->second] = entry;  // an older entry written meanwhile never undoes a later one
    }
    take_later(result.named, change.named);
    reorder(result.list, change.order);
    return result;
}

bool note_named(Core& core, const NamedAt& moments) {
    if (moments.empty()) return true;
    const store::StoreRead<NamedAt> read = named_here(core);
    if (!read.found()) return false;
    NamedAt named = *read.found();
    take_later(named, moments);
    Json::object carried = core.companies_known_here.object_items();
    carried[kNamed] = named_json(named);
    core.companies_known_here = Json(carried);
    return core.save_local_member(kNamed, named_json(named));
}

// The companies known deleted: those of the file's row "local" as read, and this run's.
IdSet deleted_known(Core& core, const Json& local) {
    IdSet known = id_set(local[kDeleted]);
    const IdSet carried = id_set(core.companies_known_here["deleted"]);
    known.insert(carried.begin(), carried.end());
    return known;
}

store::StoreRead<IdSet> known_deleted(Core& core) {
    const store::StoreRead<Json> local = core.setting("local");
    if (!local.found()) return store::StoreRead<IdSet>::refused(local.failure());
    return store::StoreRead<IdSet>::read(deleted_known(core, *local.found()));
}

store::StoreRead<Record> keep_known(Core& core, const Record& read) {
    // Unread, what is known here could be taken for nothing: nothing is joined nor written.
    const store::StoreRead<Json> local = core.setting("local");
    const store::StoreRead<Json> listed = core.setting("accounts");
    if (!local.found()) return store::StoreRead<Record>::refused(local.failure());
    if (!listed.found()) return store::StoreRead<Record>::refused(listed.failure());
    Record known = read;
    const IdSet here = deleted_known(core, *local.found());
    known.deleted.insert(here.begin(), here.end());
    // One set, merged both ways by id: the cloud's companies in its order, then those known here that
    // it lacks (a record put back or written again from another list proves nothing). A company leaves
    // only through a deletion. Of two entries of one company the later added or renamed stands (a
    // record put back to before a rename brings the old name).
    const Json::array listed_here = listed.found()->array_items();
    const Json::array carried = core.companies_known_here["accounts"].array_items();
    const NamedAt named_in_file = named_of((*local.found())[kNamed]);
    const NamedAt named_in_run = named_of(core.companies_known_here[kNamed]);
    take_later(known.named, named_in_file);
    take_later(known.named, named_in_run);
    known.list.clear();
    // Each company's place in the list, and the moment of the entry standing there.
    std::map<std::string, std::pair<std::size_t, double>, IdLess> joined;
    const std::pair<const Json::array*, const NamedAt*> sides[] = {
        {&read.list, &read.named}, {&listed_here, &named_in_file}, {&carried, &named_in_run}};
    for (const auto& [side, moments] : sides) {
        for (const Json& entry : *side) {
            if (!entry["id"].is_string()) {
                known.list.push_back(entry);
                continue;
            }
            if (known.deleted.count(id_of(entry))) continue;
            const double moment = moment_of(*moments, id_of(entry));
            const auto [standing, added] = joined.emplace(id_of(entry), std::make_pair(known.list.size(), moment));
            if (added) {
                known.list.push_back(entry);
            } else if (moment > standing->second.second) {
                known.list[standing->second.first] = entry;
                standing->second.second = moment;
            }
        }
    }
    // Listed in another case, the open company keeps here the id its file and zone are named by.
    if (Json* listed_open = entry_of(known.list, core.current_account)) {
        Json::object entry = listed_open->object_items();
        entry["id"] = core.current_account.get();
        *listed_open = Json(entry);
    }
    // Deleted, the open company's entry is kept apart, naming it in the window.
    Json::array searched = listed_here;
    const Json* open_entry = entry_of(searched, core.current_account);
    const bool open_deleted = known.deleted.count(core.current_account) > 0;
    store::Transaction transaction(core);
    const bool kept = core.save_local_member("accounts", Json(known.list)) &&
                      (known.deleted.empty() || core.save_local_member(kDeleted, id_array(known.deleted))) &&
                      (known.named.empty() || core.save_local_member(kNamed, named_json(known.named))) &&
                      (!open_entry || !open_deleted || core.save_local_member(kOpenDeleted, *open_entry));
    if (!kept || !transaction.commit())
        std::fprintf(stderr, "Tavrin: the accounts list read from the cloud could not be stored here\n");
    carry_known(core, known.list, known.deleted, known.named);
    return store::StoreRead<Record>::read(std::move(known));
}

store::StoreRead<Record> join(Core& core, const Record& read) {
    const store::StoreRead<Record> kept = keep_known(core, read);
    if (!kept.found()) return kept;
    const Record& known = *kept.found();
    IdSet listed;
    for (const Json& entry : read.list)
        if (entry["id"].is_string()) listed.insert(id_of(entry));
    Change lacking;
    lacking.named = known.named;
    for (const Json& entry : known.list)
        if (entry["id"].is_string() && (!listed.count(id_of(entry)) ||
                                        moment_of(known.named, id_of(entry)) > moment_of(read.named, id_of(entry))))
            lacking.entries.push_back(entry);
    for (const std::string& id : known.deleted)
        if (!read.deleted.count(id)) lacking.deleted.insert(id);
    if ((!lacking.entries.empty() || !lacking.deleted.empty()) && !written(write(core, lacking)))
        std::fprintf(stderr, "Tavrin: the companies known here could not be written back into the accounts record\n");
    return kept;
}

bool write_again(Core& core, const Record& read) {
    const store::StoreRead<Record> known = join(core, read);
    if (!known.found()) return false;
    if (lists(known.found()->list, core.current_account)) return true;
    // The open company was never listed here (its file opened before any reading): it goes in under
    // the name a new company takes, which its user can change.
    Change open;
    open.entries.push_back(Json::object{{"id", core.current_account.get()}, {"name", core.translated("1_account", "")}});
    if (!written(write(core, open)))
        std::fprintf(stderr, "Tavrin: the open company could not be written into the accounts record\n");
    return true;
}

Json write(Core& core, const Change& change) {
    Change with_known = change;
    // Unread, the deletions known here could be written out of the record: nothing is asked of the
    // cloud, and the answer tells nothing written.
    const store::StoreRead<IdSet> here = known_deleted(core);
    if (!here.found()) return Json::object{{"storeFailure", static_cast<int>(here.failure())}};
    with_known.deleted.insert(here.found()->begin(), here.found()->end());
    Json answer;
    for (int attempt = 0; attempt < kRecordWrites; ++attempt) {
        // Read first: what another installation wrote meanwhile is carried on, never written over.
        const Json read_answer = core.cloudkit_exchange("records/query", query_body()).value;
        const std::optional<Record> record = read(read_answer);
        if (!record) return read_answer.is_object() ? read_answer : Json(Json::object{});
        answer = core.cloudkit_exchange("records/modify", write_body(merged(*record, with_known))).value;
        if (written(answer)) return answer;
        const std::string& refusal = answer["records"][0]["serverErrorCode"].string_value();
        if (refusal != "CONFLICT" && refusal != "EXISTS") break;
    }
    return answer;
}

bool written(const Json& answer) {
    const Json& record = answer["records"][0];
    return record["recordName"].string_value() == "accounts" && record["serverErrorCode"].string_value().empty();
}

void keep_live(Core& core) {
    store::Transaction transaction(core);
    sync_state::SyncState state = sync_state::read(transaction);
    if (transaction.active() && state.zone != sync_state::ZoneState::deleted_elsewhere) return;
    state.zone = sync_state::ZoneState::in_use;
    state.told.account_deleted = false;
    if (!sync_state::write(transaction, state) || !core.save_local_member(kOpenDeleted, Json()) || !transaction.commit())
        std::fprintf(stderr, "Tavrin: the company listed again could not be noted here\n");
}

Json delete_company(Core& core, const std::string& id) {
    Change change;
    change.deleted.insert(id);
    const Json answer = write(core, change);
    if (!written(answer)) return answer;
    // The record names the deletion now: unread here, it is noted at the next reading of the record,
    // and the zone goes all the same.
    const store::StoreRead<IdSet> known = known_deleted(core);
    const store::StoreRead<NamedAt> named = named_here(core);
    if (known.found() && named.found()) {
        IdSet deleted = *known.found();
        deleted.insert(id);
        carry_known(core, core.companies_known_here["accounts"].array_items(), deleted, *named.found());
        if (!core.save_local_member(kDeleted, id_array(deleted)))
            std::fprintf(stderr, "Tavrin: the company's deletion could not be noted here\n");
    } else {
        std::fprintf(stderr, "Tavrin: the company's deletion could not be noted here\n");
    }
    // A zone that did not go is deleted by the next installation that reads the record, this one too;
    // until then the removal is not done.
    const Json zone_answer = core.cloudkit_exchange("zones/modify", zone_operation_body("delete", id)).value;
    if (zone_gone(zone_answer, id)) {
        // Unread, the zones gone are not written over: the next reading asks the cloud again.
        const store::StoreRead<IdSet> gone = zones_known_gone(core);
        if (gone.found()) {
            IdSet now_gone = *gone.found();
            now_gone.insert(id);
            keep_zones_gone(core, now_gone);
        }
        return answer;
    }
    Json::object pending = zone_answer.is_object() ? zone_answer.object_items() : Json::object{};
    pending["deletionPending"] = id;
    return pending;
}

bool deletion_pending(const Json& answer) { return answer["deletionPending"].is_string(); }

void finish_deletions(Core& core) {
    // Unread, no zone is asked for: the next reading of the record finishes them.
    const store::StoreRead<IdSet> gone_read = zones_known_gone(core);
    const store::StoreRead<IdSet> deleted = known_deleted(core);
    if (!gone_read.found() || !deleted.found()) return;
    IdSet gone = *gone_read.found();
    bool learnt = false;
    for (const std::string& id : *deleted.found()) {
        if (gone.count(id)) continue;
        if (!zone_gone(core.cloudkit_exchange("zones/modify", zone_operation_body("delete", id)).value, id)) continue;
        gone.insert(id);
        learnt = true;
    }
    if (learnt) keep_zones_gone(core, gone);
}

}  // namespace cloud_accounts

void Core::fetch_cloud_settings(JsonCallback done) {
    // The open account may change here: no pass may run meanwhile.
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    open_database();
    // A company whose file cannot be opened asks nothing of the cloud: the window tells why.
    if (unopened_file()) {
        call_completion(done, Json());
        return;
    }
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
    const bool sample = current_account == "DEMO";
    // No accounts record proves nothing of the company open here (a first start's write that failed, a
    // record lost): it stays live and syncs, and once its zone has answered the record is written again
    // with the companies known here. With the sample company open no zone can tell that this is the
    // cloud those companies live in: nothing is written, and no first company is made over them.
    if (!read->found && !sample) {
        const ChangeDownload download = download_changes();
        const store::StoreRead<bool> deleted = company_deleted_elsewhere();
        // Unread here, nothing is joined nor written: the next reading does it.
        if (download.result == ChangeDownload::Result::whole && deleted.found() && !*deleted.found() &&
            !cloud_accounts::join(*this, *read).found())
            std::fprintf(stderr, "Tavrin: the companies known here could not be read; the accounts record waits\n");
        call_completion(done, download.last_reply);
        return;
    }
    // Unread, the companies listed here are not known: no first company is made, nothing is written.
    const store::StoreRead<Json> listed = setting("accounts");
    if (!listed.found() || (!read->found && !listed.found()->array_items().empty())) {
        call_completion(done, std::move(answer));
        return;
    }
    const store::StoreRead<cloud_accounts::Record> joined = cloud_accounts::join(*this, *read);
    if (!joined.found()) {
        call_completion(done, std::move(answer));
        return;
    }
    const cloud_accounts::Record& known = *joined.found();
    cloud_accounts::finish_deletions(*this);
    // The open company a deletion names was deleted on another computer: it stays open here with its
    // data, unsynced, its user told once; no company is made in its place. Any other is live, whatever
    // an earlier reading concluded: what a list lacks proves nothing.
    if (!sample && known.deleted.count(current_account)) {
        zone_lifecycle::leave_deleted_account(*this);
        call_completion(done, std::move(answer));
        return;
    }
    if (!sample) cloud_accounts::keep_live(*this);

    if (sample && known.list.empty()) {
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
    if (sample) {
        call_completion(done, std::move(answer));
        return;
    }
    call_completion(done, download_changes().last_reply);
}

void Core::save_cloud_settings(Json, const JsonCallback& done) {
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    cloud_accounts::Change change;
    change.entries.push_back(Json::object{{"id", current_account.get()}, {"name", translated("1_account", "")}});
    on_cloud_settings_saved(cloud_accounts::write(*this, change), done);
}

void Core::on_cloud_settings_saved(Json answer, const JsonCallback& done) {
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    // The new account's database does not exist yet: it is made with its schema and default rows.
    open_database();
    if (!unopened_file())
        save_local_member("accounts", Json(Json::array{Json::object{{"id", current_account.get()},
                                                                     {"name", translated("1_account", "")}}}));
    call_completion(done, std::move(answer));
}
