// The limit of a request to the tax authority and the windows of a report made of it.
#include "core/nav/report_timing.h"

#include <algorithm>
#include <cstdlib>

long nav_request_seconds() {
    const char* given = std::getenv("TAVRIN_NAV_REQUEST_SECONDS");
    const long seconds = given && *given ? std::atol(given) : 0;
    return seconds >= 1 && seconds <= 600 ? seconds : 60;
}

namespace nav_report {

// A front that has taken a request in may still register it for a while after the request's own
// limit ran out.
long arrival_margin() {
    return std::max(2L, nav_request_seconds() / 4);
}

// An installation sends an invoice only within this long of writing its shared record; with the
// request's own time-out, no copy can be on the way after the record's deadline.
std::time_t send_window() {
    return 2 * nav_request_seconds();
}

std::time_t send_deadline() {
    return send_window() + nav_request_seconds();
}

std::time_t verdict_lifetime() {
    return 2 * nav_request_seconds();
}

std::time_t on_the_way_after_sending() {
    return 2 * nav_request_seconds() + arrival_margin();
}

// The local write between the moment recorded and the request leaving is short; a store held up for
// longer withholds the invoice rather than let its copy arrive later than judged.
long leaving_margin() {
    return std::max(1L, arrival_margin() / 2);
}

std::time_t on_the_way_after_leaving() {
    return nav_request_seconds() + leaving_margin() + arrival_margin();
}

}  // namespace nav_report
