// The zone's lifecycle: its identity record, which tells it from a zone deleted and made anew under the
// same name, and a zone the cloud no longer holds.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <string>

using json11::Json;
using sync_state::SyncState;

namespace zone_lifecycle {

// The zone's identity record came down: a listing of the zone from its start keeps it to tell this
// zone from one made anew; any other download is of the zone this installation knows.
void note_zone_identity(SyncState& state, const std::string& identity) {
    if (state.listing.under_way) state.listing.zone_identity = identity;
    else state.zone_identity = identity;
}

// Whether the cloud holds no zone of the account any more (deleted, by another installation or by
// hand).
bool zone_not_found(const Json& reply) { return reply["serverErrorCode"].string_value() == "ZONE_NOT_FOUND"; }

}  // namespace zone_lifecycle

void Core::learn_zone_identity() {
    Json reply;
    cloudkit_request("records/lookup",
                     Json::object{{"records", Json::array{Json::object{{"recordName", kZoneIdentityName}}}},
                                  {"zoneID", Json::object{{"zoneName", current_account.get()}}}},
                     [&reply](Json answer) { reply = std::move(answer); });
    const Json& record = reply["records"][0];
    const Json& identity = record["fields"]["data"]["value"];
    if (record["recordType"].string_value() != kZoneIdentityType || !identity.is_string() ||
        identity.string_value().empty())
        return;
    store::Transaction transaction(*this);
    SyncState state = sync_state::read(*this);
    state.zone_identity = identity.string_value();
    if (sync_state::write(*this, state)) transaction.commit();
}
