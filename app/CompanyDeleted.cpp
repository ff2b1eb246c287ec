// The words of a company deleted on another computer, one text per step that needs its cloud.
#include "app/App.h"

#include "core/Core.h"
#include "core/store/record_reads.h"

#include <utility>

namespace Tavrin {

namespace {

constexpr std::pair<CompanyDeletedStep, const char*> kTextKeys[] = {
    {CompanyDeletedStep::told, "company_deleted_told"},
    {CompanyDeletedStep::document_saved, "company_deleted_saved"},
    {CompanyDeletedStep::invoice_refused, "company_deleted_unsaved"},
    {CompanyDeletedStep::report_waits, "company_deleted_report_waits"},
    {CompanyDeletedStep::upload_owed, "company_deleted_upload_owed"},
};

}  // namespace

std::string company_deleted_text(Core& core, CompanyDeletedStep step) {
    for (const auto& [each, key] : kTextKeys)
        if (each == step) return core.translated(key, store::open_account_file(core));
    return "";
}

}  // namespace Tavrin
