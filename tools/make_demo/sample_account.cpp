// The sample account's database, made from its source data by the core itself, the way the program
// makes its own records (settings, clients, items, stock changes, documents through the document
// save, archived invoices through the import), so the shipped file always has the current schema,
// real numbers, totals and stock postings. Dates in the source are days before the day the file is
// made; the clock is set to each record's moment while it is written, so numbers, times and stock
// rows follow the calendar.
#include "tools/make_demo/make_demo.h"

#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using json11::Json;

namespace {

// Turns the source JSON into stored records through the core. The three maps link each source
// "key" to the record name the store gave it, so a later entry can name a client, item or document
// by key; an entry can only point at one added before it, or record_of ends the tool.
class SampleMaker {
public:
    // `base` is the moment every "days_ago" in the source counts back from; it is taken once, so
    // all records share one reference day.
    SampleMaker(Core& core, std::time_t base) : core_(core), base_(base) {}

    // Settings go first because clients and items look up payment methods, terms, taxes and units
    // in them; clients and items come before any stock change or document that names them.
    void make(const Json& source) {
        apply_settings(source["settings"]);
        for (const Json& client : source["clients"].array_items()) add_client(client);
        for (const Json& item : source["items"].array_items()) add_item(item);

        // Everything that happens on a day, in calendar order; on one day stock changes come first.
        struct Event {
            // Days before the base; a larger value is an earlier day.
            int days_ago;
            int order;
            // Points into `source`, which must outlive the loop below.
            const Json* entry;
            bool stock;
        };
        std::vector<Event> events;
        int order = 0;
        for (const Json& entry : source["stock"].array_items())
            events.push_back({entry["days_ago"].int_value(), order++, &entry, true});
        for (const Json& entry : source["documents"].array_items())
            events.push_back({entry["days_ago"].int_value(), order++, &entry, false});
        // Earlier days first; within a day a stock change sorts before a document, and stable_sort
        // keeps source order otherwise. Example: a document 10 days ago, a stock change 5 days ago
        // and a document 5 days ago come out in that order whatever their places in the source.
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            if (a.days_ago != b.days_ago) return a.days_ago > b.days_ago;
            return a.stock && !b.stock;
        });

        // The archive needs the clients to exist already; it sets the clock for its own invoices.
        if (!source["archive"].array_items().empty()) import_archive(source["archive"]);
        int previous_day = -1, on_day = 0;
        for (const Event& event : events) {
            // Counts records on the same day from 0, so at() can space them out; a new day starts
            // again at 0.
            on_day = event.days_ago == previous_day ? on_day + 1 : 0;
            previous_day = event.days_ago;
            at(event.days_ago, on_day);
            if (event.stock)
                add_stock(*event.entry);
            else
                add_document(*event.entry);
        }
        // Hands set_clock an empty function in place of the fixed moments at() installed.
        set_clock({});
    }

