// One page of a list view.
#pragma once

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
};
