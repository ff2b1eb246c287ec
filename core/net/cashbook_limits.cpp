// How long an accounting upload's request may take, and the mark that guards it: plain arithmetic over
// the environment, which the lease on the mark counts with and which reaches no network.
#include "core/Core.h"

#include <cstdlib>

long Core::cashbook_request_seconds() {
    const char* given = std::getenv("TAVRIN_CASHBOOK_REQUEST_SECONDS");
    const long seconds = given && *given ? std::atol(given) : 0;
    return seconds >= 1 && seconds <= 600 ? seconds : 120;
}

std::time_t Core::cashbook_mark_seconds() {
    // The request's own limit, and as long again for the service's acceptance to be written in the mark.
    return 2 * cashbook_request_seconds();
}
