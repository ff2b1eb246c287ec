// The lease unit's clock and its first sightings, kept in the store one row per holding seen: a round
// writes the rows of the leases it saw anew, whatever the number of leases standing, and a lease's
// rows are read when it is first asked about in a run. It reaches no network: the store alone.
#include "core/net/lease.h"
#include "core/net/lease_sightings.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include <time.h>

using json11::Json;

namespace lease {

// What one Core keeps: the holdings of the leases asked about in this run, newest last, each read
// from the store at its first use, and those a round has yet to write. Used under the store's mutex.
struct Sightings {
    // The store they were read from: another account's file has sightings of its own.
    sqlite3* store = nullptr;
    // The table could be made: rows are read and written (otherwise this run counts from memory).
    bool kept = false;
    std::map<std::string, std::vector<Watch>> watches;
    std::set<std::string> unwritten;
    // Leases whose rows the store refused to give: counted from memory meanwhile, read again at their
    // next use, and their rows never written over from what was not read.
    std::set<std::string> unread;
    // The earlier version's row was read (and moved, or kept to be written): until then no lease's rows
    // are read or written, which could stand before the ones it holds.
    bool earlier_read = false;
    int rounds = 0;
};

namespace {

constexpr const char* kEarlierRow = store::kLeaseSightingsRow;
// Beside the schema, whose version stays: a file of an earlier version gets it at its first use.
constexpr const char* kMakeTable =
    "CREATE TABLE IF NOT EXISTS lease_sightings (lease VARCHAR NOT NULL, holding VARCHAR NOT NULL, boot VARCHAR, "
    "holding_seen REAL, holding_wall REAL, version VARCHAR, version_seen REAL, version_wall REAL, "
    "PRIMARY KEY (lease, holding))";
constexpr const char* kReadLease =
    "SELECT holding, boot, holding_seen, holding_wall, version, version_seen, version_wall FROM lease_sightings "
    "WHERE lease = ? ORDER BY rowid";
constexpr const char* kWriteHolding =
    "INSERT OR REPLACE INTO lease_sightings (lease, holding, boot, holding_seen, holding_wall, version, version_seen, "
    "version_wall) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// Moved from the earlier row: a holding kept in the table already is the one that counts.
constexpr const char* kMoveHolding =
    "INSERT OR IGNORE INTO lease_sightings (lease, holding, boot, holding_seen, holding_wall, version, version_seen, "
    "version_wall) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// Holdings kept for one record: its latest, and those a record read beside it still names (a report's
// local record and the company's); one taken over or replaced is never read again.
constexpr std::size_t kHoldingsKept = 8;
// The moments a record can mean: 1970 to the year 2200.
constexpr double kLatestMoment = 7258118400.0;
std::atomic<double> clock_advance{0};
std::atomic<std::size_t> made_count{0};
std::atomic<std::size_t> written_count{0};

std::string file_line(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

// A sighting read back: its boot clock reading counts only within this boot's span so far (from 0 to
// now); any other (negative, ahead, not finite, no number) is no reading, and the lease is counted
// from now, as at a first sight. `unread` tells the caller to keep the sighting made in its place.
Sighting sighting_read(const Json& boot, const Json& wall, bool& unread) {
    const double now = clock();
    const double reading = boot.is_number() ? boot.number_value() : -1;
    if (!std::isfinite(reading) || reading < 0 || reading > now) {
        unread = true;
        return Sighting{now, clock_now()};
    }
    return Sighting{reading, moment(wall).value_or(clock_now())};
}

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

// The row the earlier version kept for every lease at once: {"boot", "watches": [[key, holding, boot,
// wall, version, boot, wall], ...]}, or, earlier still, one entry a sighting ("seen": [["kind/name/
// holding/H", boot, wall], ...]). A row of another boot counts for nothing: its boot clock is not this one's.
std::map<std::string, std::vector<Watch>> earlier_row(const Json& kept) {
    std::map<std::string, std::vector<Watch>> watches;
    if (kept["boot"].string_value() != boot_id()) return watches;
    bool made = false;
    bool unread = false;
    for (const Json& entry : kept["watches"].array_items()) {
        Watch& watch = watch_of(watches[entry[0].string_value()], entry[1].string_value(), made);
        watch.holding_seen = sighting_read(entry[2], entry[3], unread);
        watch.version = entry[4].string_value();
        watch.version_seen = sighting_read(entry[5], entry[6], unread);
    }
    // Its holdings, then its versions (of the latest holding read).
    for (const std::string part : {"/holding/", "/version/"}) {
        for (const Json& entry : kept["seen"].array_items()) {
            const std::string& key = entry[0].string_value();
            const std::size_t at = key.rfind(part);
            if (at == std::string::npos) continue;
            std::vector<Watch>& holdings = watches[key.substr(0, at)];
            if (part == "/holding/") {
                watch_of(holdings, key.substr(at + part.size()), made).holding_seen =
                    sighting_read(entry[1], entry[2], unread);
            } else if (!holdings.empty()) {
                holdings.back().version = key.substr(at + part.size());
                holdings.back().version_seen = sighting_read(entry[1], entry[2], unread);
            }
        }
    }
    return watches;
}

bool write_holding(Core& core, const char* sql, const std::string& key, const Watch& watch) {
    return store::run(core, sql,
                      {key, watch.holding, boot_id(), watch.holding_seen.boot,
                       static_cast<double>(watch.holding_seen.wall), watch.version, watch.version_seen.boot,
                       static_cast<double>(watch.version_seen.wall)});
}

// The earlier version's single row becomes rows of the table, once; until that is written, this run
// counts from what it read, and writes it with its next round. False when the row could not be read:
// it is read again at the next use.
bool move_earlier_row(Core& core, Sightings& sightings) {
    const store::StoreRead<Json> kept = core.setting(kEarlierRow);
    if (!kept.found()) return false;
    if (kept.found()->is_null()) return true;
    std::map<std::string, std::vector<Watch>> watches = earlier_row(*kept.found());
    store::Transaction transaction(core);
    bool moved = transaction.active();
    for (const auto& [key, holdings] : watches)
        for (const Watch& watch : holdings) moved = moved && write_holding(core, kMoveHolding, key, watch);
    moved = moved && store::run(core, "DELETE FROM settings WHERE recordName = ?", {kEarlierRow});
    if (moved && transaction.commit()) return true;
    transaction.rollback();
    for (auto& [key, holdings] : watches) {
        sightings.unwritten.insert(key);
        sightings.unread.erase(key);
        sightings.watches[key] = std::move(holdings);
    }
    return true;
}

// This Core's sightings, of the store open now (under the store's mutex).
Sightings& sightings_of(Core& core) {
    if (!core.lease_sightings || core.lease_sightings->store != core.db) {
        core.lease_sightings = std::make_shared<Sightings>();
        Sightings& sightings = *core.lease_sightings;
        sightings.store = core.db;
        sightings.kept = core.db && store::run(core, kMakeTable);
    }
    Sightings& sightings = *core.lease_sightings;
    if (sightings.kept && !sightings.earlier_read) sightings.earlier_read = move_earlier_row(core, sightings);
    return sightings;
}

// The holdings of the lease `key`, read from the store at its first use in this run. One read back
// that is no reading is counted from now and kept so.
std::vector<Watch>& holdings_of(Core& core, Sightings& sightings, const std::string& key) {
    const auto found = sightings.watches.find(key);
    if (found != sightings.watches.end() && !sightings.unread.count(key)) return found->second;
    std::vector<Watch>& holdings = sightings.watches[key];
    if (!sightings.kept) return holdings;
    const auto rows = sightings.earlier_read
                          ? store::read_rows(core, kReadLease, {key})
                          : store::StoreRead<std::vector<Json::object>>::refused(StoreFailure::other);
    if (!rows.found()) {
        sightings.unread.insert(key);
        return holdings;
    }
    // Read at last: the stored sightings stand, not those counted from memory meanwhile.
    if (sightings.unread.erase(key)) holdings.clear();
    const std::string boot = boot_id();
    bool made = false;
    bool unread = false;
    for (const Json::object& row : *rows.found()) {
        if (store::member(row, "boot").string_value() != boot) continue;
        Watch& watch = watch_of(holdings, store::member(row, "holding").string_value(), made);
        watch.holding_seen =
            sighting_read(store::member(row, "holding_seen"), store::member(row, "holding_wall"), unread);
        watch.version = store::member(row, "version").string_value();
        watch.version_seen =
            sighting_read(store::member(row, "version_seen"), store::member(row, "version_wall"), unread);
    }
    if (unread) sightings.unwritten.insert(key);
    return holdings;
}

// Keeps the sightings of the leases seen anew, in one write, once no round stands. Not kept (the store
// cannot be written): the next write tries again; until then this run counts from them as seen.
void write_unwritten(Core& core, Sightings& sightings) {
    if (sightings.rounds > 0 || sightings.unwritten.empty() || !sightings.kept || sightings.store != core.db) return;
    store::Transaction transaction(core);
    bool written = transaction.active();
    // A lease whose rows were not read keeps them: they are not written over from memory.
    std::set<std::string> writing;
    for (const std::string& key : sightings.unwritten)
        if (!sightings.unread.count(key)) writing.insert(key);
    for (const std::string& key : writing) {
        written = written && store::run(core, "DELETE FROM lease_sightings WHERE lease = ?", {key});
        for (const Watch& watch : sightings.watches[key])
            written = written && write_holding(core, kWriteHolding, key, watch);
    }
    if (!written || !transaction.commit()) {
        transaction.rollback();
        return;
    }
    for (const std::string& key : writing) sightings.unwritten.erase(key);
    written_count += 1;
}

}  // namespace

double clock() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 + clock_advance.load();
}

void advance_clock(double seconds) {
    clock_advance = clock_advance.load() + seconds;
}

std::string boot_id() {
    static const std::string id = file_line("/proc/sys/kernel/random/boot_id");
    return id;
}

std::optional<std::time_t> moment(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.number_value();
    if (!std::isfinite(number) || number < 0 || number > kLatestMoment) return std::nullopt;
    return static_cast<std::time_t>(number);
}

Watch sight(Core& core, const std::string& key, const std::string& holding, const std::string& version, double at) {
    std::lock_guard<std::recursive_mutex> lock(core.store_mutex);
    Sightings& sightings = sightings_of(core);
    bool made = false;
    Watch& kept = watch_of(holdings_of(core, sightings, key), holding, made);
    const double ago = clock() - at;
    const double seconds_ago = std::isfinite(ago) ? std::clamp(ago, 0.0, kLatestMoment) : 0.0;
    const Sighting now{at, clock_now() - static_cast<std::time_t>(seconds_ago)};
    if (made) {
        kept.holding_seen = now;
        ++made_count;
    }
    if (made || kept.version != version) {
        ++made_count;
        kept.version = version;
        kept.version_seen = now;
        sightings.unwritten.insert(key);
    }
    const Watch watch = kept;
    write_unwritten(core, sightings);
    return watch;
}

std::optional<double> holding_seen(Core& core, const std::string& key, const std::string& holding) {
    std::lock_guard<std::recursive_mutex> lock(core.store_mutex);
    Sightings& sightings = sightings_of(core);
    for (const Watch& watch : holdings_of(core, sightings, key))
        if (watch.holding == holding) return watch.holding_seen.boot;
    return std::nullopt;
}

void forget_key(Core& core, const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(core.store_mutex);
    Sightings& sightings = sightings_of(core);
    // Rows of another boot, never read here, go too.
    holdings_of(core, sightings, key).clear();
    // Gone whatever they held: its rows go, read or not.
    sightings.unread.erase(key);
    sightings.unwritten.insert(key);
    write_unwritten(core, sightings);
}

Round::Round(Core& core) : core_(core) {
    std::lock_guard<std::recursive_mutex> lock(core_.store_mutex);
    ++sightings_of(core_).rounds;
    sightings_ = core_.lease_sightings;
}

Round::~Round() {
    std::lock_guard<std::recursive_mutex> lock(core_.store_mutex);
    --sightings_->rounds;
    write_unwritten(core_, *sightings_);
}

void keep_sightings(Core& core) {
    std::lock_guard<std::recursive_mutex> lock(core.store_mutex);
    if (core.lease_sightings && core.db) write_unwritten(core, *core.lease_sightings);
}

std::size_t sightings_made() {
    return made_count.load();
}

std::size_t sighting_writes() {
    return written_count.load();
}

}  // namespace lease
