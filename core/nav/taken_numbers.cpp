// The numbers the authority holds for other invoices, as the store keeps them: read when a new
// document is numbered, so this reaches nothing but the store (the remembering is report_taken.cpp).
#include "core/nav/report_internal.h"

#include <algorithm>

using json11::Json;

namespace nav_report {

// The taken numbers of the synced row (every installation's) and of the local member (an earlier
// version's, and this installation's own should another's upload of the row overwrite it).
Json::array taken_numbers(Core& core) {
    Json::array taken = core.setting(kTakenRow).array_items();
    const Json local = core.setting("local");
    for (const Json& entry : local[kTakenRow].array_items())
        if (std::find(taken.begin(), taken.end(), entry) == taken.end()) taken.push_back(entry);
    return taken;
}

// True when the authority holds another invoice under this document's number (learnt by any
// installation of the company).
bool number_taken(Core& core, const Json& document) {
    for (const Json& taken : taken_numbers(core))
        if (taken["type"] == document["type"] && taken["number_formatted"] == document["number_formatted"]) return true;
    return false;
}

}  // namespace nav_report

json11::Json::array Core::nav_taken_numbers() {
    return nav_report::taken_numbers(*this);
}
