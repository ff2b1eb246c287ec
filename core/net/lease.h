// The lease on a record the company's installations share to coordinate: the report under way (and
// the verdict written into it, which whoever reads it finishes at once), the mark of an invoice's
// accounting upload. Whoever the record names as its writer holds it; its holder and every watcher
// count it alike, on this computer's boot clock (with the id of the boot it was read in):
//
// - A holding begins when its holder takes it; a watcher counts it from its own first sight of that
//   holding, which is never earlier. It lasts at most the kind's bound from then, however often its
//   holder renews it.
// - Each version of the record (a renewal is one) lasts the lifetime it claims, bounded by its kind,
//   from when it was written; a watcher counts it from its first sight of that version.
// - A lease ends at the earlier of the two ends. No watcher counts an end earlier than its holder
//   does: the holder counts from before its own writes.
// - The holder acts (sends) only while its lease holds for the whole of what it starts, up to the
//   request's own limit: a renewal never carries it past the end its holding's start allows.
// - Taking a lease back once it ended is a new holding, with an id of its own, counted by all from then.
//
// First sights are kept in the store, for every lease that stands, with the id of the boot they were
// made in: a restart of the program keeps them, a reboot of the computer counts anew, and a reading
// out of this boot's span so far is no reading (the lease is counted from now, as at a first sight).
// They are kept one row per holding, so that keeping one costs the same however many leases stand;
// a lease's rows are read when it is first asked about, and go when its record goes. A round of
// reading (one turn of an owed upload, one settling) keeps what it saw in one write. Nothing else
// counts a moment another installation wrote. The clock and the sightings (lease_sightings.cpp) reach
// no network: the store keeps them without linking any; the bounds are of the kinds' request limits.
#pragma once

#include "core/Core.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace lease {

enum class Kind {
    report,       // the company's record of the report under way
    upload_mark,  // who sends an invoice's accounting upload
};

// The boot clock every lease counts on: real time since this computer started, suspended time included;
// every process of this boot reads the same.
double clock();
// The id of this boot, which the boot clock's readings belong to.
std::string boot_id();
// Tests only: the boot clock runs `seconds` further, as over a computer asleep or a process stopped.
void advance_clock(double seconds);

// The longest a lease of `kind` counts from the start of its holding, whatever its record says.
double bound_seconds(Kind kind);

// A moment a record names in whole seconds: none when it is no number, not finite, or outside any
// time this program can mean (it is never converted unchecked).
std::optional<std::time_t> moment(const json11::Json& value);

// The lifetime a record claims (from `from` to `until`), bounded by its kind: the bound where either
// is no moment, or the span is negative or longer than the bound.
double lifetime(Kind kind, std::optional<std::time_t> from, std::optional<std::time_t> until);

// One lease as counted here, on the boot clock.
struct Lease {
    double began = 0;          // its holding
    double bound = 0;          // from `began`
    double version_began = 0;  // the version read or written
    double lifetime = 0;       // from `version_began`
    double ends() const;
    double left() const { return ends() - clock(); }
    bool free() const { return left() <= 0; }
    // Still held at `moment`, as every watcher counts it.
    bool holds_until(double moment) const { return moment <= ends(); }
};

// A holder's own lease: its holding taken at `began`, the version it wrote at `version_began`.
Lease held(Kind kind, double began, double version_began, double lifetime);

// A lease as this installation read it: the record's name, who holds it under which taking (a report's
// request id, a mark's sender and holding), and the version read (its change tag or another text that
// changes with every write). `held_from`: the record is this installation's own, written in this
// boot, and its holding began then (no sighting is needed).
struct Seen {
    std::string name;
    std::string holding;
    std::string version;
    std::optional<double> held_from;
};

// A lease another installation holds (or one of this installation's own that it can no longer count
// from its taking), counted from first sight.
Lease watched(Core& core, Kind kind, const Seen& seen, double lifetime);

// The holder wrote `seen` (its version, under its holding) at `written` on the boot clock, before the
// write went out: its own count, kept as a watcher's sighting would be. A holding it wrote before keeps
// its start; a new one begins at `written`.
Lease wrote(Core& core, Kind kind, const Seen& seen, double written, double lifetime);

// When this installation's own holding of `name` began, as it kept it in this boot; none when not kept.
std::optional<double> holding_began(Core& core, Kind kind, const std::string& name, const std::string& holding);

// The record of `name` is gone or finished: its sightings go.
void forget(Core& core, Kind kind, const std::string& name);

// What is left of a watched lease, and when it ends on this computer's clock, as the user is told it.
struct Left {
    double seconds = 0;    // on the boot clock: free at 0 or less
    std::time_t ends = 0;
    bool free() const { return seconds <= 0; }
};
Left left(Core& core, Kind kind, const Seen& seen, double lifetime);

// A round of reading (a pass over many leases): the sightings made while one stands on `core` (rounds
// nest; the outermost counts) are kept in one write as it ends, of the leases it saw anew only. Those
// made outside any round are kept at once.
class Round {
public:
    explicit Round(Core& core);
    ~Round();
    Round(const Round&) = delete;
    Round& operator=(const Round&) = delete;

private:
    Core& core_;
    std::shared_ptr<Sightings> sightings_;
};

// As the store closes: what could not yet be kept is kept now.
void keep_sightings(Core& core);

// In this process so far: the sightings made (each holding or version first seen or written), and the
// writes that kept sightings in the store.
std::size_t sightings_made();
std::size_t sighting_writes();

}  // namespace lease
