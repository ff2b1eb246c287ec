// JSON, string and date utilities, record names and Base64.
#pragma once

#include "json11/json11.hpp"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

json11::Json::object find_object(json11::Json::array list, bool first_when_none, std::string key, std::string value);
int index_of(json11::Json::array list, std::string key, std::string value);
std::string to_lower(std::string text);
std::string to_upper(std::string text);
std::vector<std::string> split(char separator, std::string text);
std::tm make_date(int year, short month, short day);
std::tm local_time(std::int64_t t);
std::string iso_date(std::int64_t t);
std::string format_time(const std::tm& tm, std::string format);

// Saturating conversions of JSON numbers (NaN gives 0).
int saturated_int(double value);
std::int64_t saturated_int64(double value);
// A money amount in whole hundredths (fillér), rounded half away from zero; what is no number is 0.
// Sums of amounts are made in these, so that they are exact however many are added.
std::int64_t cents_of(double amount);

// The name of a country (two-letter code) or of a language (two-letter code) in `language`, the
// program's language ("hu" or "en"); empty when the code names none.
std::string country_name(const std::string& code, const std::string& language);
std::string language_name(const std::string& code, const std::string& language);
// Record names and Base64.
std::string new_record_name();
std::string base64_encode(const std::string& bytes);
std::string file_base64(std::string path);
