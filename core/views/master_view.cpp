// The master-data view of a client or an item: its card, the invoiced turnover or the sold quantity,
// and one entry per document type the record is on (plus the stock movements of an item). The list
// of the chosen type follows the card (list_views.cpp).
#include "core/views/html.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

using json11::Json;

store::StoreRead<std::string> master_data_card(Core& core, const std::string& kind, const std::string& record_name,
                                               std::string& preselected);
namespace {

// The card's text cell wraps its lines: the list page's rule for body cells (one line, the rest cut
// off) would cut them at the edge of a narrow window.
const char* const kCardOpening =
    "<table cellpadding='24' cellspacing='0' width='100%'><tr><td style='white-space:normal'>";

// The name of a document type; web-shop orders have no label of their own and take the list's name.
std::string type_label(Core& core, const std::string& type) {
    // The label is the translation of the type key, and it is empty when no translation exists.
    std::string label = core.translated(type, "");
    // A web-shop order with no label of its own borrows the translation of "webshop", so its entry
    // is never shown without a name.
    if (label.empty() && type == "WEBSHOP_ORDER") label = core.translated("webshop", "");
    return label;
}

std::string entry_name(const store::SettingValues& settings, const char* setting, const std::string& id) {
    // This looks in the setting's array for the entry whose "id" matches and takes that entry's
    // "name".
    return Json(find_object(settings.value(setting).array_items(), false, "id", id))["name"].string_value();
}

// This builds the client's card. The left cell holds the name, address, status, identifiers,
// contacts, currency, payment and term, and the right cell holds the invoice count and gross
// turnover. The card ends with an open centred div.
std::string client_card(Core& core, const store::SettingValues& settings, const Json& r, const std::string& record_name) {
    auto h = [&r](const char* name) { return html_escaped(r[name].string_value()); };
    auto t = [&core](const std::string& key) { return html_escaped(core.translated(key, "")); };

    std::map<std::string, std::string> fields;
    // Only these five address parts are passed to formatted_address, which lays them out.
    for (const char* name : {"country_code", "state", "city", "street", "postcode"}) fields[name] = r[name].string_value();

    std::string html = kCardOpening;
    html += "<h1>" + h("name") + "</h1><h2>" + html_escaped(core.formatted_address(true, fields)) + "</h2><h2>" +
            t(r["status"].string_value()) + "</h2>";
    // The em space separates the identifier from "other" only when an identifier exists, so an
    // empty identifier leaves no gap in front of "other".
    html += "<h3>" + h("identifier_number") + (r["identifier_number"].string_value().empty() ? "" : "&emsp;") +
            "<span style='font-weight:normal'>" + h("other") + "</span></h3>";
    html += "<h3>" + h("email") + (r["email"].string_value().empty() ? "" : "&emsp;") +
            "<span style='font-weight:normal'>" + h("phone") + "</span></h3>";
    html += "<h3>" + h("currency_code") + "&emsp;<span style='font-weight:normal'>" +
            html_escaped(entry_name(settings, "payments", r["payment_id"].string_value())) + "</span>&emsp;" +
            html_escaped(entry_name(settings, "terms", r["term_id"].string_value())) + "</h3>";
    // The note heading appears only when the note has text, unlike the item card, which always
    // emits it.
    if (!r["note"].string_value().empty()) html += "<h4>" + h("note") + "</h4>";

    // Turnover in the home currency: each invoice converted by its own rate, summed exactly.
    std::int64_t invoices = 0;
    // This starts at 0 so that a query returning no row still shows a zero turnover. When a row is
    // read, sum_column's result replaces it.
    std::optional<std::int64_t> gross_cents = 0;
    {
        // The query has no GROUP BY, so it yields one row. That row holds the number of invoices
        // and archived invoices for the client and the sum of their gross totals times their
        // exchange rates.
        store::Statement turnover(core, "SELECT COUNT(*), tavrin_cents(total_gross_amount * exchange_rate) FROM "
                                        "documents WHERE (type='INVOICE' OR type='ARCHIVE_INVOICE') AND "
                                        "clientRecordName = ?");
        turnover.bind(1, record_name);
        // If step gives no row, both the count and the sum keep their zero starting values.
        if (turnover.step()) {
            invoices = turnover.column_int64(0);
            gross_cents = store::sum_column(turnover, 1);
        }
    }
    // This closes the text cell, adds the figures cell and closes the table. The div opened last
    // is left open for master_data_card to fill with type entries.
    html += "</td><td align='center'><h1 style='margin-bottom:-14px'>" + std::to_string(invoices) + "</h1><h3>" +
            t("purchase") + "</h3><p>&nbsp;</p><h1 style='margin-bottom:-14px'>" +
            html_escaped(core.formatted_cents(gross_cents, "", true, {})) + "</h1><h3>" +
            t("gross") + "</h3></td></tr></table><div align='center'>";
    return html;
}

// This returns a StoreRead rather than a string, because the sold-quantity read can be refused and
// the card is then refused with it.
store::StoreRead<std::string> item_card(Core& core, const store::SettingValues& settings, const Json& r, const std::string& record_name) {
    auto h = [&r](const char* name) { return html_escaped(r[name].string_value()); };
    auto t = [&core](const std::string& key) { return html_escaped(core.translated(key, "")); };
    // Prices are formatted with up to four decimals.
    auto num = [&core, &r](const char* name) { return html_escaped(core.formatted_num(r[name].number_value(), 4)); };

    // Line breaks of the description become <br> after the text is escaped.
    std::string description;
    const std::vector<std::string> lines = split('\n', r["description"].string_value());
    // Each line is escaped on its own before the lines are joined, so the inserted <br> stays
    // markup. For example, "a\nb" becomes "a<br>b".
    for (std::size_t i = 0; i < lines.size(); ++i) description += (i ? "<br>" : "") + html_escaped(lines[i]);

    const std::string code_line = "<h3>" + h("sku") + (r["sku"].string_value().empty() ? "" : "&emsp;") +
                                  "<span style='font-weight:normal'>" + h("upc") + "</span></h3>";
    // The price type is lowercased to form its translation key, so "NET" is looked up as "net".
    const std::string price_line = "<h3>" + t("selling_price") + ": " + num("selling_price") +
                                   "&emsp;<span style='font-weight:normal'>" +
                                   t(to_lower(r["price_type"].string_value())) + "</span></h3>";
    std::string stock_line;
    // Purchase price, clearing price and stock appear only for items of type INVENTORY_TRACKING.
    // For other items stock_line stays empty.
    if (r["type"].string_value() == "INVENTORY_TRACKING")
        stock_line = "<h3>" + html_escaped(core.last_purchase_price_text(record_name)) + ": " + num("purchase_price") +
                     "&emsp;<span style='font-weight:normal'>" + t("clearing_price") + ": " + num("clearing_price") +
                     "</span>&emsp;<span>" + html_escaped(core.stock_quantity_text(record_name)) + "</span></h3>";

    std::string html = kCardOpening;
    html += "<h1>" + h("name") + "</h1><h2>" + t(r["type"].string_value()) + "</h2><h3>" + description + "</h3><h3>" +
            code_line + "</h3><h3>" + html_escaped(entry_name(settings, "taxes", r["tax_id"].string_value())) +
            "&emsp;<span style='font-weight:normal'>" +
            html_escaped(entry_name(settings, "units", r["unit_id"].string_value())) + "</span></h3><h3>" + price_line +
            "</h3>" + stock_line + "<h4>" + h("note") + "</h4>";

    // The join keeps only lines on invoices or archived invoices. The result is the summed
    // quantity of this item across all of them.
    const auto read = store::read_rows(core,
                                       "SELECT SUM(quantity) AS qty_count FROM document_lines LEFT JOIN documents ON "
                                       "document_lines.documentRecordName = documents.recordName WHERE "
                                       "(documents.type='INVOICE' OR documents.type='ARCHIVE_INVOICE') AND "
                                       "itemRecordName = ?",
                                       {record_name});
    // A sold quantity not read is not shown as none sold.
    const auto* rows = read.found();
    if (!rows) return store::StoreRead<std::string>::refused(read.failure());
    // No row counts as zero sold.
    const double sold = rows->empty() ? 0.0 : Json(rows->front())["qty_count"].number_value();
    // The sold quantity goes through saturated_int64 and std::to_string, so it is printed as a
    // whole number without the locale formatting used elsewhere.
    html += "</td><td align='center'><h1 style='margin-bottom:-14px'>" + std::to_string(saturated_int64(sold)) +
            "</h1><h3>" + t("sold") + "</h3></td></tr></table><div align='center'>";
    return store::StoreRead<std::string>::read(std::move(html));
}

// The bold entry of the chosen type or the button that asks for the view with another type.
std::string type_entry(Core& core, const std::string& record_name, const std::string& type_message,
                       const std::string& label, double count, bool chosen) {
    // The entry text is the label, then the count formatted with up to four decimals in
    // parentheses.
    const std::string text = label + " (" + core.formatted_num(count, 4) + ")";
    if (chosen) return "<b>" + html_escaped(text) + "</b>";
    // The button posts a message to the WebView host with the record name and a type message such
    // as "client|INVOICE". Both values are script-escaped because they sit inside a script string
    // in an attribute.
    return "<input type='button' onclick='window.chrome.webview.postMessage({\"action\":\"onMasterDataDocTypeFilter\", "
           "\"recordName\":\"" +
           script_escaped(record_name) + "\", \"type\":\"" + script_escaped(type_message) + "\"})' value='" +
           html_escaped(text) + "' />";
}

}  // namespace

