// Checks of invoice data and the texts of their failures.
#pragma once

#include "json11/json11.hpp"

#include <string>
#include <string_view>

// True for a cancelling (storno) invoice: a net total below zero and a non-empty text in the
// document's "reference_recordName".
bool is_cancelling_invoice(double net_total, const json11::Json::object& document);
// libxml2's error handler: the formatted message (at most 255 bytes) goes into the std::string that
// `context` points to, or, when it is null, becomes the last XML error.
void collect_xml_error(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The message of the last failed validation (or of a libxml2 report outside one), process-wide.
std::string last_xml_error();
// The Hungarian explanation of each invoice element a validation or server message names, one per
// line, naming the buyer or the supplier when the message is about a field of theirs; the text
// itself when it names none.
std::string nav_error_text(std::string text);
// True when the message refuses a field of the buyer's block (the client's data as the document holds it).
bool nav_error_names_client(std::string_view text);
