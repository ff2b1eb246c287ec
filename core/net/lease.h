// The lease on a record the company's installations share to coordinate: the report under way (and
// the verdict written into it, which whoever reads it finishes at once), the mark of an invoice's
// accounting upload. Whoever the record names as its writer
// holds it for the lifetime it claims, never longer than its kind allows, counted on this computer's
// boot clock from when this installation first saw it. First sight is kept in the store with the id
// of the boot it was read in: a restart of the program keeps it, a reboot of the computer counts anew.
// Nothing else counts a moment another installation wrote.
#pragma once

#include "core/Core.h"

#include <ctime>
#include <optional>
#include <string>

namespace lease {

enum class Kind {
    report,       // the company's record of the report under way
    upload_mark,  // who sends an invoice's accounting upload
};

// The longest a lease of `kind` counts from first sight, whatever its record says, and the longest
// one writer holds it by renewing it.
double bound_seconds(Kind kind);

// A moment a record names in whole seconds: none when it is no number, not finite, or outside any
// time this program can mean (it is never converted unchecked).
std::optional<std::time_t> moment(const json11::Json& value);

// The lifetime a record claims (from `from` to `until`), bounded by its kind: the bound where either
// is no moment, or the span is negative or longer than the bound.
double lifetime(Kind kind, std::optional<std::time_t> from, std::optional<std::time_t> until);

// A lease as this installation read it: the record's name, who holds it under which taking (a report's
// request id, a mark's sender), and the version read (its change tag or another text that changes
// with every write).
struct Seen {
    std::string name;
    std::string holding;
    std::string version;
};

// What is left of a lease: `lifetime` from the first sight of this version, and at most the kind's
// bound from the first sight of this holding, however often it was renewed since.
struct Left {
    double seconds = 0;    // on the boot clock: free at 0 or less
    std::time_t ends = 0;  // when it ends on this computer's clock, as the user is told it
    bool free() const { return seconds <= 0; }
};
Left left(Core& core, Kind kind, const Seen& seen, double lifetime);

// The writer's own check right before a step that cannot be undone: a lease it took at `taken` on the
// boot clock for `lifetime` still has at least `needed` seconds left.
bool holds_for(double taken, double lifetime, double needed);

}  // namespace lease
