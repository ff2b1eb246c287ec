// The rows of the list pages: the cells each kind shows, escaped where they are inserted, and the
// coloured dots of payment, reporting and task state.
#include "core/views/list_rows.h"

#include "core/views/html.h"

#include <cstdint>

using json11::Json;
using store::member;

namespace list_view {

namespace {

// Dot colours: green for paid, done or on track, red for overdue or a reporting status that is not
// DONE, yellow for waiting or partly done, grey for a row with no reporting status.
const char* const kGreen = "#34c759";
const char* const kRed = "#ff3b30";
const char* const kYellow = "#ffcc00";
const char* const kGrey = "#c0c0c0";

// A filled circle in the given colour; callers pass only the constants above, so the colour is
// inserted without escaping.
std::string dot(const char* colour) { return std::string("<span style='color:") + colour + "'>&#x2B24;</span>"; }

// The row's id is the record name, which is what onListRowSelected looks up to mark the row. The
// click sends the record name and a type: "client" or "item" on those lists, otherwise the row
// type.
void open_row(std::string& out, const std::string& record_name, const std::string& kind, const std::string& row_type) {
    out += "<tr id='";
    out += html_escaped(record_name);
    out += "' onclick='onListRowSelected(\"";
    out += script_escaped(record_name);
    if (kind == "clients")
        out += "\", \"client\")' > ";
    else if (kind == "items")
        out += "\", \"item\")'>";
    else
        out += "\", \"" + script_escaped(row_type) + "\")' >";
    out += "<td>";
}

// Colour of the payment state of an invoice.
const char* payment_colour(const Json::object& row, const std::string& today) {
    // Any nonzero paid value counts as paid. Otherwise the due date and today are compared as
    // text, which follows calendar order for dates in the same ISO form. A due date equal to today
    // is still yellow here.
    if (number(row, "paid") != 0) return kGreen;
    return text(row, "due_date") < today ? kRed : kYellow;
}

// Colour of the tax-authority reporting state.
const char* reporting_colour(const std::string& status) {
    // An empty status means nothing was reported and gives grey. Exactly DONE gives green, any
    // other status starting with DONE gives yellow, and everything else gives red.
    if (status.empty()) return kGrey;
    if (status == "DONE") return kGreen;
    if (status.rfind("DONE", 0) == 0) return kYellow;
    return kRed;
}

// A one-off task at 100% progress is green whatever its due date. A repeating task never turns
// green by progress: it is green until its due date reaches today. For both kinds a due date equal
// to today is already red, unlike the payment dot.
const char* task_colour(const Json::object& row, const std::string& today) {
    const std::string& due = text(row, "due_date");
    if (text(row, "task_repeat").empty()) {
        if (member(row, "task_progress").int_value() == 100) return kGreen;
        return due <= today ? kRed : kYellow;
    }
    return due <= today ? kRed : kGreen;
}

}  // namespace

// The row's cells must come in the same order as append_header's columns for the same kind.
void append_row(Core& core, std::string& out, const Json::object& row, const RowContext& c) {
    const std::string& kind = c.kind;
    auto h = [](const std::string& value) { return html_escaped(value); };
    // Formatted dates are cached per stored string in the mutable shown_dates map. The returned
    // reference stays valid because std::map never moves its elements on insertion.
    auto date = [&](const std::string& name) -> const std::string& {
        const std::string& stored = text(row, name);
        auto found = c.shown_dates.find(stored);
        if (found == c.shown_dates.end())
            found = c.shown_dates.emplace(stored, h(core.formatted_date(stored, c.date_template))).first;
        return found->second;
    };

    // The type sent on click: overdue rows act as invoices, and stock movements use their reason.
    std::string row_type = kind;
    if (kind == "overdue") row_type = "INVOICE";
    if (kind == "inventory") row_type = text(row, "reason");
    open_row(out, text(row, "recordName"), kind, row_type);

    // The first add follows the "<td>" written by open_row; each later add closes the previous
    // cell first.
    Cells cells(out);
    if (kind == "clients") {
        std::map<std::string, std::string> fields;
        for (const char* name : {"country_code", "state", "city", "street", "postcode"}) fields[name] = text(row, name);
        cells.add(h(text(row, "name")));
        cells.add(h(core.formatted_address(true, fields)));
        for (const char* name : {"identifier_number", "other", "email", "phone"}) cells.add(h(text(row, name)));
    } else if (kind == "items") {
        for (const char* name : {"name", "description", "sku", "upc"}) cells.add(h(text(row, name)));
        // The tax's and the unit's names are looked up by the row's ids in the settings' arrays.
        cells.add(h(Json(find_object(c.taxes, false, "id", text(row, "tax_id")))["name"].string_value()));
        cells.add(h(Json(find_object(c.units, false, "id", text(row, "unit_id")))["name"].string_value()));
        const std::string& price_type = text(row, "price_type");
        const std::string price = h(core.formatted_num(number(row, "selling_price"), 4));
        // The selling price fills only the column of its price type. A price type that is neither
        // NET nor GROSS leaves both columns empty.
        cells.add(price_type == "NET" ? price : "", true);
        cells.add(price_type == "GROSS" ? price : "", true);
        cells.add(h(core.formatted_num(number(row, "purchase_price"), 4)), true);
        cells.add(h(core.formatted_num(number(row, "clearing_price"), 4)), true);
        std::string stock;
        // Only tracked items show stock. An item with no movements counts as 0, and the summed
        // quantity is shown as a whole number.
        if (text(row, "type") == "INVENTORY_TRACKING") {
            auto found = c.stock.find(text(row, "recordName"));
            const double quantity = found == c.stock.end() ? 0.0 : found->second;
            stock = h(core.formatted_num(static_cast<double>(saturated_int64(quantity)), 0));
        }
        cells.add(stock, true);
    } else if (kind == "TASK") {
        cells.add("<span style='color:" + std::string(task_colour(row, c.today)) + "'>&#x2B24;</span> <b>" +
                  std::to_string(member(row, "task_progress").int_value()) + "%</b> " + h(text(row, "number_formatted")));
        cells.add(date("due_date"));
        cells.add(h(core.repeat_description(text(row, "task_repeat"))));
        cells.add(h(text(row, "client_name")));
    } else if (kind == "inventory") {
        const std::string& reason = text(row, "reason");
        const std::string reason_text = core.constants["inventory_reasons"][reason].string_value();
        auto money = [&](double value) { return h(core.formatted_curr(value, "", true, {})); };
        std::string purchase, selling, profit;
        // INVOICE and STORNO movements are sales, so their price is a selling price with a profit
        // taken from the column named by profit_key. Every other reason puts its price in the
        // purchase column.
        if (reason == "INVOICE" || reason == "STORNO") {
            selling = money(number(row, "price"));
            profit = money(number(row, c.profit_key));
        } else {
            purchase = money(number(row, "price"));
        }
        for (const char* name : {"item_name", "client_name", "number_formatted"}) cells.add(h(text(row, name)));
        cells.add(date("issue_date"));
        cells.add(h(reason_text));
        cells.add(h(core.formatted_num(number(row, "quantity"), 4)), true);
        cells.add(h(core.formatted_num(number(row, "stock"), 4)), true);
        cells.add(purchase, true);
        cells.add(selling, true);
        cells.add(profit, true);
        cells.add(h(text(row, "note")), true);
    } else if (kind == "WEBSHOP_ORDER") {
        cells.add(h(text(row, "number_formatted")));
        cells.add(date("issue_date"));
        for (const char* name : {"client_name", "client_email", "client_phone", "client_address"})
            cells.add(h(text(row, name)));
        cells.add(h(core.formatted_amount(number(row, "total_gross_amount"), text(row, "currency_code"), true, {})),
                  true);
    } else {  // documents and overdue invoices
        // Overdue rows are invoices too, so they get the payment dot. On Hungarian setups they
        // also get the reporting dot in front of the number.
        const bool invoice_list = kind == "INVOICE" || kind == "overdue";
        std::string number_cell;
        if (invoice_list && core.is_hungarian) number_cell = dot(reporting_colour(text(row, "nav_status"))) + " ";
        // The row is copied and given its list kind as its type, because the document columns read
        // for lists do not include type and draft_keeping is given the document with it.
        Json::object draft = row;
        draft["type"] = kind;
        const DraftKeeping keeping = Core::draft_keeping(Json(draft));
        if (keeping.state == DraftKeeping::State::kept) {
            // The invoice it stands for first: the column is cut after it.
            number_cell += "<b>" + h(keeping.number) + "</b> (" + h(core.translated("kept_draft", "")) + ") ";
            number_cell += h(text(row, "number_formatted"));
        } else if (const std::string& reference = text(row, "reference_number_formatted");
                   kind == "DRAFT" && !reference.empty()) {
            // The invoice a used-up draft became first: the column is cut at its end, and the draft's
            // own number only repeats its date.
            number_cell += "\xE2\x9E\x94 " + h(reference) + " " + h(text(row, "number_formatted"));
        } else {
            // The usual number cell: the document's own number, then an arrow and the reference
            // number when there is one.
            number_cell += h(text(row, "number_formatted"));
            if (!reference.empty()) number_cell += " \xE2\x9E\x94 " + h(reference);
        }
        std::string gross = h(core.formatted_amount(number(row, "total_gross_amount"), text(row, "currency_code"), true,
                                                    c.currencies));
        if (invoice_list) gross += " " + dot(payment_colour(row, c.today));
        cells.add(number_cell);
        // A kept draft's issue date with the time its invoice was typed: drafts of two invoices that tried
        // one number differ there, besides their client and amount.
        if (keeping.state == DraftKeeping::State::kept)
            cells.add(date("issue_date") + " " +
                      format_time(local_time(static_cast<std::int64_t>(number(row, "created") / 1000.0)), "%H:%M"));
        else
            cells.add(date("issue_date"));
        // created is divided by 1000 on the way to seconds for the kept-draft time above; the
        // remaining cells follow the header's date, client and gross columns.
        cells.add(date("delivery_date"));
        cells.add(date("due_date"));
        cells.add(h(text(row, "client_name")));
        cells.add(gross, true);
    }
    // Closes the last cell, which Cells left open, together with the row.
    out += "</td></tr>";
}

}  // namespace list_view
