// Leases on the records installations share: one count for holder and watchers, bounded by their
// kind, on the boot clock from first sights kept in the store.
#include "core/net/lease.h"

#include "core/nav/report_timing.h"
#include "core/net/lease_sightings.h"

#include <algorithm>
#include <cmath>

namespace lease {

namespace {

std::string key_of(Kind kind, const std::string& name) {
    switch (kind) {
    case Kind::report: return "report/" + name;
    case Kind::upload_mark: return "upload/" + name;
    }
    return name;
}

}  // namespace

// Each bound is made of the limits of the request its lease guards (report_timing.cpp,
// cashbook_limits.cpp), plain arithmetic that links no network code into the lease.
double bound_seconds(Kind kind) {
    switch (kind) {
    case Kind::report:
        // Written, sent within its window, and its request's own time with the margins of a late
        // registration and of two clocks read off replies.
        return static_cast<double>(nav_report::send_window() + nav_report::on_the_way_after_sending() + 60);
    case Kind::upload_mark:
        return static_cast<double>(Core::cashbook_mark_seconds());
    }
    return 0;
}

double lifetime(Kind kind, std::optional<std::time_t> from, std::optional<std::time_t> until) {
    const double bound = bound_seconds(kind);
    if (!from || !until || *until < *from) return bound;
    return std::min(bound, static_cast<double>(*until - *from));
}

double Lease::ends() const {
    // A lifetime that is no number lasts the bound: nothing ends a lease early.
    const double lasts = std::isnan(lifetime) ? bound : std::clamp(lifetime, 0.0, bound);
    return std::min(version_began + lasts, began + bound);
}

Lease held(Kind kind, double began, double version_began, double lifetime) {
    return Lease{began, bound_seconds(kind), version_began, lifetime};
}

Lease watched(Core& core, Kind kind, const Seen& seen, double lifetime) {
    // Its own holding counts from its taking, a moment of this boot so far; any other is no reading.
    if (seen.held_from && std::isfinite(*seen.held_from) && *seen.held_from >= 0) {
        const double from = std::min(*seen.held_from, clock());
        return held(kind, from, from, lifetime);
    }
    const Watch watch = sight(core, key_of(kind, seen.name), seen.holding, seen.version, clock());
    return held(kind, watch.holding_seen.boot, watch.version_seen.boot, lifetime);
}

Lease wrote(Core& core, Kind kind, const Seen& seen, double written, double lifetime) {
    const Watch watch = sight(core, key_of(kind, seen.name), seen.holding, seen.version, written);
    return held(kind, watch.holding_seen.boot, watch.version_seen.boot, lifetime);
}

std::optional<double> holding_began(Core& core, Kind kind, const std::string& name, const std::string& holding) {
    return holding_seen(core, key_of(kind, name), holding);
}

void forget(Core& core, Kind kind, const std::string& name) {
    forget_key(core, key_of(kind, name));
}

Left left(Core& core, Kind kind, const Seen& seen, double lifetime) {
    const Lease lease = watched(core, kind, seen, lifetime);
    Left left;
    left.seconds = lease.left();
    // What is left is within the bound either way (a lease counted from sightings of this boot).
    const double told = std::isfinite(left.seconds) ? std::clamp(left.seconds, -lease.bound, lease.bound) : lease.bound;
    left.ends = clock_now() + static_cast<std::time_t>(std::ceil(told));
    return left;
}

}  // namespace lease
