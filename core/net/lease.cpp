// Leases on the records installations share: bounded by their kind, counted on the boot clock from a
// first sight kept in the store.
#include "core/net/lease.h"

#include "core/nav/report_internal.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using json11::Json;

namespace lease {

namespace {

constexpr const char* kSeenRow = store::kLeaseSightingsRow;
// Sightings kept, newest last: far more than the records that can stand at once.
constexpr std::size_t kSightingsKept = 200;
// The moments a record can mean: 1970 to the year 2200.
constexpr double kLatestMoment = 7258118400.0;

std::string kind_word(Kind kind) {
    switch (kind) {
    case Kind::report: return "report";
    case Kind::upload_mark: return "upload";
    }
    return "";
}

// When this installation first saw a lease, on the boot clock (what counts) and on the wall clock (what
// the user is told).
struct Sighting {
    double boot = 0;
    std::time_t wall = 0;
};

// When this installation first saw `key` in this boot; seen now when it never was. A sighting of
// another boot counts for nothing: its boot clock is not this one's.
Sighting first_sight(Core& core, const std::string& key) {
    const std::string boot = nav_report::boot_id();
    const Sighting now{nav_report::boot_seconds(), clock_now()};
    std::lock_guard<std::recursive_mutex> lock(core.store_mutex);
    const Json kept = core.setting(kSeenRow);
    Json::array seen = kept["boot"].string_value() == boot ? kept["seen"].array_items() : Json::array{};
    for (const Json& entry : seen)
        if (entry[0].string_value() == key && entry[1].is_number())
            return Sighting{std::min(entry[1].number_value(), now.boot), moment(entry[2]).value_or(now.wall)};
    seen.push_back(Json::array{key, now.boot, static_cast<double>(now.wall)});
    if (seen.size() > kSightingsKept) seen.erase(seen.begin(), seen.end() - kSightingsKept);
    // Not kept (the store cannot be written): counted from now in this run, as if first seen now.
    nav_report::save_local_row(core, kSeenRow, Json::object{{"boot", boot}, {"seen", seen}});
    return now;
}

}  // namespace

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

std::optional<std::time_t> moment(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.number_value();
    if (!std::isfinite(number) || number < 0 || number > kLatestMoment) return std::nullopt;
    return static_cast<std::time_t>(number);
}

double lifetime(Kind kind, std::optional<std::time_t> from, std::optional<std::time_t> until) {
    const double bound = bound_seconds(kind);
    if (!from || !until || *until < *from) return bound;
    return std::min(bound, static_cast<double>(*until - *from));
}

Left left(Core& core, Kind kind, const Seen& seen, double lifetime) {
    const std::string prefix = kind_word(kind) + "/" + seen.name + "/";
    const Sighting version = first_sight(core, prefix + "version/" + seen.version);
    const Sighting holding = first_sight(core, prefix + "holding/" + seen.holding);
    const double bound = bound_seconds(kind);
    const double held = std::clamp(lifetime, 0.0, bound);
    Left left;
    left.seconds = std::min(version.boot + held, holding.boot + bound) - nav_report::boot_seconds();
    left.ends = std::min(version.wall + static_cast<std::time_t>(std::ceil(held)),
                         holding.wall + static_cast<std::time_t>(std::ceil(bound)));
    return left;
}

bool holds_for(double taken, double lifetime, double needed) {
    return nav_report::boot_seconds() - taken + needed <= lifetime;
}

}  // namespace lease
