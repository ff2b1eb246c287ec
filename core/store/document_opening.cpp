// The document page's reads on opening, all under one holding of the store, each telling why the
// store refused it.
#include "core/store/document_opening.h"

#include "core/Core.h"
#include "core/store/name_order.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"
#include "core/text_fold.h"
#include "core/util.h"

#include <algorithm>

using json11::Json;

namespace store {

namespace {

// The type the page opens with: an invoice, storno or purchase receipt derived from a stored
// document has its kind's, anything else the stored document's, and a new document is an invoice.
std::string opening_type(const DocumentOpening& opening, const std::string& kind) {
    // An invoice or storno opens as an invoice whether or not a stored document is given.
    if (kind == "INVOICE" || kind == "STORNO") return "INVOICE";
    // A purchase receipt keeps its type only over a stored document. Without one it falls through
    // to an invoice.
    if (opening.stored && kind == "PURCHASE_RECEIVE") return "PURCHASE_RECEIVE";
    if (opening.stored) return Json(opening.record)["type"].string_value();
    return "INVOICE";
}

// The stored document and its lines; `failure` set when the store would not say.
void read_stored(Core& core, const std::string& record_name, bool editing, DocumentOpening& opening) {
    // An empty name reads nothing: `stored` stays false and `failure` keeps the value it had.
    if (record_name.empty()) return;
    auto document = read_rows(core, "SELECT * FROM documents WHERE recordName = ?", {Json(record_name)});
    // Each read overwrites `failure`, so the last step reached decides what the caller sees.
    opening.failure = document.failure();
    auto* documents = document.found();
    // With no row, `stored` stays false and `failure` is the read's, which is none when the read
    // itself succeeded.
    if (!documents || documents->empty()) return;
    opening.stored = true;
    opening.record = std::move(documents->front());
    auto lines = read_rows(core, "SELECT * FROM document_lines WHERE documentRecordName = ? ORDER BY id",
                           {Json(record_name)});
    // A refused line read leaves `stored` true with no lines. The caller stops on the failure.
    opening.failure = lines.failure();
    auto* line_rows = lines.found();
    if (!line_rows) return;
    opening.lines = std::move(*line_rows);
    // The shown form of the document, used to follow it later, is read only when editing.
    if (!editing) return;
    const auto shown = shown_document(core, record_name);
    opening.failure = shown.failure();
    if (const ShownDocument* found = shown.found()) opening.shown = std::make_shared<const ShownDocument>(*found);
}

// The settings the page's selectors and the company's data come from.
StoreFailure read_settings(Core& core, DocumentOpening& opening) {
    Json supplier;
    Json countries;
    // Any refusal returns at once. Lists already read stay filled, while supplier and home country
    // are set only after both of their settings were read.
    const std::pair<const char*, Json*> values[] = {{"supplier", &supplier}, {"countries", &countries}};
    for (const auto& [key, value] : values)
        if (const StoreFailure failure = read_setting(core, key, *value); failure != StoreFailure::none) return failure;
    opening.supplier = supplier.object_items();
    // json11 gives null for a missing element, so the home country is empty when the countries
    // setting holds no list.
    opening.home_country = countries[0]["code"].string_value();
    const std::pair<const char*, Json::array*> lists[] = {{"languages", &opening.languages},
                                                         {"currencies", &opening.currencies},
                                                         {"payments", &opening.payments},
                                                         {"header_notes", &opening.header_notes},
                                                         {"footer_notes", &opening.footer_notes}};
    for (const auto& [key, list] : lists) {
        Json value;
        if (const StoreFailure failure = read_setting(core, key, value); failure != StoreFailure::none) return failure;
        *list = value.array_items();
    }
    return StoreFailure::none;
}

// The page's client and item lists, and whether the record to apply is a client.
StoreFailure read_records(Core& core, const std::string& apply_record_name, DocumentOpening& opening) {
    // An empty `typed` gives the pattern "%%", which lists every row.
    MatchingRecords clients = matching_records(core, "clients", std::string());
    if (clients.failure != StoreFailure::none) return clients.failure;
    MatchingRecords items = matching_records(core, "items", std::string());
    if (items.failure != StoreFailure::none) return items.failure;
    opening.clients = std::move(clients.rows);
    opening.items = std::move(items.rows);
    // Without a record name to apply, no client lookup is made and `apply_is_client` stays false.
    if (apply_record_name.empty()) return StoreFailure::none;
    const auto client = read_rows(core, "SELECT name FROM clients WHERE recordName = ?", {Json(apply_record_name)});
    const auto* rows = client.found();
    // A refused lookup leaves `apply_is_client` false and returns the refusal.
    opening.apply_is_client = rows && !rows->empty();
    return client.failure();
}

}  // namespace

MatchingRecords matching_records(Core& core, const std::string& table, const std::string& typed) {
    // The typed text is stripped of diacritics, lower-cased and whitespace-normalized. It is then
    // LIKE-escaped and matched anywhere in the search column.
    const std::string folded = normalize_whitespace(to_lower(remove_diacritics(typed)));
    // The table name cannot be a bound parameter, so it is quoted as an identifier.
    const std::string sql = "SELECT name, recordName FROM " + quoted_identifier(table) +
                            " WHERE search LIKE ? ESCAPE '\\' ORDER BY name COLLATE NOCASE";
    auto read = read_rows(core, sql, {Json("%" + like_escaped(folded) + "%")}, true);
    auto* rows = read.found();
    if (!rows) return {read.failure(), {}};
    // The sort is stable, so rows that less_by_wname holds equal keep the case-blind name order
    // the query returned.
    std::stable_sort(rows->begin(), rows->end(), less_by_wname);
    return {StoreFailure::none, std::move(*rows)};
}

// All reads run under this one hold. The first refusal returns the opening as far as it was read,
// with `failure` saying why.
DocumentOpening read_document_opening(Core& core, const std::string& record_name, const std::string& kind,
                                      bool editing, const std::string& apply_record_name) {
    DocumentOpening opening;
    const StoreHold hold = hold_store(core);
    opening.failure = hold.failure;
    if (opening.failure != StoreFailure::none) return opening;
    read_stored(core, record_name, editing, opening);
    if (opening.failure != StoreFailure::none) return opening;
    opening.failure = read_settings(core, opening);
    if (opening.failure != StoreFailure::none) return opening;
    opening.failure = read_records(core, apply_record_name, opening);
    if (opening.failure != StoreFailure::none) return opening;
    // The type is chosen only after every read succeeded.
    opening.type = opening_type(opening, kind);
    // An edited document keeps its own number, so no next number is read.
    if (editing) return opening;
    const StoreRead<std::string> next = core.read_next_number_formatted(opening.type);
    // A refused number read sets `failure`, but everything else read is still returned.
    if (!next.found()) opening.failure = next.failure();
    else opening.next_number = *next.found();
    return opening;
}

}  // namespace store
