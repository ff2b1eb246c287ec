// The rows of the list pages, one HTML table row a record, and what the page gives every row.
#pragma once

#include "core/store/store_internal.h"

#include <map>
#include <string>
#include <string_view>

namespace list_view {

inline const std::string& text(const json11::Json::object& row, const std::string& name) {
    return store::member(row, name).string_value();
}

inline double number(const json11::Json::object& row, const std::string& name) {
    return store::member(row, name).number_value();
}

// Cells of one row (or of the head row): the first one follows the "<td>" already written.
class Cells {
public:
    explicit Cells(std::string& out) : out_(out) {}
    void add(std::string_view cell, bool right = false) {
        if (count_++) out_ += right ? "</td><td class='align_right'>" : "</td><td>";
        out_ += cell;
    }

private:
    std::string& out_;
    int count_ = 0;
};

// Per-call reference data of the rows.
struct RowContext {
    std::string kind;
    std::string date_template;
    // Shown dates by stored date: the rows of a page repeat few dates, and each costs a calendar call.
    mutable std::map<std::string, std::string> shown_dates;
    std::string today;
    std::string profit_key;
    json11::Json::array taxes;
    json11::Json::array units;
    json11::Json::array currencies;
    std::map<std::string, double> stock;  // summed quantity per tracked item
};

// Appends the row of `row` to the page.
void append_row(Core& core, std::string& out, const json11::Json::object& row, const RowContext& c);

}  // namespace list_view