private:
    // Sets the clock to a moment of the day `days_ago` days before the base: 9:00, then a while later
    // for each further record of that day.
    void at(int days_ago, int nth) {
        // Local calendar time of the base moved back by whole 86400-second days; mktime below puts
        // hour and minute back onto that day.
        std::tm tm = local_time(base_ - static_cast<std::int64_t>(days_ago) * 86400);
        // Four records per hour at 3, 17, 31 and 45 minutes past. Example: nth 0 is 9:03, nth 5 is
        // 10:17.
        tm.tm_hour = 9 + nth / 4;
        tm.tm_min = (nth % 4) * 14 + 3;
        tm.tm_sec = 0;
        // -1 lets mktime work out whether daylight saving applies on that date.
        tm.tm_isdst = -1;
        const std::time_t moment = mktime(&tm);
        set_clock([moment] { return moment; });
    }

    // An ISO date counted from the clock's current moment, so it follows the last at() call;
    // day(8) after at(d, 0) is eight days after that record's day.
    std::string day(int days_from_now) const {
        return iso_date(static_cast<std::int64_t>(clock_now()) + static_cast<std::int64_t>(days_from_now) * 86400);
    }

    // The sample is made from what the store answered: a refusal ends the tool.
    template <class Value>
    Value stored_value(const store::StoreRead<Value>& read, const std::string& what) {
        if (!read.found()) fail("cannot read the " + what);
        return *read.found();
    }

    Json setting(const std::string& key) {
        const store::StoreRead<Json> read = core_.setting(key);
        if (!read.found()) fail("cannot read the setting " + key);
        return *read.found();
    }

    // Runs a read with `values` bound to the query's placeholders; a failed read ends the tool,
    // while an empty result is returned as is.
    std::vector<Json::object> rows_of(const std::string& sql, std::initializer_list<Json> values) {
        const auto read = store::read_rows(core_, sql, values);
        if (!read.found()) fail("cannot read the sample's rows");
        return *read.found();
    }

    void save_setting(const std::string& key, const Json& value) {
        // The value is stored as its JSON text and marked not yet synced.
        if (!core_.save_record({{"recordName", key}, {"value", value.dump()}, {"synced", 0}}, "settings"))
            fail("cannot write the setting " + key);
    }

    // Each block runs only when the source gives that setting in the expected shape; otherwise the
    // stored default is left as it is.
    void apply_settings(const Json& settings) {
        Json::object supplier = setting("supplier").object_items();
        // Source supplier fields overwrite those of the stored supplier; stored fields the source
        // leaves out are kept.
        for (const auto& [key, value] : settings["supplier"].object_items()) supplier[key] = value;
        save_setting("supplier", supplier);

        if (settings["countries"].is_array()) {
            Json::array countries;
            for (const Json& code : settings["countries"].array_items())
                countries.push_back(Json::object{{"code", code}});
            save_setting("countries", countries);
        }
        if (settings["currencies"].is_array()) save_setting("currencies", settings["currencies"]);
        if (settings["taxes"].is_array()) {
            Json::array taxes;
            for (const Json& tax : settings["taxes"].array_items()) {
                Json::object entry = tax.object_items();
                // Each tax gets a fresh id, which add_item and line_of later find by the tax's
                // name.
                entry["id"] = new_record_name();
                taxes.push_back(entry);
            }
            save_setting("taxes", taxes);
        }
        if (settings["units"].is_array()) {
            Json::array units;
            for (const Json& name : settings["units"].array_items())
                units.push_back(Json::object{{"id", new_record_name()}, {"name", name}, {"digits", 0}});
            save_setting("units", units);
        }
        if (settings["bank"].is_string()) {
            Json::array payments = setting("payments").array_items();
            // The bank goes only onto the first payment method; an empty list is saved back
            // unchanged.
            if (!payments.empty()) {
                Json::object transfer = payments.front().object_items();
                transfer["bank"] = settings["bank"];
                payments.front() = transfer;
            }
            save_setting("payments", payments);
        }
        if (settings["theme_colors"].is_object()) save_setting("theme_colors", settings["theme_colors"]);
    }

    // Resolves a name from the source (a tax, a unit) to the id of the entry with that name in the
    // settings list; it fails when the object found carries no "id".
    std::string setting_id(const char* list, const std::string& name) {
        const Json::object found = find_object(setting(list).array_items(), false, "name", name);
        auto id = found.find("id");
        if (id == found.end()) fail(std::string("no entry ") + name + " in " + list);
        return id->second.string_value();
    }

    // "payment" and "term" in the source are positions in the stored payments and terms lists, not
    // ids. Identifier number, other and state go through string_value, so the stored columns get
    // text rather than the source value as is.
    void add_client(const Json& source) {
        const Json payments = setting("payments"), terms = setting("terms");
        const std::string record_name = new_record_name();
        Json::object client{
            {"recordName", record_name},
            {"status", source["status"]},
            {"currency_code", source["currency_code"]},
            {"payment_id", payments[static_cast<std::size_t>(source["payment"].int_value())]["id"]},
            {"term_id", terms[static_cast<std::size_t>(source["term"].int_value())]["id"]},
            {"name", source["name"]},
            {"identifier_number", source["identifier_number"].string_value()},
            {"other", source["other"].string_value()},
            {"country_code", source["country_code"]},
            {"state", source["state"].string_value()},
            {"city", source["city"]},
            {"street", source["street"]},
            {"postcode", source["postcode"]},
            {"email", source["email"]},
            {"phone", source["phone"]},
            {"note", source["note"]},
        };
        if (!core_.save_record(client, "clients")) fail("cannot write the client " + source["name"].string_value());
        // Later entries refer to this client by its source key.
        clients_[source["key"].string_value()] = record_name;
    }

    // Tax and unit are given by name and stored by id, so the named entries must exist in the
    // taxes and units settings.
    void add_item(const Json& source) {
        const std::string record_name = new_record_name();
        Json::object item{
            {"recordName", record_name},
            {"tax_id", setting_id("taxes", source["tax"].string_value())},
            {"unit_id", setting_id("units", source["unit"].string_value())},
            {"type", source["type"]},
            {"name", source["name"]},
            {"description", source["description"]},
            {"sku", source["sku"]},
            {"upc", source["upc"]},
            {"selling_price", source["selling_price"]},
            {"purchase_price", source["purchase_price"]},
            {"clearing_price", source["clearing_price"]},
            {"price_type", source["price_type"]},
            {"note", source["note"]},
        };
        if (!core_.save_record(item, "items")) fail("cannot write the item " + source["name"].string_value());
        items_[source["key"].string_value()] = record_name;
    }

    // The reference points into the map, which is not changed while it is used; an unknown key
    // ends the tool with that key in the message.
    const std::string& record_of(const std::map<std::string, std::string>& names, const Json& key) {
        auto found = names.find(key.string_value());
        if (found == names.end()) fail("unknown key " + key.string_value());
        return found->second;
    }

    // The whole stored row by record name; a row that is not there ends the tool.
    Json::object row(const char* table, const std::string& record_name) {
        auto rows = rows_of(std::string("SELECT * FROM ") + table + " WHERE recordName = ?", {record_name});
        if (rows.empty()) fail(std::string("no row ") + record_name + " in " + table);
        return rows.front();
    }

    // A stock change of the item dialog: added units are a layer, the others take stock away.
    void add_stock(const Json& source) {
        // The item must have been added from the source's items list.
        const std::string& item = record_of(items_, source["item"]);
        const std::string reason = source["reason"].string_value();
        // The sign in the source is ignored; the reason alone decides the direction. Example:
        // quantity 3 or -3 with reason ADD posts +3, with any other reason it posts -3, and the
        // price takes the same sign.
        const double quantity = std::abs(source["quantity"].number_value());
        const double price = source["price"].number_value();
        const bool adds = reason == "ADD";
        // The empty document fields mark a change made outside any document.
        core_.post_inventory({Json::object{{"itemRecordName", item},
                                           {"item_name", row("items", item)["name"]},
                                           {"item_type", "INVENTORY_TRACKING"},
                                           {"quantity", adds ? quantity : -quantity},
                                           {"price", adds ? price : -price}}},
                             Json::object{{"documentRecordName", ""},
                                          {"clientRecordName", ""},
                                          {"number_formatted", ""},
                                          {"client_name", ""},
                                          {"reason", reason}});
    }

    // Archived invoices of the program used before, brought in by the import.
    void import_archive(const Json& archive) {
        // Supplier fields missing from the setting become empty strings in each invoice.
        const Json::object supplier = setting("supplier").object_items();
        auto supplier_text = [&](const char* key) {
            auto found = supplier.find(key);
            return found == supplier.end() ? std::string() : found->second.string_value();
        };
        Json::array invoices;
        // Starts far above any real offset so the first invoice sets it; it ends as the smallest
        // days_ago, the newest invoice.
        int latest = 1 << 30;
        for (const Json& source : archive.array_items()) {
            const int days_ago = source["issue_days_ago"].int_value();
            latest = std::min(latest, days_ago);
            // Sets the clock to the invoice's day so day(0) is its issue date and day(8) its due
            // date.
            at(days_ago, 0);
            const std::string issue = day(0);
            // Client columns come from the stored row; a missing column makes `at` throw.
            const Json::object client = row("clients", record_of(clients_, source["client"]));
            auto client_text = [&](const char* key) { return client.at(key).string_value(); };
            invoices.push_back(Json::object{
                {"number_formatted", source["number_formatted"]},
                {"issue_date", issue},
                {"delivery_date", issue},
                {"due_date", day(8)},
                {"payment_name", source["payment_name"]},
                {"currency", "HUF"},
                {"client_name", client_text("name")},
                {"client_postcode", client_text("postcode")},
                {"client_identifier_number", client_text("identifier_number")},
                {"client_status", client_text("status")},
                {"client_country_code", client_text("country_code")},
                {"client_city", client_text("city")},
                {"client_street", client_text("street")},
                {"supplier_name", supplier_text("name")},
                {"supplier_country_code", supplier_text("country_code")},
                {"supplier_city", supplier_text("city")},
                {"supplier_street", supplier_text("street")},
                {"supplier_postcode", supplier_text("postcode")},
                {"supplier_identifier_number", supplier_text("identifier_number")},
                {"lines", source["lines"]},
            });
        }
        // The import reads the file from the account's data folder; it is removed once the count
        // matches.
        const std::string path = core_.data_folder + "archive.tavrinimport";
        write_atomically(path, Json(invoices).dump() + "\n");
        // Imported the day after the last of them was issued.
        at(latest - 1, 0);
        // Stays -1 if the import never reports a count, which then fails the check below.
        int count = -1;
        core_.import_invoices(path, 0, [&count](int n) { count = n; });
        if (count != static_cast<int>(invoices.size())) fail("the archived invoices were not imported");
        unlink(path.c_str());
    }

    // The supplier block of a new document, as the document editor fills it.
    void supplier_members(Json::object& document) {
        const Json supplier = setting("supplier");
        for (const auto& [key, value] : supplier.object_items()) document["supplier_" + key] = value.string_value();
        document["supplier_country_code"] = setting("countries")[0]["code"].string_value();
        document["supplier_address"] = address(document, "supplier_");
    }

    // Gathers the five address parts under `prefix`, using empty text for any that are missing,
    // and lets the core format them.
    std::string address(const Json::object& document, const std::string& prefix) {
        std::map<std::string, std::string> fields;
        for (const char* key : {"country_code", "state", "city", "street", "postcode"}) {
            auto found = document.find(prefix + key);
            fields[key] = found == document.end() ? std::string() : found->second.string_value();
        }
        return core_.formatted_address(false, fields);
    }

    // The client block: every column of the client's row under "client_", and its address.
    Json::object client_members(Json::object& document, const std::string& record_name) {
        // Returned so the caller can read the client's currency, payment method and term.
        Json::object client = row("clients", record_name);
        for (const auto& [key, value] : client) document["client_" + key] = value.string_value();
        document["client_address"] = address(document, "client_");
        document["clientRecordName"] = record_name;
        return client;
    }

    // Builds one document line from a source entry. An entry with an "item" starts from that
    // item's stored row; one without starts as a free line with a net price of 0, the first tax
    // (or none) and the first unit. Source fields then override those defaults.
    Json line_of(const Json& source, const std::string& type) {
        const Json::array taxes = setting("taxes").array_items();
        Json::object line;
        if (source["item"].is_string()) {
            // An item row used as a line, as a drop of the item on the document makes it.
            line = row("items", record_of(items_, source["item"]));
            const bool purchase = type == "PURCHASE_ORDER" || type == "PURCHASE_RECEIVE";
            // Purchase documents price the line at the purchase price, all others at the selling
            // price.
            line["price"] = line[purchase ? "purchase_price" : "selling_price"].number_value();
        } else {
            line = {{"name", source["name"]},
                    {"item_type", ""},
                    {"price", 0.0},
                    {"price_type", "NET"},
                    {"tax_id", taxes.empty() ? Json("") : taxes.front()["id"]},
                    {"unit_id", setting("units")[0]["id"]}};
        }
        // Defaults of one unit and no discount, applied before the source's own values below.
        line["discount"] = 0;
        line["quantity"] = 1;
        for (const char* key : {"quantity", "price", "discount_type", "discount", "description", "price_type"})
            if (!source[key].is_null()) line[key] = source[key];
        // A tax given by name replaces the one taken from the item or the default.
        if (source["tax"].is_string()) line["tax_id"] = setting_id("taxes", source["tax"].string_value());
        line["task_completed"] = source["task_completed"].int_value();
        return line;
    }

    // Saves one document through the core's document save, as the editor would. It either copies a
    // stored document (an invoice made from another, or a storno) or builds a new one from
    // supplier, client and lines. Number, template, issue date and payment method are then set the
    // same way for both.
    void add_document(const Json& source) {
        const std::string type = source["type"].string_value();
        Json::object document;
        std::vector<Json> lines;
        const Json payments = setting("payments");
        const Json currencies = setting("currencies");
        // -1 marks a payment method the source did not give, to be taken from the copied document
        // or the client.
        int payment = source["payment"].is_number() ? source["payment"].int_value() : -1;
        int due_days = source["due_days"].int_value();

        if (source["from"].is_string() || source["storno_of"].is_string()) {
            // A document made from a stored one: an invoice from an estimate, pro-forma or delivery
            // note, a receipt from an order, or a storno invoice with negated lines.
            const bool storno = source["storno_of"].is_string();
            // The source document must have been added earlier in calendar order.
            const std::string& from = record_of(documents_, storno ? source["storno_of"] : source["from"]);
            document = row("documents", from);
            document["reference_recordName"] = from;
            document["reference_number_formatted"] = document["number_formatted"];
            // Without its record name the copy is saved as a new document; the timestamps, paid
            // mark, sync state and search text start afresh.
            document.erase("recordName");
            for (const char* key : {"created", "modified", "paid", "synced", "search", "recordChangeTag"})
                document.erase(key);
            for (Json::object line :
                 rows_of("SELECT * FROM document_lines WHERE documentRecordName = ? ORDER BY id", {from})) {
                // Stored lines are reshaped like item rows, whose record name is the item's, as
                // line_of builds them.
                line["recordName"] = line["itemRecordName"];
                line["type"] = line["item_type"];
                if (storno)
                    for (const char* key : {"quantity", "net_amount", "tax_amount", "gross_amount"})
                        line[key] = -line[key].number_value();
                lines.emplace_back(line);
            }
            // A storno keeps the original's delivery and due dates; any other copy is delivered
            // today.
            if (!storno) {
                document["delivery_date"] = day(0);
                const Json::object client = row("clients", document["clientRecordName"].string_value());
                // A due_days of 0 or none falls back to the number in the name of the client's
                // payment term.
                if (!due_days)
                    due_days = number_in_text(
                        find_object(setting("terms").array_items(), true, "id", client.at("term_id").string_value())["name"]
                            .string_value());
                document["due_date"] = day(due_days);
            }
            if (payment < 0) payment = index_of(payments.array_items(), "id", document["payment_id"].string_value());
        } else {
            supplier_members(document);
            // The first currency is the default; a client's own currency replaces it.
            std::string currency = currencies[0]["code"].string_value();
            if (source["client"].is_string()) {
                const Json::object client = client_members(document, record_of(clients_, source["client"]));
                currency = client.at("currency_code").string_value();
                if (payment < 0) payment = index_of(payments.array_items(), "id", client.at("payment_id").string_value());
                if (!source["due_days"].is_number())
                    due_days = number_in_text(
                        find_object(setting("terms").array_items(), true, "id", client.at("term_id").string_value())["name"]
                            .string_value());
            }
            if (payment < 0) payment = 0;
            document["currency_code"] = currency;
            // The first listed currency has a rate of 1; any other takes the source's exchange
            // rate. Example: a client invoiced in the second currency uses the source's
            // "exchange_rate".
            document["exchange_rate"] =
                index_of(currencies.array_items(), "code", currency) == 0 ? 1.0 : source["exchange_rate"].number_value();
            document["language_code"] = source["language"].is_string() ? source["language"].string_value()
                                                                       : setting("languages")[0]["code"].string_value();
            document["delivery_date"] = day(source["delivery_days"].int_value());
            document["due_date"] = day(due_days);
            document["footer_note"] = source["footer_note"].string_value();
            document["task_repeat"] = source["task_repeat"].is_object() ? source["task_repeat"].dump() : "";
            for (const Json& line : source["lines"].array_items()) lines.push_back(line_of(line, type));
        }
        // A note written for the source document (an estimate's, say) does not carry over.
        document["header_note"] = source["header_note"].string_value();
        // An invoice without its own footer note gets the first stored footer note.
        if (type == "INVOICE" && document["footer_note"].string_value().empty())
            document["footer_note"] = setting("footer_notes")[0]["note"].string_value();

        document["type"] = type;
        document["template"] = setting("templates")[type].string_value();
        // Reading the next number from the store keeps each document type's numbering in step; a
        // number given in the source replaces only the formatted number.
        document["number"] = stored_value(core_.read_next_number(type), "number");
        document["number_formatted"] = source["number_formatted"].is_string() ? source["number_formatted"].string_value()
                                                                              : stored_value(core_.read_next_number_formatted(type), "number");
        document["issue_date"] = day(0);
        // `payment` must now be a valid position in the payments list.
        const Json& method = payments[static_cast<std::size_t>(payment)];
        document["payment_id"] = method["id"].string_value();
        document["payment_name"] = method["payment_name"].string_value();
        document["payment_bank"] = method["bank"].string_value();

        // An empty record name means the save failed.
        const std::string record_name = core_.save_document(lines, false, document);
        if (record_name.empty()) fail("cannot save the document " + source["key"].string_value());
        documents_[source["key"].string_value()] = record_name;
        // The paid mark is set directly on the saved row, flagged as not yet synced.
        if (source["paid"].bool_value() &&
            !store::run(core_, "UPDATE documents SET synced = 0, paid = 1 WHERE recordName = ?", {record_name}))
            fail("cannot mark " + record_name + " paid");
    }

    Core& core_;
    std::time_t base_;
    // Source key to record name, filled by add_client, add_item and add_document.
    std::map<std::string, std::string> clients_, items_, documents_;
};

