// A list's page kept as the list's own: what the window shows and its next page turn counts from.
// A page the store refused leaves the list as it was read before.
#include "core/Core.h"
#include "core/views/list_page.h"

#include <string>
#include <utility>

using json11::Json;

store::StoreRead<std::string> list_html_read(Core& core, int page_delta, std::string list_type, Json::object filter,
                                             std::string search, std::string master_record_name) {
    const bool every_row = page_delta == -100;
    const int next_page = page_delta == 0 ? 0 : core.list_page + page_delta;
    return core.keep_list_page(core.list_page_of(every_row ? core.list_page : next_page, every_row, std::move(list_type),
                                                 std::move(filter), std::move(search), std::move(master_record_name)),
                               every_row);
}

// For callers that hold the file themselves (the tests, the bench): a refusal gives no page and
// leaves the list as it was. The program's roads read list_html_read.
std::string Core::list_html(int page_delta, std::string list_type, Json::object filter, std::string search,
                            std::string master_record_name) {
    const store::StoreRead<std::string> page = list_html_read(*this, page_delta, std::move(list_type), std::move(filter),
                                                              std::move(search), std::move(master_record_name));
    const std::string* html = page.found();
    return html ? *html : std::string();
}

store::StoreRead<std::string> Core::keep_list_page(ListPage shown, bool every_row) {
    // A page not made leaves the list as it was read before.
    if (shown.failure != StoreFailure::none) return store::StoreRead<std::string>::refused(shown.failure);
    list_summary = std::move(shown.summary);
    list_rows = std::move(shown.rows);
    if (every_row) return store::StoreRead<std::string>::read("");
    list_count = shown.count;
    list_page = shown.page;
    return store::StoreRead<std::string>::read(std::move(shown.html));
}
