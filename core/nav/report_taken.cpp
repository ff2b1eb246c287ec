// The numbers the authority holds for other invoices: never reported again by any installation of the
// company.
#include "core/nav/report_internal.h"
#include "core/store/store_internal.h"

#include <algorithm>

using json11::Json;

namespace nav_report {

namespace {

// The numbers the authority holds for other invoices: a synced settings row, so that every
// installation of the company passes them over.
constexpr const char* kTakenRow = "nav_taken";
// Taken numbers kept, newest last.
constexpr std::size_t kTakenKept = 50;

}  // namespace

// The taken numbers of the synced row (every installation's) and of the local member (an earlier
// version's, and this installation's own should another's upload of the row overwrite it).
Json::array taken_numbers(Core& core) {
    Json::array taken = core.setting(kTakenRow).array_items();
    const Json local = core.setting("local");
    for (const Json& entry : local["nav_taken"].array_items())
        if (std::find(taken.begin(), taken.end(), entry) == taken.end()) taken.push_back(entry);
    return taken;
}

// The number of an invoice the authority holds with other content: never reported again, by any
// installation of the company (the synced row reaches them).
bool remember_taken(Core& core, const NavReportRecord& report) {
    const Json document(report.document);
    Json::array taken = taken_numbers(core);
    const Json entry = Json::object{{"type", document["type"].string_value()},
                                    {"year", document["issue_date"].string_value().substr(0, 4)},
                                    {"number", document["number"].number_value()},
                                    {"number_formatted", report.number}};
    if (std::find(taken.begin(), taken.end(), entry) == taken.end()) taken.push_back(entry);
    if (taken.size() > kTakenKept) taken.erase(taken.begin(), taken.end() - kTakenKept);
    store::Transaction transaction(core);
    return transaction.active() && core.save_local_member("nav_taken", taken) &&
           core.save_record({{"recordName", kTakenRow}, {"value", Json(taken).dump()}, {"synced", 0}}, "settings") &&
           transaction.commit();
}

// True when the authority holds another invoice under this document's number (learnt by any
// installation of the company).
bool number_taken(Core& core, const Json& document) {
    for (const Json& taken : taken_numbers(core))
        if (taken["type"] == document["type"] && taken["number_formatted"] == document["number_formatted"]) return true;
    return false;
}

}  // namespace nav_report

using namespace nav_report;

json11::Json::array Core::nav_taken_numbers() {
    return taken_numbers(*this);
}