// Builds a core whose folder paths both point to the work folder. "hu" picks Hungarian month and
// weekday names and any other language English; country, currency and platform info are the same
// for both. Weekdays run from Monday, with 0 for Sunday.
std::unique_ptr<Core> sample_core(const std::string& folder, const std::string& language) {
    const bool hu = language == "hu";
    std::map<std::string, std::string> info = {
        {"platform", "linux"}, {"ver", "1.0.0.0"}, {"country_code", "HU"}, {"currency_code", "HUF"}};
    std::vector<std::string> months =
        hu ? std::vector<std::string>{"jan.", "febr.", "márc.", "ápr.", "máj.", "jún.", "júl.", "aug.", "szept.", "okt.",
                                      "nov.", "dec."}
           : std::vector<std::string>{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::vector<std::map<int, std::string>> weekdays =
        hu ? std::vector<std::map<int, std::string>>{{{1, "H"}}, {{2, "K"}}, {{3, "Sze"}}, {{4, "Cs"}}, {{5, "P"}},
                                                     {{6, "Szo"}}, {{0, "V"}}}
           : std::vector<std::map<int, std::string>>{{{1, "Mon"}}, {{2, "Tue"}}, {{3, "Wed"}}, {{4, "Thu"}},
                                                     {{5, "Fri"}}, {{6, "Sat"}}, {{0, "Sun"}}};
    return std::make_unique<Core>(folder, folder, info, months, weekdays, language, "0,120,215");
}

}  // namespace

