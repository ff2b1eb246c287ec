// What the document page reads from the store when it opens, read at once off the window's thread:
// a store held by another program is told before any page shows, never as empty choices.
#pragma once

#include "core/store/document_follow.h"
#include "core/store/store_failure.h"
#include "json11/json11.hpp"

#include <memory>
#include <string>
#include <vector>

class Core;

namespace store {

// The clients or items (`table`) whose search text holds `typed`, by name in the lists' order. The
// typed text is folded as the stored search texts are and bound as a literal part of the pattern, so
// accents, capitals, an apostrophe or a '%' match what they look like. `failure` says why none were read.
struct MatchingRecords {
    StoreFailure failure = StoreFailure::none;
    std::vector<json11::Json::object> rows;  // name and recordName of each
};
MatchingRecords matching_records(Core& core, const std::string& table, const std::string& typed);

struct DocumentOpening {
    StoreFailure failure = StoreFailure::none;  // anything else: nothing below is to be used
    json11::Json::object supplier;              // the company's data as it stands today
    std::string home_country;                   // the first country of the list
    bool stored = false;                        // `record` is a stored document
    json11::Json::object record;
    std::vector<json11::Json::object> lines;    // the stored document's lines, in order
    std::shared_ptr<const ShownDocument> shown; // the document edited in place, as stored now
    json11::Json::array languages, currencies, payments, header_notes, footer_notes;
    std::string type;                           // the type the page opens with
    std::string next_number;                    // the number a new document of `type` gets
    std::vector<json11::Json::object> clients, items;  // the page's record lists, unfiltered
    bool apply_is_client = false;               // the record to apply to the page is a client
};

// Everything the page opens with: the stored document `record_name` (none: a new one), derived as
// `kind` says ("INVOICE", "STORNO", "PURCHASE_RECEIVE", or empty for a copy or the document itself),
// edited in place when `editing`; `apply_record_name` is a client or item the page then takes.
DocumentOpening read_document_opening(Core& core, const std::string& record_name, const std::string& kind,
                                      bool editing, const std::string& apply_record_name);

}  // namespace store
