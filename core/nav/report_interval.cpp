// The record of a report and its interval: when it was written, until when its reporter may send
// it, and when, on the authority's clock, a copy of it can have arrived.
#include "core/nav/report_internal.h"
#include "core/net/lease.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

using json11::Json;

namespace nav_report {

namespace {

// The listing's interval reaches as far around the report's moments as the authority's own
// tolerance of request timestamps (a day), and a margin beyond.
constexpr std::time_t kClockMargin = 300;
constexpr std::time_t kServiceTolerance = 86400;
// How far a difference of two clocks read off the authority's replies may be off (the time a reply
// takes, and the whole seconds it is written in).
constexpr std::time_t kMeasureMargin = 60;
// A record's moments are whole seconds of its writer's clock, and its version reaches this computer
// some time after it was written: its lease is counted that much longer than it claims.
constexpr double kLeaseMargin = 60;
// The authority's time as its latest trusted reply in this run gave it, with the boot clock at that
// moment: carried forward in real time, it stays right whatever this computer's wall clock is set to
// since. With it, the offset to this computer's wall clock it gave then. A run's first reply is one
// reading alone until a later one agrees with it (confirmed).
struct SeenTime {
    std::time_t service_time = 0;
    double boot = 0;
    std::time_t offset = 0;
    bool confirmed = false;
};
std::mutex seen_mutex;
std::optional<SeenTime> seen_time;
// The latest reply agreed with nothing known: the authority's time is unknown until one agrees again.
bool disputed = false;

// Two readings of the authority's time agree when they are within what a reply's own time can be off.
bool agree(std::time_t first, std::time_t second) {
    return std::llabs(static_cast<long long>(first) - static_cast<long long>(second)) <= kMeasureMargin;
}

// The latest moment, on the writer's wall clock, a copy of the report can arrive.
std::time_t latest_arrival(const NavReportRecord& report) {
    if (report.phase != NavReportRecord::Phase::recorded && report.sent) return *report.sent + on_the_way_after_sending();
    return report.deadline + arrival_margin();
}

}  // namespace

std::optional<std::time_t> service_now() {
    std::lock_guard<std::mutex> lock(seen_mutex);
    if (!seen_time || !seen_time->confirmed || disputed) return std::nullopt;
    return seen_time->service_time + static_cast<std::time_t>(boot_seconds() - seen_time->boot);
}

// A reply's time is trusted only where it agrees with what is known: the authority's time carried
// forward from the latest trusted reply, or this computer's clock with the offset measured then (the
// two part where this computer's clock was set meanwhile). The first reply of a run is one reading
// alone, taken within the authority's own tolerance of this computer's clock: it measures nothing
// until a later reply agrees with it, and until one does, a reply that does not agree takes its place.
// A reply that agrees with nothing a confirmed reading carries forward (a front whose clock is off, or
// the one trusted before was) makes the authority's time unknown until a reply agrees again. What is
// trusted so only tells moments: replies of a front whose clock is off agree with one another, so
// no record is ended, no lease shortened and no listing narrowed on it.
bool note_service_time(std::time_t service_time) {
    if (service_time <= 0) return false;
    const std::time_t offset = service_time - clock_now();
    std::lock_guard<std::mutex> lock(seen_mutex);
    const double boot = boot_seconds();
    const bool agrees =
        seen_time && (agree(service_time, seen_time->service_time + static_cast<std::time_t>(boot - seen_time->boot)) ||
                      agree(offset, seen_time->offset));
    const bool within_tolerance = std::llabs(static_cast<long long>(offset)) <= kServiceTolerance;
    const bool first = !seen_time && within_tolerance;
    const bool replaces = !agrees && seen_time && !seen_time->confirmed && within_tolerance;
    disputed = !(agrees || first || replaces);
    if (!disputed) seen_time = SeenTime{service_time, boot, offset, agrees};
    return agrees;
}

void forget_service_time() {
    std::lock_guard<std::mutex> lock(seen_mutex);
    seen_time.reset();
    disputed = false;
}

// From when, on this computer's clock, nothing of another computer's record can be on its way: its
// lease, as this installation counts it from its first sight, on its own boot clock. The record claims
// a lifetime from its writing to its latest arrival, on its writer's clock, within a report's bound; a
// record whose moments are no times lives that bound. No time read from the authority's replies, here
// or by the writer, ends it earlier: a front whose clock is off can give any number of replies that
// agree with one another.
Lapse free_from(Core& core, const NavReportRecord& report) {
    const double lifetime = report.moments_read
                                ? lease::lifetime(lease::Kind::report, report.written, latest_arrival(report))
                                : lease::bound_seconds(lease::Kind::report);
    const lease::Seen seen{"invoice_report", report.request_id, report.request_id, own_holding(core, report)};
    const lease::Left left = lease::left(core, lease::Kind::report, seen, lifetime + kLeaseMargin);
    return Lapse{left.free(), left.ends};
}

Lapse settled_from(Core& core, const NavReportRecord& report) {
    Lapse lapse = free_from(core, report);
    if (const std::optional<double> left = on_the_way_for(report)) {
        lapse.passed = lapse.passed || *left <= 0;
        lapse.until = std::min(lapse.until, clock_now() + static_cast<std::time_t>(std::ceil(std::max(0.0, *left))));
    }
    return lapse;
}

// Written in this boot, the boot clock tells how long ago in real time; else the writer's clock is
// turned into this one's by the offsets to the authority's clock measured there and here; a record
// of this computer without either was written on this clock. Clocks that agree within what such a
// measure can be off are one: the moment stays as written.
std::time_t written_here(const NavReportRecord& report) {
    if (!report.moments_read) return 0;
    const std::time_t now = clock_now();
    const std::optional<std::time_t> service = service_now();
    std::time_t converted = 0;
    if (report.written_boot && !report.boot.empty() && report.boot == boot_id())
        converted = now - static_cast<std::time_t>(boot_seconds() - *report.written_boot);
    else if (report.service_offset && service)
        converted = report.written + *report.service_offset - (*service - now);
    else
        return this_computer(report) ? report.written : 0;
    return agree(converted, report.written) ? report.written : converted;
}

// --- what is looked for ----------------------------------------------------------------------------

// The invoice data of a report, on the authority's clock: from when it was recorded to the latest
// moment a copy of it could arrive.
Core::NavSought sought_of(Core& core, const NavReportRecord& report) {
    Core::NavSought sought;
    sought.data_digest = report.data_digest;
    sought.content_digest = report.content_digest;
    // The invoice data made again from the record's document, as it was then: what it is, whatever
    // form the authority gives it back in; and, for a record of an earlier version, its digests.
    Json::object document = report.document;
    document.erase("nav_number_formatted");
    document.erase("request_signature_extra");
    const std::string rebuilt = core.nav_invoice_data_xml(report.lines, document, "");
    sought.material = nav_invoice_material(rebuilt);
    if (sought.data_digest.empty()) {
        const std::string data = base64_encode(rebuilt);
        sought.data_digest = sha3_512_hex(data);
        sought.content_digest = nav_content_digest(rebuilt);
    }
    sought.number = report.number;
    sought.tax_number = report.tax_number;
    sought.request_id = report.request_id;
    // The request went out stamped with its writer's clock, which the authority takes only within its
    // tolerance of its own: the copy arrived within that reach of the writer's moments, whatever any
    // reply's time, or the offset the writer measured from one, says.
    const std::time_t reach = kServiceTolerance + kClockMargin;
    sought.from = report.written - reach;
    sought.to = std::max(latest_arrival(report), report.written) + reach;
    return sought;
}

}  // namespace nav_report
