// The import of archived invoices, with the clients and items they name, from the import file made
// out of another program's tax-audit export: its first line is one JSON array of invoices.
#include "core/store/import_check.h"
#include "core/store/import_internal.h"

#include <algorithm>
#include <ctime>

using json11::Json;
using namespace importing;

namespace {

bool stored_document_number(const store::Transaction& inside, const std::string& number_formatted) {
    return !store::rows(inside, "SELECT recordName FROM documents WHERE number_formatted = ?", {number_formatted}).empty();
}

// Milliseconds of the issue date's local midnight, read as a date-time with the daylight-saving flag
// off. A text that does not begin with a date gives -1000: times before 1970 count as failed, as the
// stored archives have them.
double archive_created(const std::string& issue_date) {
    const std::string text = issue_date + "T00:00:00.000Z";
    std::tm tm{};
    strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    tm.tm_isdst = 0;
    std::time_t seconds = mktime(&tm);
    if (seconds < 0) seconds = -1;
    return static_cast<double>(seconds) * 1000.0;
}

// What an import of the mode writes.
struct ArchiveWrites {
    bool clients = false;
    bool items = false;
    bool documents = false;
};

ArchiveWrites archive_writes(int mode) {
    ArchiveWrites writes;
    writes.clients = mode == 0 || mode == 1 || mode == 3 || mode == 4;
    writes.items = mode == 0 || mode == 2 || mode == 3 || mode == 5;
    writes.documents = mode == 0 || mode == 4 || mode == 5;
    return writes;
}

// The settings the archived invoices are written with, read once per import.
struct ArchiveSettings {
    Json::array taxes;
    Json::array units;
    Json payments;
    Json terms;
    Json templates;
    std::string first_tax;
    std::string zero_tax;
};

ArchiveSettings archive_settings(const store::Transaction& inside) {
    ArchiveSettings settings;
    settings.taxes = store::setting(inside, "taxes").array_items();
    settings.units = store::setting(inside, "units").array_items();
    settings.payments = store::setting(inside, "payments");
    settings.terms = store::setting(inside, "terms");
    settings.templates = store::setting(inside, "templates");
    const Json::array& taxes = settings.taxes;
    settings.first_tax = taxes.empty() ? std::string() : taxes.front()["id"].string_value();
    // An exempt line keeps its 0 %: the first tax without a rate, when the list has one.
    settings.zero_tax = settings.first_tax;
    for (const Json& tax : taxes) {
        if (tax["rate"].number_value() == 0 && tax["rate2"].number_value() == 0) {
            settings.zero_tax = tax["id"].string_value();
            break;
        }
    }
    return settings;
}

const std::string& text_of(const Json& invoice, const char* name) { return invoice[name].string_value(); }

// The record name of the invoice's client: the one stored, or one written for it when the mode
// writes clients.
std::string archive_client(Core& core, const Json& invoice, const ArchiveSettings& settings, bool write_clients,
                           ClientFinder& finder, Batches& batches) {
    std::string client_name = finder.find(text_of(invoice, "client_name"), text_of(invoice, "client_postcode"),
                                          text_of(invoice, "client_identifier_number"));
    if (client_name.size() != 36 && write_clients) {
        Json::object client{
            {"recordName", new_record_name()},
            {"status", invoice["client_status"]},
            {"currency_code", text_of(invoice, "currency")},
            {"payment_id", first_text(settings.payments, "id")},
            {"term_id", first_text(settings.terms, "id")},
            {"name", text_of(invoice, "client_name")},
            {"identifier_number", invoice["client_identifier_number"]},
            {"other", ""},
            {"country_code", "HU"},
            {"state", ""},
            {"city", invoice["client_city"]},
            {"street", invoice["client_street"]},
            {"postcode", invoice["client_postcode"]},
            {"email", ""},
            {"phone", ""},
            {"note", ""},
            {"synced", 0},
        };
        const std::string record_name = client["recordName"].string_value();
        if (core.save_record(valid_record(std::move(client)), "clients")) {
            client_name = record_name;
            finder.added(invoice["client_identifier_number"].string_value(), record_name);
            batches.written();
        }
    }
    return client_name;
}

// The invoice's lines, each with its item: the one stored, or one written for it when the mode
// writes items.
std::vector<Json> archive_lines(Core& core, const Json& invoice, const ArchiveSettings& settings, bool write_items,
                                Batches& batches) {
    std::vector<Json> lines;
    for (const Json& source : invoice["lines"].array_items()) {
        Json::object line = source.object_items();
        const std::string item_name = text_member(line, "item_name");
        std::string item = stored_item(batches.transaction(), item_name);

        const int rate = source["tax_rate"].int_value();
        std::string tax_id = rate == 0 ? settings.zero_tax : settings.first_tax;
        if (rate > 0) {
            for (const Json& tax : settings.taxes) {
                const int tax_rate = tax["rate"].int_value();
                if (tax_rate > 0 && tax_rate == rate) {
                    tax_id = tax["id"].string_value();
                    break;
                }
            }
        }
        const std::string unit_id =
            text_member(find_object(settings.units, false, "name", source["unit_name"].string_value()), "id");

        if (item.size() != 36 && write_items) {
            Json::object record{
                {"recordName", new_record_name()},
                {"type", "PRODUCT"},
                {"name", item_name},
                {"description", ""},
                {"sku", ""},
                {"upc", ""},
                {"selling_price", source["price"].number_value()},
                {"tax_id", tax_id},
                {"unit_id", unit_id},
                {"price_type", "NET"},
                {"note", ""},
                {"synced", 0},
            };
            const std::string record_name = record["recordName"].string_value();
            if (core.save_record(valid_record(std::move(record)), "items")) {
                item = record_name;
                batches.written();
            }
        }

        const std::string tax_name = std::to_string(rate) + "%";
        line["itemRecordName"] = item;
        line["item_type"] = "PRODUCT";
        line["price_type"] = "NET";
        line["tax_id"] = tax_id;
        line["tax_name"] = tax_name;
        line["tax_summary_name"] = tax_name;
        line["unit_id"] = unit_id;
        lines.emplace_back(valid_record(std::move(line)));
    }
    return lines;
}

// Writes the invoice as an archived one. One issued on the same day as the invoice before it in the
// file is created a millisecond earlier.
void archive_document(Core& core, const Json& invoice, std::vector<Json> lines, const std::string& client_name,
                      const std::string& previous_issue_date, const ArchiveSettings& settings, Batches& batches) {
    const std::string& number_formatted = text_of(invoice, "number_formatted");
    const std::string& issue_date = text_of(invoice, "issue_date");
    double created = archive_created(issue_date);
    if (issue_date == previous_issue_date) created -= 1;

    const Json::object payment =
        find_object(settings.payments.array_items(), true, "payment_name", text_of(invoice, "payment_name"));
    auto address = [&](const std::string& prefix) {
        return core.formatted_address(false, {{"country_code", text_of(invoice, (prefix + "country_code").c_str())},
                                              {"state", ""},
                                              {"city", text_of(invoice, (prefix + "city").c_str())},
                                              {"street", text_of(invoice, (prefix + "street").c_str())},
                                              {"postcode", text_of(invoice, (prefix + "postcode").c_str())}});
    };
    Json::object document{
        {"recordName", "ARCHIVE-" + number_formatted},
        {"clientRecordName", client_name},
        {"payment_id", text_member(payment, "id")},
        {"language_code", "hu"},
        {"currency_code", text_of(invoice, "currency")},
        {"type", "ARCHIVE_INVOICE"},
        {"reason", ""},
        {"number", 0},
        {"number_formatted", number_formatted},
        {"exchange_rate", 1},
        {"template", settings.templates["INVOICE"]},
        {"paid", 1},
        {"issue_date", issue_date},
        {"delivery_date", text_of(invoice, "delivery_date")},
        {"due_date", text_of(invoice, "due_date")},
        {"supplier_name", text_of(invoice, "supplier_name")},
        {"supplier_country_code", text_of(invoice, "supplier_country_code")},
        {"supplier_state", ""},
        {"supplier_city", text_of(invoice, "supplier_city")},
        {"supplier_street", text_of(invoice, "supplier_street")},
        {"supplier_postcode", text_of(invoice, "supplier_postcode")},
        {"supplier_address", address("supplier_")},
        {"supplier_identifier_number", invoice["supplier_identifier_number"]},
        {"supplier_other", ""},
        {"client_status", text_of(invoice, "client_status")},
        {"client_name", text_of(invoice, "client_name")},
        {"client_country_code", text_of(invoice, "client_country_code")},
        {"client_state", ""},
        {"client_city", text_of(invoice, "client_city")},
        {"client_street", text_of(invoice, "client_street")},
        {"client_postcode", text_of(invoice, "client_postcode")},
        {"client_address", address("client_")},
        {"client_identifier_number", text_of(invoice, "client_identifier_number")},
        {"client_other", ""},
        {"client_email", ""},
        {"client_phone", ""},
        {"payment_name", text_member(payment, "payment_name")},
        {"payment_bank", text_member(payment, "bank")},
        {"header_note", ""},
        {"footer_note", ""},
        {"total_net_amount", invoice["total_net_amount"].number_value()},
        {"total_tax_amount", invoice["total_tax_amount"].number_value()},
        {"total_gross_amount", invoice["total_gross_amount"].number_value()},
        {"created", created},
        {"synced", 0},
    };
    if (!core.save_document(std::move(lines), false, valid_record(std::move(document))).empty()) batches.written();
}

}  // namespace

