// The words of a company deleted on another computer, one text per step that needs its cloud.
#include "app/App.h"

#include "core/Core.h"
#include "core/store/record_reads.h"

namespace Tavrin {

std::string company_deleted_text(Core& core, CompanyDeletedStep step) {
    const char* key = "company_deleted_told";
    switch (step) {
    case CompanyDeletedStep::told:
        break;
    case CompanyDeletedStep::document_saved:
        key = "company_deleted_saved";
        break;
    case CompanyDeletedStep::invoice_refused:
        key = "company_deleted_unsaved";
        break;
    case CompanyDeletedStep::report_waits:
        key = "company_deleted_report_waits";
        break;
    case CompanyDeletedStep::upload_owed:
        key = "company_deleted_upload_owed";
        break;
    }
    return core.translated(key, store::open_account_file(core));
}

}  // namespace Tavrin
