// How long a request to the tax authority may take, and the windows of a report derived from it:
// plain arithmetic over the environment, which the lease on a report counts with and which reaches no
// network.
#pragma once

#include <ctime>

// How long one request to the tax authority may take in all, in seconds: once it has passed (and a
// margin for a front that registers what it had taken in), no copy of it is still on its way.
// TAVRIN_NAV_REQUEST_SECONDS (1 to 600), else 60.
long nav_request_seconds();

namespace nav_report {

// A front that has taken a request in may still register it for a while after the request's own
// limit ran out.
long arrival_margin();
// An installation sends an invoice only within this long of writing its shared record.
std::time_t send_window();
// A record's deadline: this long after it was written, its writer sends it no more.
std::time_t send_deadline();
// How long a verdict says its maker's work takes: earlier versions wait on it before they finish it.
std::time_t verdict_lifetime();
// How long after the moment written as its sending a copy of an invoice can still arrive: it goes out
// within a request's time of that moment (the shared record's update comes between), and its request
// takes up to another, with the margin of a late registration.
std::time_t on_the_way_after_sending();
// A request goes out within this long of the moment recorded as its leaving, or not at all.
long leaving_margin();
// How long after the moment its request left a copy of this computer's own report can still arrive:
// its request's own time, with the margin of its leaving and of a late registration.
std::time_t on_the_way_after_leaving();

}  // namespace nav_report
