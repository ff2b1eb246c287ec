// The verdict on a report that ended unstored, made once by whichever installation settles it first.
#pragma once

#include "core/nav/report_internal.h"

#include <optional>
#include <string>

namespace nav_report {

// A report's verdict is made once, by the installation that settles it first: written into the
// company's shared record over the version it was judged on, naming its maker, the draft that is to
// keep the typed invoice, and the moment by which its maker has kept that draft, passed it to the
// cloud with the synced row of the latest verdicts, and removed the shared record. Past that moment
// any installation that reads the verdict finishes that work; the draft's name follows from the
// report, so the invoice is kept once whoever keeps it. Every other installation, the reporter too,
// follows it and never judges that report again: an invoice the authority holds under the number
// later (another's, of whatever content) is not taken for the reporter's.
inline constexpr const char* kVerdictMember = "verdict";

// A verdict that a report ended unstored (refused, taken, never arrived).
struct Verdict {
    NavSettled settled;          // its result, and its message (refused)
    std::string installation;    // who made it
    KeptDraft draft;             // the draft that keeps the invoice (none named by an earlier version)
    // On its maker's clock: when it was made, and by when its maker's work is done (none: not said, or
    // no time).
    std::optional<std::time_t> made;
    std::optional<std::time_t> until;
};

// What holds of a report's verdict, as an installation about to act on its own judgment finds it.
struct Held {
    enum class Kind {
        none,     // no verdict of another: this installation's judgment stands (or its own verdict)
        theirs,   // another installation made the verdict: it is followed
        changed,  // the shared record moved on since it was judged (sent meanwhile): judged again
        unknown,  // the cloud could not be asked, or did not take the verdict: it waits
    } kind = Kind::none;
    Verdict verdict;
    std::string tag;        // the shared record's tag now; none when it is gone
    bool moved_on = false;  // it stands without a verdict, further on than the version judged
};

// The record moved on since `read` was read: it did not know that the invoice went out, or what the
// authority answered, and the record does.
inline bool moved_on(const NavReportRecord& now, const NavReportRecord& read) {
    return now.phase > read.phase;
}

// A verdict as a record or the synced row holds it; none when it names no maker.
std::optional<Verdict> verdict_read(const json11::Json& stored, const NavReportRecord& report);
// This installation's verdict on a report, made now; none when the store refused the draft it names.
std::optional<Verdict> verdict_of(Core& core, const NavReportRecord& report, const NavSettled& settled);
// The verdict the synced row holds on a report, as it came in with the latest download; the store's
// refusal.
store::StoreRead<std::optional<Verdict>> synced_verdict(Core& core, const NavReportRecord& report);
// Another installation's verdict on a report, where its shared record or the synced row carries one.
Held verdict_elsewhere(Core& core, const NavReportRecord& report);
// Makes `verdict` the verdict on `report` unless another installation made one first; what holds then.
Held claim_verdict(Core& core, const NavReportRecord& report, const Verdict& verdict, bool local);
// Before a report's deadline has passed here, its reporter goes on with its own judgment.
bool judged_here_alone(Core& core, const NavReportRecord& report);
// Inside the caller's transaction: keeps the invoice in the verdict's draft, and shares the verdict.
bool keep_verdict(const store::Transaction& inside, const NavReportRecord& report, Verdict verdict);

}  // namespace nav_report
