// Leases on the records installations share: one count for holder and watchers, bounded by their
// kind, on the boot clock from first sights kept in the store.
#include "core/net/lease.h"

#include "core/nav/report_internal.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

using json11::Json;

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

// What one Core keeps: the holdings of every standing lease, newest last, read from the store once,
// and whether a round has yet to write them.
struct Sightings {
    std::mutex mutex;
    // The store they were read from: another account's file has sightings of its own.
    sqlite3* store = nullptr;
    std::map<std::string, std::vector<Watch>> watches;
    int rounds = 0;
    bool unwritten = false;
    std::chrono::steady_clock::time_point written;
};

namespace {

constexpr const char* kSeenRow = store::kLeaseSightingsRow;
// Reads outside a round (one upload's turn, one report's settling) are written with the next one
// that comes this long after the last write: a pass of them writes about once this long.
constexpr auto kLoneWriteGap = std::chrono::seconds(1);
// Holdings kept for one record: its latest, and those a record read beside it still names (a report's
// local record and the company's); one taken over or replaced is never read again.
constexpr std::size_t kHoldingsKept = 8;
// The moments a record can mean: 1970 to the year 2200.
constexpr double kLatestMoment = 7258118400.0;
std::atomic<std::size_t> made_count{0};
std::atomic<std::size_t> written_count{0};

std::string key_of(Kind kind, const std::string& name) {
    switch (kind) {
    case Kind::report: return "report/" + name;
    case Kind::upload_mark: return "upload/" + name;
    }
    return name;
}

Sighting sighting_of(const Json& boot, const Json& wall) {
    const double now = clock();
    return Sighting{boot.is_number() ? std::min(boot.number_value(), now) : now,
                    moment(wall).value_or(clock_now())};
}

// The row as kept: {"boot", "watches": [[key, holding, boot, wall, version, boot, wall], ...]}. A row
// of another boot counts for nothing: its boot clock is not this one's. The earlier form, one entry a
// sighting ("seen": [["kind/name/holding/H", boot, wall], ...]), is read as it was meant.
// The watch of `holding` among a record's, made (newest, the oldest beyond those kept dropped) when
// there is none.
Watch& watch_of(std::vector<Watch>& holdings, const std::string& holding, bool& made) {
    const auto found = std::find_if(holdings.begin(), holdings.end(),
                                    [&holding](const Watch& watch) { return watch.holding == holding; });
    made = found == holdings.end();
    if (!made) return *found;
    if (holdings.size() >= kHoldingsKept) holdings.erase(holdings.begin());
    holdings.push_back(Watch{holding, {}, {}, {}});
    return holdings.back();
}

std::map<std::string, std::vector<Watch>> read_row(const Json& kept) {
    std::map<std::string, std::vector<Watch>> watches;
    if (kept["boot"].string_value() != nav_report::boot_id()) return watches;
    bool made = false;
    for (const Json& entry : kept["watches"].array_items()) {
        Watch& watch = watch_of(watches[entry[0].string_value()], entry[1].string_value(), made);
        watch.holding_seen = sighting_of(entry[2], entry[3]);
        watch.version = entry[4].string_value();
        watch.version_seen = sighting_of(entry[5], entry[6]);
    }
    // Kept by the earlier version: its holdings, then its versions (of the latest holding read).
    for (const std::string part : {"/holding/", "/version/"}) {
        for (const Json& entry : kept["seen"].array_items()) {
            const std::string& key = entry[0].string_value();
            const std::size_t at = key.rfind(part);
            if (at == std::string::npos) continue;
            std::vector<Watch>& holdings = watches[key.substr(0, at)];
            if (part == "/holding/") {
                watch_of(holdings, key.substr(at + part.size()), made).holding_seen = sighting_of(entry[1], entry[2]);
            } else if (!holdings.empty()) {
                holdings.back().version = key.substr(at + part.size());
                holdings.back().version_seen = sighting_of(entry[1], entry[2]);
            }
        }
    }
    return watches;
}

Json row_of(const std::map<std::string, std::vector<Watch>>& watches) {
    Json::array entries;
    for (const auto& [key, holdings] : watches)
        for (const Watch& watch : holdings)
            entries.push_back(Json::array{key, watch.holding, watch.holding_seen.boot,
                                          static_cast<double>(watch.holding_seen.wall), watch.version,
                                          watch.version_seen.boot, static_cast<double>(watch.version_seen.wall)});
    return Json::object{{"boot", nav_report::boot_id()}, {"watches", entries}};
}

// This Core's sightings, read from the open store on first use.
std::shared_ptr<Sightings> sightings_of(Core& core) {
    std::lock_guard<std::recursive_mutex> lock(core.store_mutex);
    if (!core.lease_sightings || core.lease_sightings->store != core.db) {
        core.lease_sightings = std::make_shared<Sightings>();
        core.lease_sightings->store = core.db;
        core.lease_sightings->watches = read_row(core.setting(kSeenRow));
    }
    return core.lease_sightings;
}

// Keeps the sightings in the store, in one write: as a round ends, or after a read outside any round
// once the last write is a while ago. Not kept (the store cannot be written): a later read tries
// again; until then this run counts from them as seen.
void write_sightings(Core& core, Sightings& sightings, bool round_ends) {
    Json row;
    {
        std::lock_guard<std::mutex> lock(sightings.mutex);
        const auto now = std::chrono::steady_clock::now();
        if (!sightings.unwritten || sightings.store != core.db || sightings.rounds > 0 ||
            (!round_ends && now - sightings.written < kLoneWriteGap))
            return;
        row = row_of(sightings.watches);
        sightings.unwritten = false;
        sightings.written = now;
    }
    if (nav_report::save_local_row(core, kSeenRow, row)) {
        written_count += 1;
    } else {
        std::lock_guard<std::mutex> lock(sightings.mutex);
        sightings.unwritten = true;
    }
}

// The watch of `name` with `seen` as read now: a holding or a version not seen before is seen now
// (`at`, for a holder's own write: before it went out).
Watch sight(Core& core, Kind kind, const Seen& seen, double at) {
    const std::shared_ptr<Sightings> kept_here = sightings_of(core);
    Sightings& sightings = *kept_here;
    Watch watch;
    {
        std::lock_guard<std::mutex> lock(sightings.mutex);
        bool made = false;
        Watch& kept = watch_of(sightings.watches[key_of(kind, seen.name)], seen.holding, made);
        const Sighting now{at, clock_now() - static_cast<std::time_t>(std::max(0.0, clock() - at))};
        if (made) {
            kept.holding_seen = now;
            sightings.unwritten = true;
            ++made_count;
        }
        if (made || kept.version != seen.version) {
            ++made_count;
            kept.version = seen.version;
            kept.version_seen = now;
            sightings.unwritten = true;
        }
        watch = kept;
    }
    write_sightings(core, sightings, false);
    return watch;
}

}  // namespace

