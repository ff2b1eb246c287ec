// Sequence numbers, formatted numbers and record names of new documents. Numbers run per type and
// per calendar year of the local clock; drafts and tasks are not numbered but named after the time.
#include "core/Core.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <climits>
#include <cstdio>
#include <optional>
#include <set>

namespace {

bool unnumbered(const std::string& type) {
    return type == "TASK" || type == "DRAFT";
}

std::string current_year() {
    return format_time(local_time(0), "%Y");
}

std::string padded(long long number, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, number);
    return buffer;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

store::StoreRead<int> Core::read_next_number(std::string type) {
    using Read = store::StoreRead<int>;
    if (unnumbered(type)) return Read::read(0);

    // Every read under one lock and one state of the file, so a save on another thread cannot slip in
    // between them. Each is one seek in the index documents_type_year_number, however many documents
    // the type has: the year is the first four characters of the issue date, which the LIKE then holds
    // to the whole year text. Inside a save's transaction the scope adds nothing.
    std::lock_guard<std::recursive_mutex> lock(store_mutex);
    const store::ReadScope scope(*this);
    if (scope.failure() != StoreFailure::none) return Read::refused(scope.failure());
    const std::string year = current_year();
    const auto highest = store::read_rows(*this,
                                          "SELECT MAX(number) AS highest FROM documents WHERE type = ? AND "
                                          "substr(issue_date, 1, 4) = ? AND issue_date LIKE ? ESCAPE '\\'",
                                          {type, year.substr(0, 4), store::like_escaped(year) + "%"});
    if (!highest.found()) return Read::refused(highest.failure());
    const json11::Json max =
        highest.found()->empty() ? json11::Json() : store::member(highest.found()->front(), "highest");
    // Numbered before, in any year: a number of this year says so already.
    bool numbered = max.is_number();
    if (!numbered) {
        const auto any = store::read_rows(*this, "SELECT 1 FROM documents WHERE type = ? AND number IS NOT NULL LIMIT 1",
                                          {type});
        if (!any.found()) return Read::refused(any.failure());
        numbered = !any.found()->empty();
    }

    const store::StoreRead<json11::Json> formats = setting("formats");
    if (!formats.found()) return Read::refused(formats.failure());
    int next = (*formats.found())[to_lower(type) + "_number_initial"].int_value();
    if (numbered) {
        const int m = saturated_int(max.number_value());
        next = m == INT_MAX ? m : m + 1;
    }
    // Numbers the tax authority holds for other invoices are passed over. Read under the scope taken
    // above (or the save's transaction), where no other program can refuse the read.
    const store::StoreRead<json11::Json::array> held = nav_taken_numbers();
    if (!held.found()) return Read::refused(held.failure());
    std::set<int> taken;
    for (const json11::Json& entry : *held.found())
        if (entry["type"].string_value() == type && entry["year"].string_value() == current_year())
            taken.insert(entry["number"].int_value());
    while (taken.count(next) && next < INT_MAX) ++next;
    return Read::read(next);
}

store::StoreRead<std::string> Core::read_next_number_formatted(std::string type) {
    using Read = store::StoreRead<std::string>;
    if (unnumbered(type)) return Read::read(format_time(local_time(0), translated(type, "") + "-%Y-%m-%d-%H%M"));

    std::lock_guard<std::recursive_mutex> lock(store_mutex);
    const store::ReadScope scope(*this);
    if (scope.failure() != StoreFailure::none) return Read::refused(scope.failure());
    const store::StoreRead<int> number = read_next_number(type);
    if (!number.found()) return Read::refused(number.failure());
    const store::StoreRead<json11::Json> read_formats = setting("formats");
    if (!read_formats.found()) return Read::refused(read_formats.failure());
    const json11::Json& formats = *read_formats.found();
    const std::string sequence = padded(*number.found(), 4);
    const std::string lower = to_lower(type);
    std::string pattern = formats[lower + "_number"].string_value();
    replace_all(pattern, "YYYY", current_year());
    replace_all(pattern, "NNNN", sequence);
    return Read::read(formats[lower + "_number_prefix"].string_value() + pattern);
}

store::StoreRead<std::string> Core::read_new_document_record_name(std::string type) {
    using Read = store::StoreRead<std::string>;
    if (unnumbered(type)) return Read::read(format_time(local_time(0), type + "-%Y%m%d%H%M%S"));
    const store::StoreRead<int> number = read_next_number(type);
    if (!number.found()) return Read::refused(number.failure());
    return Read::read(type + "-" + current_year() + "-" + padded(*number.found(), 6));
}
