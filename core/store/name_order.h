// The name order of list rows.
#pragma once

#include "json11/json11.hpp"

// Name order of list rows: by their `wname` members, letters case-blind, accented letters by the
// collation of the user's locale. A strict weak order (safe for std::sort and std::stable_sort).
bool less_by_wname(const json11::Json::object& a, const json11::Json::object& b);