ImportReport import_invoices_reported(Core& core, const std::string& path, int mode) {
    ImportReport report;
    std::string text;
    if (!read_text_file(path, text)) return report;
    report.readable = true;
    text.erase(std::min(text.find('\n'), text.size()));
    // Escapes in the file can still spell texts that are not UTF-8 (a lone surrogate, say).
    const Json file = valid_texts(Json::parse(text));
    const Json::array& invoices = file.array_items();
    const ArchiveWrites writes = archive_writes(mode);

    ClientFinder finder(core);
    Batches batches(core, &finder);
    // The store is taken before its settings are read, and every existence test is made in a batch's
    // transaction: a refusal ends the import there, never taken for "not stored" (a record written
    // twice) or for settings that are not there.
    if (!batches.begin()) {
        report.refused = batches.refusal();
        return report;
    }
    const ArchiveSettings settings = archive_settings(batches.transaction());
    std::string previous_issue_date;
    for (const Json& invoice : invoices) {
        if (!batches.begin()) break;
        const std::string client_name = archive_client(core, invoice, settings, writes.clients, finder, batches);
        std::vector<Json> lines = archive_lines(core, invoice, settings, writes.items, batches);
        // The document, unless an invoice of that number is stored.
        const std::string& issue_date = text_of(invoice, "issue_date");
        if (writes.documents && !stored_document_number(batches.transaction(), text_of(invoice, "number_formatted")))
            archive_document(core, invoice, std::move(lines), client_name, previous_issue_date, settings, batches);

        previous_issue_date = issue_date;
        ++report.count;
        batches.end_of_record();
    }
    batches.commit();
    report.refused = batches.refusal();
    return report;
}

void Core::import_invoices(std::string path, int mode, std::function<void(int)> on_done) {
    const int count = import_invoices_reported(*this, path, mode).count;
    if (on_done) on_done(count);
}
