// What the parts of the tax-authority fake share: the service's namespaces, the XML reading and writing
// and timestamp helpers, the duplicate-number message, and a checked request as an answer reads it.
#pragma once

#include "tests/fakes/nav_fake.h"

#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nav_fake {

constexpr const char* api_ns = "http://schemas.nav.gov.hu/OSA/3.0/api";
constexpr const char* common_ns = "http://schemas.nav.gov.hu/NTCA/1.0/common";
constexpr const char* base_ns = "http://schemas.nav.gov.hu/OSA/3.0/base";

// The API schema of `folder`, compiled once and kept for the process.
xmlSchemaPtr api_schema(const std::string& folder);

using DocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

DocPtr parse_strict(const std::string& xml);
std::string validate(const std::string& folder, xmlDocPtr doc);

bool is_element(xmlNodePtr node, const char* ns, const char* name);
xmlNodePtr find_element(xmlNodePtr node, const char* ns, const char* name);
std::string child_text(xmlNodePtr node, const char* ns, const char* name);

std::string element(const std::string& name, const std::string& value);
std::string utc(std::time_t t);
std::string reply_start(const std::string& root, const std::string& request_id, const std::string& error_code,
                        const std::string& message, std::time_t now);
// The reply as a front whose clock is `offset` off the service's writes it: its own timestamp moved.
std::string with_front_time(std::string reply, std::chrono::seconds offset);
std::string operation_root(const std::string& operation);
bool timestamp_parts(const std::string& timestamp, std::time_t& seconds, std::string& digits);

using SystemTime = std::chrono::system_clock::time_point;

std::string element_text(const std::string& xml, const std::string& name);
std::string invoice_number(const std::string& data);

// The service's words for a CREATE of a number the supplier has reported before.
extern const NavMessage number_not_unique;

}  // namespace nav_fake

struct NavFake::Asked {
    NavCall& call;
    xmlNodePtr root;
    const NavUser& user;
    std::time_t now;  // the clock the request timestamps are checked against
    std::string reply_root;
    std::vector<std::pair<std::string, std::string>> invoices;  // of a submission: operation, Base64 data
};
