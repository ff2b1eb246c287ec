// Remembering a number the authority holds for another invoice, as a report settles: never reported
// again by any installation of the company (reading them is taken_numbers.cpp).
#include "core/nav/report_internal.h"
#include "core/store/store_internal.h"

#include <algorithm>

using json11::Json;

namespace nav_report {

namespace {

// Taken numbers kept, newest last.
constexpr std::size_t kTakenKept = 50;

}  // namespace

// The number of an invoice the authority holds with other content: never reported again, by any
// installation of the company (the synced row reaches them).
bool remember_taken(Core& core, const NavReportRecord& report) {
    const Json document(report.document);
    // Read in the write that keeps it (the caller's transaction, or this one): a refusal writes nothing.
    store::Transaction transaction(core);
    if (!transaction.active()) return false;
    const store::StoreRead<Json::array> read = taken_numbers(core);
    if (!read.found()) return false;
    Json::array taken = *read.found();
    const Json entry = Json::object{{"type", document["type"].string_value()},
                                    {"year", document["issue_date"].string_value().substr(0, 4)},
                                    {"number", document["number"].number_value()},
                                    {"number_formatted", report.number}};
    if (std::find(taken.begin(), taken.end(), entry) == taken.end()) taken.push_back(entry);
    if (taken.size() > kTakenKept) taken.erase(taken.begin(), taken.end() - kTakenKept);
    return core.save_local_member(kTakenRow, taken) &&
           core.save_record({{"recordName", kTakenRow}, {"value", Json(taken).dump()}, {"synced", 0}}, "settings") &&
           transaction.commit();
}

}  // namespace nav_report