void make_account(const std::string& language, const std::string& source_path, const std::string& output) {
    std::string error;
    const Json source = Json::parse(read_all(source_path), error);
    // A parse error, or a top-level value that is not an object, ends the tool with the parser's
    // message.
    if (!source.is_object()) fail(source_path + ": " + error);

    // A private folder: opening a database there also copies sample files and clears PDF files.
    const std::filesystem::path target(output);
    // mkdtemp replaces the trailing XXXXXX in place, so the name must end with them and be
    // writable.
    std::string folder = (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()).string() +
                         "/.make_demo-XXXXXX";
    if (!mkdtemp(folder.data())) fail("cannot make a work folder beside " + output);
    // The trailing slash lets file names be appended directly, as folder + "sample.tvr" does
    // below.
    folder += "/";

    // Taken once, before any record, so every days_ago counts from the same moment.
    const std::time_t base = clock_now();
    {
        // The core lives only in this block, so the database is closed before its file is read
        // back.
        auto core = sample_core(folder, language);
        core->current_account = "sample";
        core->open_database();
        if (!core->db) fail("cannot open the work database");
        SampleMaker(*core, base).make(source);
        // Compacting before closing keeps space freed during the build out of the copied file.
        if (!core->query("VACUUM").found()) fail("cannot compact the work database");
        core->close_database();
    }
    // Copies the finished database to the output through write_atomically's temporary file and
    // rename.
    write_atomically(output, read_all(folder + "sample.tvr"));
    std::error_code ec;
    // The error code keeps a failed removal from throwing; the tool still ends normally.
    std::filesystem::remove_all(folder, ec);
}