double clock() {
    return nav_report::boot_seconds();
}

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

double Lease::ends() const {
    return std::min(version_began + std::clamp(lifetime, 0.0, bound), began + bound);
}

Lease held(Kind kind, double began, double version_began, double lifetime) {
    return Lease{began, bound_seconds(kind), version_began, lifetime};
}

Lease watched(Core& core, Kind kind, const Seen& seen, double lifetime) {
    if (seen.held_from) {
        const double from = std::min(*seen.held_from, clock());
        return held(kind, from, from, lifetime);
    }
    const Watch watch = sight(core, kind, seen, clock());
    return held(kind, watch.holding_seen.boot, watch.version_seen.boot, lifetime);
}

Lease wrote(Core& core, Kind kind, const Seen& seen, double written, double lifetime) {
    const Watch watch = sight(core, kind, seen, written);
    return held(kind, watch.holding_seen.boot, watch.version_seen.boot, lifetime);
}

std::optional<double> holding_began(Core& core, Kind kind, const std::string& name, const std::string& holding) {
    const std::shared_ptr<Sightings> kept_here = sightings_of(core);
    Sightings& sightings = *kept_here;
    std::lock_guard<std::mutex> lock(sightings.mutex);
    const auto found = sightings.watches.find(key_of(kind, name));
    if (found == sightings.watches.end()) return std::nullopt;
    for (const Watch& watch : found->second)
        if (watch.holding == holding) return watch.holding_seen.boot;
    return std::nullopt;
}

void forget(Core& core, Kind kind, const std::string& name) {
    const std::shared_ptr<Sightings> kept_here = sightings_of(core);
    Sightings& sightings = *kept_here;
    {
        std::lock_guard<std::mutex> lock(sightings.mutex);
        if (sightings.watches.erase(key_of(kind, name)) == 0) return;
        sightings.unwritten = true;
    }
    write_sightings(core, sightings, false);
}

Left left(Core& core, Kind kind, const Seen& seen, double lifetime) {
    const Lease lease = watched(core, kind, seen, lifetime);
    Left left;
    left.seconds = lease.left();
    left.ends = clock_now() + static_cast<std::time_t>(std::ceil(left.seconds));
    return left;
}

Round::Round(Core& core) : core_(core), sightings_(sightings_of(core)) {
    std::lock_guard<std::mutex> lock(sightings_->mutex);
    ++sightings_->rounds;
}

Round::~Round() {
    {
        std::lock_guard<std::mutex> lock(sightings_->mutex);
        --sightings_->rounds;
    }
    std::lock_guard<std::recursive_mutex> lock(core_.store_mutex);
    write_sightings(core_, *sightings_, true);
}

void keep_sightings(Core& core) {
    std::lock_guard<std::recursive_mutex> lock(core.store_mutex);
    if (core.lease_sightings && core.db) write_sightings(core, *core.lease_sightings, true);
}

std::size_t sightings_made() {
    return made_count.load();
}

std::size_t sighting_writes() {
    return written_count.load();
}

}  // namespace lease
