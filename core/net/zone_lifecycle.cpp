// The zone's lifecycle: its identity record, which tells it from a zone deleted and made anew under the
// same name; a zone the cloud no longer holds, made again while the account is still listed; and an
// account deleted on another computer, whose zone this installation leaves alone.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <cstdio>
#include <optional>
#include <string>

using json11::Json;
using sync_state::SyncState;
using sync_state::ZoneState;

namespace zone_lifecycle {

std::string identity_of(const Json& value) {
    // A text is what this program writes; a value of another shape (an older or another client's) is
    // kept as its JSON text, so that it is learnt all the same and a zone made anew still differs.
    if (value.is_string() && !value.string_value().empty()) return value.string_value();
    return value.dump();
}

// The zone's identity record came down: a listing of the zone from its start keeps it to tell this
// zone from one made anew; any other download is of the zone this installation knows.
void note_zone_identity(SyncState& state, const Json& value) {
    const std::string identity = identity_of(value);
    if (state.listing.under_way) state.listing.zone_identity = identity;
    else state.zone_identity = identity;
}

bool keep_identity(Core& core, const std::string& identity) {
    store::Transaction transaction(core);
    if (!transaction.active()) return false;
    SyncState state = sync_state::read(transaction);
    state.zone_identity = identity;
    return sync_state::write(transaction, state) && transaction.commit();
}

void add_identity_create(Json::array& operations, Core::SentRecords& sent) {
    const std::string identity = new_record_name();
    operations.push_back(own_uploads::replace_operation("create", kZoneIdentityType, kZoneIdentityName, identity));
    sent[{kZoneIdentityType, kZoneIdentityName}] = identity;
}

// Whether the cloud holds no zone of the account any more (deleted, by another installation or by
// hand).
bool zone_not_found(const Json& reply) { return reply["serverErrorCode"].string_value() == "ZONE_NOT_FOUND"; }

void leave_deleted_account(Core& core) {
    store::Transaction transaction(core);
    SyncState state = sync_state::read(transaction);
    if (transaction.active() && state.zone == ZoneState::deleted_elsewhere) return;  // known, and told already
    state.zone = ZoneState::deleted_elsewhere;
    state.told.account_deleted = true;
    if (!sync_state::write(transaction, state) || !transaction.commit())
        std::fprintf(stderr, "Tavrin: the company's deletion on another computer could not be noted here\n");
}

namespace {

// A zone missing while no deletion names its company is made again only when it is still missing this
// long after it was first found so: a deletion under way (its record read between the two writes of
// one another installation makes) or a cloud being put back has settled by then.
constexpr std::time_t kZoneMissingConfirmSeconds = 120;

// Notes the first sight of the missing zone; true once it has been missing long enough.
bool missing_long_enough(Core& core) {
    store::Transaction transaction(core);
    // Unread, the first sight is not known: nothing is made, and the next pass asks again.
    if (!transaction.active()) return false;
    SyncState state = sync_state::read(transaction);
    const std::time_t now = clock_now();
    // A clock set back counts from now.
    if (state.zone_missing_since != 0 && state.zone_missing_since <= now)
        return now - state.zone_missing_since >= kZoneMissingConfirmSeconds;
    state.zone_missing_since = now;
    if (!sync_state::write(transaction, state) || !transaction.commit())
        std::fprintf(stderr, "Tavrin: the missing zone's first sight could not be noted here\n");
    return false;
}

}  // namespace

bool remake_missing_zone(Core& core) {
    // Only the accounts record read whole tells: without it nothing is made and nothing concluded, and
    // the next pass asks again.
    const std::optional<cloud_accounts::Record> read =
        cloud_accounts::read(core.cloudkit_exchange("records/query", cloud_accounts::query_body()).value);
    if (!read) return false;
    // With no record either (a cloud put back to before the company, or both lost), only the deletions
    // known here can name the company; none does, so it is made again with its record, which waits
    // for nothing else.
    // Unread here, the deletions known here are not known: nothing is made, and the next pass asks again.
    const store::StoreRead<cloud_accounts::IdSet> deletions =
        read->found ? store::StoreRead<cloud_accounts::IdSet>::read({}) : cloud_accounts::known_deleted(core);
    const store::StoreRead<cloud_accounts::Record> joined =
        read->found ? cloud_accounts::join(core, *read) : store::StoreRead<cloud_accounts::Record>::read({});
    if (!deletions.found() || !joined.found()) return false;
    const bool deleted = read->found ? joined.found()->deleted.count(core.current_account) > 0
                                     : deletions.found()->count(core.current_account) > 0;
    if (deleted) {
        leave_deleted_account(core);
        return false;
    }
    if (!missing_long_enough(core)) return false;
    if (!read->found && !cloud_accounts::write_again(core, *read)) return false;
    core.cloudkit_exchange("zones/modify", zone_operation_body("create", core.current_account));
    return true;
}

}  // namespace zone_lifecycle

store::StoreRead<bool> Core::company_deleted_elsewhere() {
    const store::StoreRead<SyncState> state = sync_state::read_stored(*this);
    if (!state.found()) return store::StoreRead<bool>::refused(state.failure());
    return store::StoreRead<bool>::read(state.found()->zone == ZoneState::deleted_elsewhere);
}

void Core::learn_zone_identity() {
    Json reply;
    cloudkit_request("records/lookup",
                     Json::object{{"records", Json::array{Json::object{{"recordName", kZoneIdentityName}}}},
                                  {"zoneID", Json::object{{"zoneName", current_account.get()}}}},
                     [&reply](Json answer) { reply = std::move(answer); });
    const Json& record = reply["records"][0];
    if (record["recordType"].string_value() != kZoneIdentityType) return;
    zone_lifecycle::keep_identity(*this, zone_lifecycle::identity_of(record["fields"]["data"]["value"]));
}
