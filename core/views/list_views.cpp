// The list pages of the main window: clients, items, stock movements, documents of one type, overdue
// invoices, tasks and web-shop orders, each as one HTML document with its header row, its rows, the
// paging by 100 rows and the totals line, and the master-data view of a client or an item on top.
//
// Filter values, the search text and record names are bound, never spliced into the SQL; the one
// column name that comes from the filter (date_type) is taken only from the names the lists use.
// Every value shown is escaped where it is inserted.
#include "core/views/html.h"
#include "core/views/list_rows.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using json11::Json;
using store::member;
using list_view::Cells;
using list_view::RowContext;
using list_view::number;
using list_view::text;

// The card of a client or an item with its type entries (master_view.cpp). `preselected` comes in as
// the type the view was asked for and leaves as the type whose list follows (empty for none).
store::StoreRead<std::string> master_data_card(Core& core, const std::string& kind, const std::string& record_name,
                                               std::string& preselected);

namespace {



// A member as text whatever its kind: a number as a whole decimal number, as a filter holds it.
std::string filter_text(const Json::object& filter, const std::string& name) {
    const Json& value = member(filter, name);
    if (value.is_number()) return std::to_string(saturated_int64(value.number_value()));
    return value.string_value();
}

bool is_one_of(const std::string& value, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return value == name; });
}

bool is_document_kind(const std::string& kind) {
    return is_one_of(kind, {"INVOICE", "ARCHIVE_INVOICE", "PROFORMA", "ESTIMATE", "DELIVERY_NOTE", "PURCHASE_ORDER",
                            "PURCHASE_RECEIVE", "DRAFT"});
}

bool is_profit_key(const std::string& key) {
    return is_one_of(key, {"profit_fifo", "profit_lifo", "profit_avg", "profit_clearing"});
}

std::vector<Json::object> bound_rows(Core& core, const std::string& sql, const std::vector<Json>& values,
                                     bool wide_name = false) {
    store::Statement statement(core, sql);
    int index = 1;
    for (const Json& value : values) statement.bind(index++, value);
    return statement.rows(wide_name);
}

// The frame of every list page: style and the row-selection script.
std::string page_frame(const std::string& accent_color) {
    const std::string font = "font-family:\"Segoe UI\"; font-size:0.9em;";
    return "<meta name='color-scheme' content='dark light'><meta name='supported-color-schemes' content='dark "
           "light'><style>body{margin:0; " +
           font + "} table{" + font +
           " width:100%; padding-left:6px; padding-right:6px} thead td{position:sticky; position:-webkit-sticky; "
           "-webkit-backdrop-filter:blur(6px); backdrop-filter:blur(6px); text-align:center; font-weight:bolder; "
           "height:22px} thead td{top:0; border-bottom:1px solid #a9a9a9; text-align:left; height:22px; "
           "white-space:nowrap} table tbody td{height:20px; max-width:160px; overflow:hidden; white-space:nowrap; "
           "text-overflow: ellipsis;} .selectedRow, table.list tbody tr:hover{color:white; "
           "background-color:rgb(" +
           html_escaped(accent_color) +
           ");} .align_right{text-align:right; white-space:nowrap; } tbody{cursor:default} </style>"
           "<script>function onListRowSelected(recordName, type) { for (var i = 0, row; row = "
           "document.getElementById('list').rows[i]; i++) { if (row.className == 'selectedRow') row.className = ''; "
           "} document.getElementById(recordName).className = 'selectedRow'; "
           "window.chrome.webview.postMessage({\"action\":\"onListRowSelected\", \"recordName\":recordName, "
           "\"type\":type}); }</script>";
}

// One condition of a document list with its bound values.
struct Term {
    std::string sql;
    std::vector<Json> values;
    bool match_all = false;  // a LIKE pattern of '%' signs only: lets every row with a value through
    bool search = false;     // the search text, which the summary knows only as being there or not
};

Term like_term(const std::string& sql, const std::string& pattern, bool search = false) {
    return Term{sql, {Json(pattern)}, !pattern.empty() && pattern.find_first_not_of('%') == std::string::npos, search};
}

// A WHERE condition and its values.
struct Condition {
    std::string sql;
    std::vector<Json> values;
};

