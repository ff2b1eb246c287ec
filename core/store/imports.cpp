// Imports of clients and items from semicolon-separated files, one record a line. The count they
// report is the number of rows that reached the file; a line passed over is told with its reason.
#include "core/store/import_check.h"
#include "core/store/import_internal.h"

#include <algorithm>
#include <charconv>
#include <string_view>

using json11::Json;
using namespace importing;

namespace {

// Calls f with every line and its number (from 1); a line ends at a line feed, which is not part of it.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    for (int number = 1; !text.empty(); ++number) {
        const std::size_t end = text.find('\n');
        f(std::string(text.substr(0, end)), number);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// A line with nothing in it but blanks and quotes: no record was meant, and none is missed.
bool blank_line(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '"'; });
}

// Columns of a line: double quotes are dropped (there is no quoting), every semicolon separates.
std::vector<std::string> columns_of(std::string line) {
    std::erase(line, '"');
    return split(';', std::move(line));
}

std::string note_text(std::string text) {
    std::erase(text, '\r');
    return normalize_whitespace(std::move(text));
}

// The longest leading decimal number (a point as decimal separator); 0 when there is none.
double leading_number(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    const std::size_t digits = text[i] == '-' ? i + 1 : i;
    // Only digits may start the number: from_chars would also read "inf" and "nan".
    const bool starts = digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') ||
                                                 (text[digits] == '.' && digits + 1 < text.size() &&
                                                  text[digits + 1] >= '0' && text[digits + 1] <= '9'));
    if (!starts) return 0;
    double value = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    return result.ec == std::errc() ? value : 0;
}

}  // namespace

ImportReport import_clients_reported(Core& core, const std::string& path) {
    ImportReport report;
    std::string text;
    if (!read_text_file(path, text)) return report;
    report.readable = true;
    ClientFinder finder(core);
    Batches batches(core, &finder);
    // The store is taken before its settings are read: a file another program holds is told as such,
    // never as lines whose country is not known.
    if (!batches.begin()) {
        report.refused = batches.refusal();
        return report;
    }
    const Json::array countries = store::setting(batches.transaction(), "countries").array_items();
    const Json currencies = store::setting(batches.transaction(), "currencies");
    const Json payments = store::setting(batches.transaction(), "payments");
    const Json terms = store::setting(batches.transaction(), "terms");
    for_each_line(text, [&](std::string line, int number) {
        if (batches.refused() || blank_line(line)) return;
        auto skip = [&](ImportSkip reason) { report.skipped[reason].push_back(number); };
        std::vector<std::string> columns = columns_of(std::move(line));
        if (columns.size() != 10) return skip(ImportSkip::wrong_fields);
        std::string name = normalize_whitespace(columns[0]);
        if (name.empty()) return skip(ImportSkip::no_name);
        std::string country = to_upper(columns[2]);
        if (find_object(countries, false, "code", country).empty()) return skip(ImportSkip::unknown_country);
        std::string postcode = normalize_whitespace(columns[6]);

        if (!batches.begin()) return;
        if (!finder.find(name, postcode, normalize_whitespace(columns[1])).empty()) {
            skip(ImportSkip::already_stored);
            batches.end_of_record();
            return;
        }

        const std::string& identifier = columns[1];
        const char* status = core.is_hungarian ? (identifier.size() == 13 ? "DOMESTIC" : "PRIVATE_PERSON") : "CUSTOMER";
        Json::object client{
            {"recordName", new_record_name()},
            {"status", status},
            {"currency_code", first_text(currencies, "code")},
            {"payment_id", first_text(payments, "id")},
            {"term_id", first_text(terms, "id")},
            {"name", std::move(name)},
            {"identifier_number", identifier},
            {"other", ""},
            {"country_code", std::move(country)},
            // The State column is kept, like every other address column.
            {"state", normalize_whitespace(columns[3])},
            {"city", normalize_whitespace(columns[4])},
            {"street", normalize_whitespace(columns[5])},
            {"postcode", std::move(postcode)},
            {"email", normalize_whitespace(columns[7])},
            {"phone", normalize_whitespace(columns[8])},
            {"note", note_text(columns[9])},
            {"synced", 0},
        };
        const std::string record_name = client["recordName"].string_value();
        if (!core.save_record(valid_record(std::move(client)), "clients")) return batches.write_refused();
        finder.added(identifier, record_name);
        batches.written();
        batches.end_of_record();
    });
    batches.commit();
    report.count = batches.committed();
    report.refused = batches.refusal();
    return report;
}

ImportReport import_items_reported(Core& core, const std::string& path) {
    ImportReport report;
    std::string text;
    if (!read_text_file(path, text)) return report;
    report.readable = true;
    Batches batches(core);
    if (!batches.begin()) {
        report.refused = batches.refusal();
        return report;
    }
    // Read in the first batch's transaction, as the clients' settings are.
    const Json::array taxes = store::setting(batches.transaction(), "taxes").array_items();
    const Json::array units = store::setting(batches.transaction(), "units").array_items();
    for_each_line(text, [&](std::string line, int number) {
        if (batches.refused() || blank_line(line)) return;
        auto skip = [&](ImportSkip reason) { report.skipped[reason].push_back(number); };
        std::vector<std::string> columns = columns_of(std::move(line));
        if (columns.size() != 8) return skip(ImportSkip::wrong_fields);
        std::string name = normalize_whitespace(columns[0]);
        if (name.empty()) return skip(ImportSkip::no_name);
        // Tax and unit names are compared as written, without trimming.
        const Json::object tax = find_object(taxes, false, "name", columns[5]);
        const Json::object unit = find_object(units, false, "name", columns[6]);
        if (tax.empty() || unit.empty()) return skip(ImportSkip::unknown_tax);

        if (!batches.begin()) return;
        if (!stored_item(batches.transaction(), name).empty()) {
            skip(ImportSkip::already_stored);
            batches.end_of_record();
            return;
        }

        Json::object item{
            {"recordName", new_record_name()},
            {"type", "PRODUCT"},
            {"name", std::move(name)},
            {"description", normalize_whitespace(columns[1])},
            {"sku", normalize_whitespace(columns[2])},
            {"upc", normalize_whitespace(columns[3])},
            {"selling_price", leading_number(columns[4])},
            {"tax_id", text_member(tax, "id")},
            {"unit_id", text_member(unit, "id")},
            {"price_type", "NET"},
            {"note", note_text(columns[7])},
            {"synced", 0},
        };
        if (!core.save_record(valid_record(std::move(item)), "items")) return batches.write_refused();
        batches.written();
        batches.end_of_record();
    });
    batches.commit();
    report.count = batches.committed();
    report.refused = batches.refusal();
    return report;
}

void Core::import_clients(std::string path, std::function<void(int)> on_done) {
    const int count = import_clients_reported(*this, path).count;
    if (on_done) on_done(count);
}

void Core::import_items(std::string path, std::function<void(int)> on_done) {
    const int count = import_items_reported(*this, path).count;
    if (on_done) on_done(count);
}
