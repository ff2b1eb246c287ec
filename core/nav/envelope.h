// Requests to the tax authority, and what their replies carry.
#pragma once

#include "core/nav/report_timing.h"
#include "json11/json11.hpp"

#include <ctime>
#include <string>

// Sends one operation ("tokenExchange", "queryTaxpayer", ...) to the tax authority: `body` (XML
// whose values the caller has escaped) wrapped in the signed envelope whose root is `request_element`.
// Read from `credentials` (strings): "nav_number_formatted" (the request id; otherwise a fresh
// "RID_" id), "request_signature_extra", "nav_xml_alairokulcs", "supplier_identifier_number",
// "nav_user_pwd", "nav_user_id". The result is http_request's: {"xml": reply, "status": HTTP status},
// with an empty reply (or null) when nothing came back. The request takes nav_request_seconds() at
// most, or `total_seconds` when that is less (and above 0).
json11::Json nav_request(std::string body, std::string request_element, std::string operation,
                         json11::Json::object credentials, long total_seconds = 0);
// A request id the service has never seen: unique across runs, restarts and installations, within
// the service's pattern ([+a-zA-Z0-9_], at most 30 characters).
std::string nav_new_request_id();
// The text of the first element whose name ends in `tag` and whose content is text (no child
// element, not empty), entities decoded; empty text when there is none.
std::string xml_tag_value(std::string xml, std::string tag);
// The requestSignature: SHA3-512 of request id + the request time as UTC "%Y%m%d%H%M%S" + signing
// key + the per-operation extra (the invoice hashes of a submission).
std::string nav_request_signature(const std::string& request_id, std::time_t request_time,
                                  const std::string& signing_key, const std::string& extra);

// The supplier settings members that make the tax authority's technical user: name, password, XML
// signing key and XML exchange key. Every request needs all four.
inline constexpr const char* nav_credential_names[] = {"nav_user_id", "nav_user_pwd", "nav_xml_alairokulcs",
                                                       "nav_xml_cserekulcs"};

// The authority's own time in a reply's header (UTC seconds), 0 when it gives none.
std::time_t nav_reply_time(const std::string& reply);

// True when `text` is a transaction id of the form the authority gives ([+a-zA-Z0-9_], 1 to 30).
bool is_nav_transaction_id(const std::string& text);