// The terms joined with AND, on the documents or on the summary's columns. `relaxed` leaves out the
// match-all terms. The summary has a match-all search text as `searchable` and no other search text.
Condition condition(const std::vector<Term>& terms, bool relaxed, bool summary) {
    Condition c;
    for (const Term& term : terms) {
        if (relaxed && term.match_all) continue;
        if (summary && term.search && !term.match_all) continue;
        if (!c.sql.empty()) c.sql += " AND ";
        if (summary && term.search) {
            c.sql += "searchable";
            continue;
        }
        c.sql += term.sql;
        c.values.insert(c.values.end(), term.values.begin(), term.values.end());
    }
    if (c.sql.empty()) c.sql = "1";
    return c;
}

// Newest first; rows of the same creation time in the order they were written.
const char* const kNewestFirst = " ORDER BY created DESC, rowid";

// The list query of a kind, in pieces: the aggregate queries reuse its source and conditions.
struct ListQuery {
    std::string columns;
    std::string source;
    std::string where;        // " WHERE ..." with the restriction, or empty
    std::string tail;         // grouping and ordering
    std::vector<Json> values; // bound to the placeholders of `where`, in order
    bool grouped = false;            // one row per document over the joined lines
    // Documents newest first without a restriction: `terms` make up `where`, and one pass can count,
    // sum and pick the page.
    bool newest_first = false;
    // Also a type and an issue-date range: the summary of the documents stands for the rows.
    bool summarised = false;
    std::vector<Term> terms;
    bool empty() const { return source.empty(); }
};


}  // namespace

