// One page of a list view.
#pragma once

#include "core/store/store_read.h"
#include "json11/json11.hpp"

#include <cstdint>
#include <string>
#include <vector>

// A list page, its position and what it sums up (Core::list_page_of).
struct ListPage {
    std::string html;
    std::int32_t page = 0;
    std::int32_t count = 0;
    std::string summary;
    std::vector<json11::Json::object> rows;
    // Why the settings or the record the page is made from could not be read: then nothing else of it
    // is set, and the list keeps what it showed.
    StoreFailure failure = StoreFailure::none;
};

class Core;

// Core::list_html with the store's refusal told: the page as list_html makes it (empty with
// page_delta -100), or why the store refused it, the list members then left as they were.
store::StoreRead<std::string> list_html_read(Core& core, int page_delta, std::string list_type,
                                             json11::Json::object filter, std::string search,
                                             std::string master_record_name);
