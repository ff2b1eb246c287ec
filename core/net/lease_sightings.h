// The first sightings of the leases this installation counts, as the lease unit keeps them: one set
// of rows per lease in the store's own table, read when the lease is first asked about and written
// for the leases a round saw anew. Nothing here reaches the network.
#pragma once

#include "core/Core.h"

#include <ctime>
#include <optional>
#include <string>

namespace lease {

// When this installation first saw (or, its own, wrote) a holding and a version, on the boot clock
// (what counts) and on the wall clock (what the user is told).
struct Sighting {
    double boot = 0;
    std::time_t wall = 0;
};

// One holding of a record's lease as first seen here, with its latest version.
struct Watch {
    std::string holding;
    Sighting holding_seen;
    std::string version;
    Sighting version_seen;
};

// The watch of `holding` on the lease `key` as read now: a holding or a version not seen before is
// seen now (`at`, on the boot clock: for a holder's own write, before it went out).
Watch sight(Core& core, const std::string& key, const std::string& holding, const std::string& version, double at);

// When `holding` of the lease `key` was first seen (or taken) here in this boot; none when not kept.
std::optional<double> holding_seen(Core& core, const std::string& key, const std::string& holding);

// The lease `key` is gone or finished: its sightings go.
void forget_key(Core& core, const std::string& key);

}  // namespace lease
