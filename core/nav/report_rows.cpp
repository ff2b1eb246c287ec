// The rows a report keeps in this store's settings table: never uploaded, each written whole.
#include "core/Core.h"
#include "core/nav/report_internal.h"
#include "core/store/store_internal.h"

using json11::Json;

namespace nav_report {

bool save_local_row(Core& core, const char* name, const Json& value) {
    return core.save_record({{"recordName", name}, {"value", value.dump()}, {"synced", -1}}, "settings");
}

bool save_pending(Core& core, const NavReportRecord& record) {
    return save_local_row(core, store::kPendingReportRow, record.json());
}

std::optional<NavReportRecord> pending_record(const store::Transaction& inside) {
    return NavReportRecord::read(store::setting(inside, store::kPendingReportRow));
}

bool remove_row(Core& core, const char* name) {
    return store::run(core, "DELETE FROM settings WHERE recordName = ?", {Json(name)});
}

}  // namespace nav_report