// preselected is both input and output. It comes in as the type already chosen, or empty, and
// leaves as the type marked chosen. It is cleared when the record does not exist.
store::StoreRead<std::string> master_data_card(Core& core, const std::string& kind, const std::string& record_name,
                                               std::string& preselected) {
    // Any kind other than "client" is read as an item.
    const bool client = kind == "client";
    // A record, a count or a setting not read is told, never shown as a record that is not there or
    // an entry without a name.
    const auto records_read = store::read_rows(
        core, client ? "SELECT * FROM clients WHERE recordName = ?" : "SELECT * FROM items WHERE recordName = ?",
        {record_name});
    const auto* records = records_read.found();
    if (!records) return store::StoreRead<std::string>::refused(records_read.failure());
    if (records->empty()) {
        // No such record: an empty card and no list under it.
        preselected.clear();
        // The table is closed right after the opening cell, with no figures cell, no type entries
        // and no div.
        return store::StoreRead<std::string>::read(std::string(kCardOpening) + "</td></tr></table>");
    }
    // The settings are read only once a record exists. Both cards use them to turn payment, term,
    // tax and unit ids into names.
    const store::SettingValues settings = store::read_settings(core, {"payments", "terms", "taxes", "units"});
    if (settings.failure != StoreFailure::none) return store::StoreRead<std::string>::refused(settings.failure);
    const Json record(records->front());
    std::string html;
    if (client) {
        html = client_card(core, settings, record, record_name);
    } else {
        const store::StoreRead<std::string> card = item_card(core, settings, record, record_name);
        const std::string* card_html = card.found();
        // A refused item card is handed back as it is, carrying its failure.
        if (!card_html) return card;
        html = *card_html;
    }

    const std::string prefix = client ? "client|" : "item|";
    // The rows are sorted by count, largest first, with ties going to the newest. The first row is
    // therefore the most frequent type.
    const auto types_read = store::read_rows(core,
                             client ? "SELECT COUNT(*) AS count, type FROM documents WHERE 1 AND clientRecordName = ? "
                                      "GROUP BY type ORDER BY count DESC, created DESC"
                                    : "SELECT COUNT(*) AS count, type FROM documents LEFT JOIN document_lines ON "
                                      "documents.recordName = document_lines.documentRecordName WHERE 1 AND "
                                      "itemRecordName = ? GROUP BY type ORDER BY count DESC, created DESC",
                             {record_name});
    const auto* types = types_read.found();
    if (!types) return store::StoreRead<std::string>::refused(types_read.failure());
    for (const auto& row : *types) {
        const Json entry(row);
        const std::string& type = entry["type"].string_value();
        // Without a choice the most frequent type is shown.
        if (preselected.empty()) preselected = type;
        html += type_entry(core, record_name, prefix + type, type_label(core, type), entry["count"].number_value(),
                           type == preselected) +
                "&emsp;";
    }

    // The stock-movement entry exists only for items, and only when at least one inventory row
    // refers to the item.
    if (!client) {
        const auto stock_read = store::read_rows(
            core, "SELECT COUNT(*) AS count FROM inventory WHERE 1 AND itemRecordName = ?", {record_name});
        const auto* stock = stock_read.found();
        if (!stock) return store::StoreRead<std::string>::refused(stock_read.failure());
        const double movements = stock->empty() ? 0.0 : Json(stock->front())["count"].number_value();
        if (movements > 0) {
            const bool chosen = preselected == "inventory";
            html += type_entry(core, record_name, "item|inventory", core.translated("inventory", ""), movements, chosen);
            if (chosen) html += "&emsp;";
        }
    }
    // This closes the centred div that the card left open.
    html += "</div><br />";
    return store::StoreRead<std::string>::read(std::move(html));
}
