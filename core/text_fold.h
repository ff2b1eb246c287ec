// Text folding and the search text of records.
#pragma once

#include "json11/json11.hpp"

#include <string>

std::string normalize_whitespace(std::string text);
std::string remove_diacritics(std::string text);
std::string search_text(json11::Json::object record);
void remove_empty_fields(json11::Json::object& record);
int number_in_text(std::string text);