namespace {

void append_header(Core& core, std::string& out, const std::string& kind, const std::string& profit_key) {
    auto t = [&core](const std::string& key) { return html_escaped(core.translated(key, "")); };
    Cells cells(out);
    const bool document_list = is_document_kind(kind) || kind == "overdue";
    if (kind == "clients") {
        for (const char* key : {"name", "address", "identifier_number", "other", "email", "phone"}) cells.add(t(key));
    } else if (kind == "items") {
        for (const char* key : {"name", "description", "sku", "upc", "tax", "unit"}) cells.add(t(key));
        cells.add(t("selling_price") + " (" + t("NET") + ")", true);
        cells.add(t("selling_price") + " (" + t("GROSS") + ")", true);
        for (const char* key : {"purchase_price", "clearing_price", "stock"}) cells.add(t(key), true);
    } else if (document_list) {
        for (const char* key : {"number", "issue_date", "delivery_date", "due_date", "client"}) cells.add(t(key));
        cells.add(t("gross"), true);
    } else if (kind == "TASK") {
        for (const char* key : {"TASK", "due_date", "repeat", "client"}) cells.add(t(key));
    } else if (kind == "inventory") {
        for (const char* key : {"item", "client", "number", "issue_date", "reason"}) cells.add(t(key));
        for (const std::string& key : {std::string("quantity"), std::string("stock"), std::string("purchase_price"),
                                       std::string("selling_price"), profit_key, std::string("note")})
            cells.add(t(key), true);
    } else if (kind == "WEBSHOP_ORDER") {
        for (const char* key : {"number", "order", "client", "email", "phone", "address"}) cells.add(t(key));
        cells.add(t("gross"), true);
    }
    out += document_list ? "</td></tr></thead><tbody id='list_tbody'>" : "</td></tr></thead><tbody>";
}

ListQuery list_query(const std::string& kind, const Json::object& filter, const std::string& search_pattern,
                     const std::string& restriction_column, const std::string& restriction_value,
                     const std::string& today) {
    const bool restricted = !restriction_column.empty();
    const std::string restriction = restricted ? "AND " + restriction_column + " = ?" : "";
    const std::string document_columns =
        "recordName, number_formatted, reference_number_formatted, total_net_amount, total_tax_amount, "
        "total_gross_amount, currency_code, exchange_rate, issue_date, delivery_date, due_date, client_name, paid, "
        "nav_status, reference_recordName, created";

    ListQuery q;
    q.source = restricted ? "documents LEFT JOIN document_lines ON documents.recordName = "
                            "document_lines.documentRecordName"
                          : "documents";
    // With the lines joined every list is grouped per document, so each row (and each element id)
    // stands once.
    q.grouped = restricted;
    const std::string group = restricted ? " GROUP BY documents.recordName" : "";

    if (kind == "clients" || kind == "items") {
        q.columns = "*";
        q.source = kind;
        q.where = " WHERE search LIKE ? ESCAPE '\\'";
        q.values = {search_pattern};
        q.tail = " ORDER BY name COLLATE NOCASE";
        q.grouped = false;
        return q;  // no restriction
    } else if (is_document_kind(kind)) {
        if (kind == "INVOICE")
            q.terms.push_back({"(type = 'INVOICE' OR type = 'ARCHIVE_INVOICE')", {}});
        else
            q.terms.push_back({"type = ?", {Json(kind)}});
        const std::string date_type = text(filter, "date_type");
        if (member(filter, "from_to_type").int_value() != 0)
            q.terms.push_back({"number BETWEEN ? AND ?",
                               {Json(std::to_string(member(filter, "from_number").int_value())),
                                Json(std::to_string(member(filter, "to_number").int_value()))}});
        else if (is_one_of(date_type, {"issue_date", "delivery_date", "due_date"}))
            q.terms.push_back({date_type + " BETWEEN ? AND ?",
                               {Json(filter_text(filter, "from_date")), Json(filter_text(filter, "to_date"))}});
        else
            q.terms.push_back({"0", {}});  // a column the lists do not know: no rows
        for (const char* name : {"currency_code", "payment_id", "paid"})
            q.terms.push_back(like_term(std::string(name) + " LIKE ?", filter_text(filter, name)));
        q.terms.push_back(like_term("documents.search LIKE ? ESCAPE '\\'", search_pattern, true));
        q.columns = document_columns;
        const Condition all = condition(q.terms, false, false);
        q.where = " WHERE " + all.sql + " " + restriction;
        q.values = all.values;
        q.newest_first = !restricted;
        q.summarised = !restricted && member(filter, "from_to_type").int_value() == 0 && date_type == "issue_date";
        q.tail = restricted ? group + " ORDER BY created DESC" : kNewestFirst;
    } else if (kind == "overdue") {
        q.columns = document_columns;
        q.source = "documents";
        q.grouped = false;
        q.terms = {{"type = 'INVOICE'", {}}, {"paid = 0", {}}, {"due_date < ?", {Json(today)}},
                   like_term("search LIKE ? ESCAPE '\\'", search_pattern, true)};
        const Condition all = condition(q.terms, false, false);
        q.where = " WHERE " + all.sql;
        q.values = all.values;
        q.newest_first = true;
        q.tail = kNewestFirst;
        return q;  // no restriction
    } else if (kind == "TASK") {
        q.columns = "recordName, number_formatted, task_progress, task_repeat, total_gross_amount, due_date, client_name";
        q.where = " WHERE type = 'TASK' AND documents.search LIKE ? ESCAPE '\\' " + restriction;
        q.values = {search_pattern};
        q.tail = group + " ORDER BY due_date";
    } else if (kind == "WEBSHOP_ORDER") {
        q.columns = document_columns + ", client_email, client_phone, client_address";
        q.where = " WHERE type = 'WEBSHOP_ORDER' AND documents.search LIKE ? ESCAPE '\\' " + restriction;
        q.values = {search_pattern};
        q.tail = group + " ORDER BY issue_date DESC";
    } else if (kind == "inventory") {
        q.columns = "*";
        q.source = "inventory";
        q.grouped = false;
        q.where = "  WHERE issue_date BETWEEN ? AND ? AND search LIKE ? ESCAPE '\\' " + restriction;
        q.values = {filter_text(filter, "from_date"), filter_text(filter, "to_date"), search_pattern};
        q.tail = " ORDER BY created DESC";
    } else {
        return ListQuery{};
    }
    if (restricted) q.values.emplace_back(restriction_value);
    return q;
}

// The count of a list and its net, tax and gross sums in the home currency, in whole hundredths;
// none for a sum that has no exact value.
struct Totals {
    std::int64_t count = 0;
    std::optional<std::int64_t> cents[3] = {0, 0, 0};
};

// The count and the sums of the documents of a list, each converted by its own exchange rate.
const char* const kTotalsColumns =
    "COUNT(recordName) AS count, tavrin_cents(total_net_amount * exchange_rate) AS sum_net, "
    "tavrin_cents(total_tax_amount * exchange_rate) AS sum_tax, tavrin_cents(total_gross_amount * exchange_rate) "
    "AS sum_gross";

// The totals of the current row of a query that begins with the columns of kTotalsColumns.
Totals totals_of(const store::Statement& row) {
    Totals totals;
    totals.count = row.column_int64(0);
    for (int k = 0; k < 3; ++k) totals.cents[k] = store::sum_column(row, 1 + k);
    return totals;
}

// What a newest-first list knows before its rows are read.
struct Figures {
    bool counted = false;  // `totals` holds the count and the sums of the list
    Totals totals;
    std::string page_sql;  // the page's rows in list order; empty: the list query with its LIMIT
    std::vector<Json> page_values;
};

std::string page_by_rowids(const ListQuery& q) {
    return "SELECT " + q.columns + " FROM documents WHERE rowid IN (SELECT value FROM json_each(?))" + kNewestFirst;
}

// The page of a summarised list by walking the creation order down from the newest matching document:
// cheap when most documents match. Gives the page's rowids as a JSON array, or false when the walk
// grows too long or does not find the whole page (documents without a creation time come last).
bool walked_page(Core& core, const Condition& c, sqlite3_value* newest, std::int64_t offset, std::int64_t expected,
                 std::string& ids) {
    store::Statement walk(core, "SELECT rowid, (" + c.sql +
                                    ") FROM documents INDEXED BY documents_created WHERE created <= ?" + kNewestFirst);
    if (!walk.ok()) return false;
    int index = 1;
    for (const Json& value : c.values) walk.bind(index++, value);
    sqlite3_bind_value(walk.handle(), index, newest);
    const std::int64_t limit = 16 * (offset + expected) + 100;
    std::int64_t read = 0, matched = 0, taken = 0;
    ids = "[";
    while (taken < expected && read < limit && walk.step()) {
        ++read;
        if (walk.column_int64(1) == 0 || matched++ < offset) continue;
        if (taken++) ids += ',';
        ids += std::to_string(walk.column_int64(0));
    }
    ids += ']';
    return taken == expected;
}

// Count, totals and the page of a newest-first list (offset < 0: no page). The summary gives the
// figures of a list without a search text and tells which match-all terms can be left out; the
// others are counted, summed and paged in one pass over their rows.
Figures list_figures(Core& core, const ListQuery& q, std::int64_t offset) {
    Figures f;
    Condition scan = condition(q.terms, false, false);
    const bool searching =
        std::any_of(q.terms.begin(), q.terms.end(), [](const Term& t) { return t.search && !t.match_all; });
    if (q.summarised && store::ensure_document_totals(core)) {
        const Condition all = condition(q.terms, false, true);
        const Condition relaxed = condition(q.terms, true, true);
        store::Statement sums(core,
                              "SELECT coalesce(SUM(named), 0) AS count, tavrin_cents_total(net) AS sum_net, "
                              "tavrin_cents_total(tax) AS sum_tax, tavrin_cents_total(gross) AS sum_gross, "
                              "coalesce(SUM(documents), 0) AS documents, MAX(newest) AS newest FROM "
                              "temp.tavrin_document_totals WHERE " +
                                  all.sql);
        int index = 1;
        for (const Json& value : all.values) sums.bind(index++, value);
        std::int64_t unfiltered = -1;
        if (sums.step()) {
            store::Statement count(core, "SELECT coalesce(SUM(documents), 0) FROM temp.tavrin_document_totals WHERE " +
                                             relaxed.sql);
            index = 1;
            for (const Json& value : relaxed.values) count.bind(index++, value);
            if (count.step()) unfiltered = count.column_int64(0);
        }
        if (unfiltered >= 0) {
            const std::int64_t matching = sums.column_int64(4);
            // As many documents with the match-all terms as without: they let every document of the
            // list through and can be left out.
            const Condition c = condition(q.terms, matching == unfiltered, false);
            if (searching) {
                scan = c;
            } else {
                f.counted = true;
                f.totals = totals_of(sums);
                if (offset < 0) return f;
                const std::int64_t expected = std::clamp<std::int64_t>(matching - offset, 0, 100);
                std::string ids;
                if (expected == 0) {
                    f.page_sql = page_by_rowids(q);
                    f.page_values = {Json("[]")};
                } else if (matching > 8 * (offset + 100) &&
                           walked_page(core, c, sqlite3_column_value(sums.handle(), 5), offset, expected, ids)) {
                    f.page_sql = page_by_rowids(q);
                    f.page_values = {Json(ids)};
                } else {
                    // The date range sorted by creation time from the index; the documents are read
                    // only for conditions that the index does not hold.
                    f.page_sql = "SELECT " + q.columns +
                                 " FROM documents WHERE rowid IN (SELECT rowid FROM documents INDEXED BY "
                                 "documents_type_issue_date_created WHERE " +
                                 c.sql + kNewestFirst + " LIMIT 100 OFFSET ?)" + kNewestFirst;
                    f.page_values = c.values;
                    f.page_values.emplace_back(static_cast<double>(offset));
                }
                return f;
            }
        }
    }
    store::Statement pass(core, std::string("SELECT ") + kTotalsColumns +
                                    ", tavrin_newest(?, ?, created, rowid) AS page FROM documents WHERE " + scan.sql);
    pass.bind(1, std::max<std::int64_t>(offset, 0));
    pass.bind(2, static_cast<std::int64_t>(offset < 0 ? 0 : 100));
    int index = 3;
    for (const Json& value : scan.values) pass.bind(index++, value);
    if (!pass.step()) return f;
    f.counted = true;
    f.totals = totals_of(pass);
    if (offset >= 0) {
        f.page_sql = page_by_rowids(q);
        f.page_values = {Json(pass.column_text(4))};
    }
    return f;
}

// The totals line of the list; `count` receives the row count when the same pass could count them.
std::string summary_line(Core& core, const std::string& kind, const Json::object& filter, const ListQuery& q,
                         const Figures& figures, bool master_view, const std::string& profit_key,
                         const Json::array& currencies, const Json::array& payments, int* count, bool* counted) {
    auto t = [&core](const std::string& key) { return core.translated(key, ""); };
    const std::string range = core.formatted_date(filter_text(filter, "from_date"), "") + " \xEF\xBC\x8D " +
                              core.formatted_date(filter_text(filter, "to_date"), "");

    if (kind == "inventory") {
        // Only the known profit columns can be summed; another setting value sums nothing.
        if (!is_profit_key(profit_key)) return "";
        store::Statement profit(core, "SELECT tavrin_cents(" + profit_key + ") FROM inventory" + q.where);
        int index = 1;
        for (const Json& value : q.values) profit.bind(index++, value);
        if (!profit.step()) return "";
        return t(profit_key) + ": " + core.formatted_cents(store::sum_column(profit, 0), "", false, {});
    }
    if (master_view) return "";
    if (is_one_of(kind, {"PROFORMA", "ESTIMATE", "DELIVERY_NOTE", "DRAFT"})) return range;
    if (!is_one_of(kind, {"INVOICE", "ARCHIVE_INVOICE", "PURCHASE_ORDER", "PURCHASE_RECEIVE", "overdue"})) return "";

    // The count of the list comes from the same pass over the rows.
    Totals totals = figures.totals;
    if (!figures.counted) {
        store::Statement pass(core, std::string("SELECT ") + kTotalsColumns + " FROM " + q.source + q.where);
        int index = 1;
        for (const Json& value : q.values) pass.bind(index++, value);
        if (!pass.step()) return "";
        totals = totals_of(pass);
    }
    *count = saturated_int(static_cast<double>(totals.count));
    *counted = true;

    std::string line;
    if (kind == "overdue") {
        line = t("overdue");
    } else {
        line = range;
        const std::string currency = filter_text(filter, "currency_code");
        const std::string payment = filter_text(filter, "payment_id");
        const std::string paid = filter_text(filter, "paid");
        if (currency != "%%") line += ", " + currency;
        if (payment != "%%")
            line += ", " +
                    Json(find_object(payments, false, "id", payment))["name"].string_value();
        if (paid == "0")
            line += ", " + t("unpaid");
        else if (paid != "%%")
            line += ", " + t("paid");
    }
    line += " | " + core.formatted_cents(totals.cents[0], "", true, currencies) + " + " +
            core.formatted_cents(totals.cents[1], "", true, currencies) + " = " +
            core.formatted_cents(totals.cents[2], "", true, currencies);
    return line;
}

}  // namespace

