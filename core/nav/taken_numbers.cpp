// The numbers the authority holds for other invoices, as the store keeps them: read when a new
// document is numbered, so this reaches nothing but the store (the remembering is report_taken.cpp).
#include "core/nav/report_internal.h"

#include <algorithm>

using json11::Json;

namespace nav_report {

// The taken numbers of the synced row (every installation's) and of the local member (an earlier
// version's, and this installation's own should another's upload of the row overwrite it). Either
// refused, nothing is known of them.
store::StoreRead<Json::array> taken_numbers(Core& core) {
    using Read = store::StoreRead<Json::array>;
    const store::StoreRead<Json> synced = core.setting(kTakenRow);
    if (!synced.found()) return Read::refused(synced.failure());
    const store::StoreRead<Json> local = core.setting("local");
    if (!local.found()) return Read::refused(local.failure());
    Json::array taken = synced.found()->array_items();
    for (const Json& entry : (*local.found())[kTakenRow].array_items())
        if (std::find(taken.begin(), taken.end(), entry) == taken.end()) taken.push_back(entry);
    return Read::read(std::move(taken));
}

// True when the authority holds another invoice under this document's number (learnt by any
// installation of the company).
store::StoreRead<bool> number_taken(Core& core, const Json& document) {
    const store::StoreRead<Json::array> read = taken_numbers(core);
    if (!read.found()) return store::StoreRead<bool>::refused(read.failure());
    for (const Json& taken : *read.found())
        if (taken["type"] == document["type"] && taken["number_formatted"] == document["number_formatted"])
            return store::StoreRead<bool>::read(true);
    return store::StoreRead<bool>::read(false);
}

}  // namespace nav_report

store::StoreRead<json11::Json::array> Core::nav_taken_numbers() {
    return nav_report::taken_numbers(*this);
}