ListPage Core::list_page_of(int page, bool every_row, std::string list_type, Json::object filter,
                                  std::string search, std::string master_record_name) {
    ListPage shown;
    std::string& html = shown.html;
    auto refused_page = [](StoreFailure failure) {
        ListPage refused;
        refused.failure = failure == StoreFailure::none ? StoreFailure::other : failure;
        return refused;
    };
    html = page_frame(accent_color);

    const std::vector<std::string> pieces = split('|', list_type);
    std::string kind = pieces[0];
    std::string preselected = pieces.size() > 1 ? pieces[1] : "";

    // The master-data view: the record's card, then its own documents of one type, whatever the
    // main window's filter.
    std::string restriction_column;
    const bool master_view = kind == "client" || kind == "item";
    if (master_view) {
        filter = Json::object{{"from_to_type", 0},     {"date_type", "issue_date"}, {"from_date", "1970-01-01"},
                              {"to_date", "2050-01-01"}, {"currency_code", "%%"},     {"payment_id", "%%"},
                              {"paid", "%%"}};
        const store::StoreRead<std::string> card = master_data_card(*this, kind, master_record_name, preselected);
        const std::string* card_html = card.found();
        if (!card_html) return refused_page(card.failure());
        html += *card_html;
        restriction_column = kind == "client" ? "clientRecordName" : "itemRecordName";
        kind = preselected;
    }

    // The words, the money and the dates of the page as the settings say, or no page.
    const store::SettingValues settings =
        store::read_settings(*this, {"defaults", "currencies", "payments", "formats", "taxes", "units"});
    if (settings.failure != StoreFailure::none) return refused_page(settings.failure);
    auto setting = [&settings](const char* key) { return settings.value(key); };
    const std::string profit_key = setting("defaults")["inventory_profit"].string_value();

    html += "<table id='list' class='list' cellpadding='6' cellspacing='0'><thead><tr><td>";
    append_header(*this, html, kind, profit_key);

    const std::string folded = normalize_whitespace(to_lower(remove_diacritics(search)));
    const std::string search_pattern = "%" + store::like_escaped(folded) + "%";
    const std::string today = iso_date(0);
    const ListQuery q = list_query(kind, filter, search_pattern, restriction_column, master_record_name, today);

    const Json::array currencies = setting("currencies").array_items();
    const std::int64_t offset = std::max<std::int64_t>(0, static_cast<std::int64_t>(page) * 100);
    Figures figures;
    if (q.newest_first) figures = list_figures(*this, q, every_row ? -1 : offset);
    int count = 0;
    bool counted = false;
    if (!q.empty())
        shown.summary =
            summary_line(*this, kind, filter, q, figures, master_view, profit_key, currencies,
                         setting("payments").array_items(), &count, &counted);

    const std::string list_sql = q.empty() ? "" : "SELECT " + q.columns + " FROM " + q.source + q.where + q.tail;
    const bool name_order = kind == "clients" || kind == "items";
    auto list_rows_of = [&](const std::string& sql) {
        std::vector<Json::object> rows;
        if (sql.empty()) return rows;
        rows = bound_rows(*this, sql, q.values, name_order);
        // Names in the order of the user's locale, as every name-ordered list of the store.
        if (name_order) std::stable_sort(rows.begin(), rows.end(), less_by_wname);
        return rows;
    };

    if (every_row) {
        shown.rows = list_rows_of(list_sql);
        return shown;
    }

    RowContext context;
    context.kind = kind;
    context.date_template = setting("formats")["date"].string_value();
    context.today = today;
    context.profit_key = profit_key;

    if (!counted && figures.counted) {
        count = saturated_int(static_cast<double>(figures.totals.count));
        counted = true;
    }
    if (!counted) {
        // The rows the list's conditions select, its search among them; a kind without a list counts
        // the documents, as its empty condition selects them all.
        std::string count_sql = "SELECT COUNT(recordName) AS count FROM documents";
        std::vector<Json> count_values;
        if (!q.empty()) {
            const std::string column = q.grouped ? "DISTINCT documents.recordName" : "recordName";
            count_sql = "SELECT COUNT(" + column + ") AS count FROM " + q.source + q.where;
            count_values = q.values;
        }
        auto rows = bound_rows(*this, count_sql, count_values);
        count = rows.size() == 1 ? saturated_int(number(rows.front(), "count")) : 0;
    }
    shown.count = count;
    shown.page = page;

    bool paged = false;
    if (!figures.page_sql.empty()) {
        store::Statement statement(*this, figures.page_sql);
        int index = 1;
        for (const Json& value : figures.page_values) statement.bind(index++, value);
        if (statement.ok()) {
            shown.rows = statement.rows();
            paged = statement.result() == SQLITE_DONE;
        }
    }
    if (!paged) {
        std::string sql = list_sql;
        if (!sql.empty() && !name_order)
            sql += " LIMIT 100 OFFSET " + std::to_string(static_cast<long long>(page) * 100);
        shown.rows = list_rows_of(sql);
    }

    if (kind == "items") {
        context.taxes = setting("taxes").array_items();
        context.units = setting("units").array_items();
        // One grouped query for the stock of every item instead of one per tracked row.
        for (const auto& row : bound_rows(*this,
                                          "SELECT itemRecordName, SUM(quantity) AS quantity FROM inventory "
                                          "GROUP BY itemRecordName",
                                          {}))
            context.stock[text(row, "itemRecordName")] = number(row, "quantity");
    }
    context.currencies = currencies;

    for (const auto& row : shown.rows) append_row(*this, html, row, context);
    html += "</tbody></table>";
    return shown;
}
