// What the list tests share: the exact frame and head rows of a list page, the status dot colours,
// a hostile value and how it is shown, and the fixture holding a small account at 10 March 2026.
#pragma once

#include "core/views/html.h"
#include "core/store/store_internal.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <regex>

using json11::Json;

// Every list page starts with exactly this text, as the master-data tests check by comparing the
// page's prefix. Its script clears the selected row, marks the clicked row by its id, and posts
// the record name and type to the host window.
inline const std::string kFrame =
    "<meta name='color-scheme' content='dark light'><meta name='supported-color-schemes' content='dark light'>"
    "<style>body{margin:0; font-family:\"Segoe UI\"; font-size:0.9em;} table{font-family:\"Segoe UI\"; "
    "font-size:0.9em; width:100%; padding-left:6px; padding-right:6px} thead td{position:sticky; "
    "position:-webkit-sticky; -webkit-backdrop-filter:blur(6px); backdrop-filter:blur(6px); text-align:center; "
    "font-weight:bolder; height:22px} thead td{top:0; border-bottom:1px solid #a9a9a9; text-align:left; "
    "height:22px; white-space:nowrap} table tbody td{height:20px; max-width:160px; overflow:hidden; "
    "white-space:nowrap; text-overflow: ellipsis;} .selectedRow, table.list tbody tr:hover{color:white; "
    "background-color:rgb(0,120,215);} .align_right{text-align:right; white-space:nowrap; } "
    "tbody{cursor:default} </style><script>function onListRowSelected(recordName, type) { for (var i = 0, row; "
    "row = document.getElementById('list').rows[i]; i++) { if (row.className == 'selectedRow') row.className = "
    "''; } document.getElementById(recordName).className = 'selectedRow'; "
    "window.chrome.webview.postMessage({\"action\":\"onListRowSelected\", \"recordName\":recordName, "
    "\"type\":type}); }</script>";
// Opens the list table up to its first head cell. An empty list ends with this, then one empty
// head cell and an empty body. A document list continues it with kDocumentHead.
inline const std::string kTable = "<table id='list' class='list' cellpadding='6' cellspacing='0'><thead><tr><td>";
// The remaining head cells of a document list, starting inside the cell kTable opened, with the
// gross column right-aligned, then the opening of the body that the rows fill.
inline const std::string kDocumentHead =
    "Sorszám</td><td>Kiállítás</td><td>Teljesítés</td><td>Határidő</td><td>Partner</td><td "
    "class='align_right'>Bruttó</td></tr></thead><tbody id='list_tbody'>";

// Wraps a character entity in a span coloured with one of the four colours below.
inline std::string dot(const char* colour) { return std::string("<span style='color:") + colour + "'>&#x2B24;</span>"; }
inline constexpr const char* kGreen = "#34c759";
inline constexpr const char* kRed = "#ff3b30";
inline constexpr const char* kYellow = "#ffcc00";
inline constexpr const char* kGrey = "#c0c0c0";

// Carries a tag, an apostrophe, an ampersand and double quotes, so any of them reaching a page
// unescaped shows in the output.
inline const std::string kHostile = "<b>O'Brien & \"Sons\"</b>";
// kHostile with each of its five special characters replaced by an entity; a page that shows the
// value as text must contain this.
inline const std::string kHostileShown = "&lt;b&gt;O&#39;Brien &amp; &quot;Sons&quot;&lt;/b&gt;";

// Counts matches that do not overlap, because each search resumes after the end of the last match.
// For example, occurrences("aaaa", "aa") gives 2, not 3.
inline std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// The net, tax and gross sums of documents in the home currency, in whole fillér, as SQLite rounds.
inline constexpr const char* kCentsSums =
    "SUM(CAST(ROUND(total_net_amount * exchange_rate * 100) AS INTEGER)), SUM(CAST(ROUND(total_tax_amount * "
    "exchange_rate * 100) AS INTEGER)), SUM(CAST(ROUND(total_gross_amount * exchange_rate * 100) AS INTEGER))";

// Covers all of 2026 by issue date. "%%" is the LIKE pattern that lets every currency, payment
// method and paid flag through.
inline Json::object year_filter() {
    return {{"from_to_type", 0}, {"date_type", "issue_date"}, {"from_date", "2026-01-01"}, {"to_date", "2026-12-31"},
            {"currency_code", "%%"}, {"payment_id", "%%"}, {"paid", "%%"}};
}

class Lists : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the clock at 10 March 2026, so anything derived from the current time is the same
        // on each run; TearDown clears it again.
        set_clock([] { return local_seconds(2026, 3, 10); });
        core = make_core(dir.path(), "hu");
        core->open_database();
        ASSERT_NE(core->db, nullptr);
        payments = stored_setting(*core, "payments").array_items();
        taxes = stored_setting(*core, "taxes").array_items();
        units = stored_setting(*core, "units").array_items();
        // Later tests use payments[0] as the invoices' payment method and payments[1] as a second
        // one, so exactly two are required.
        ASSERT_EQ(payments.size(), 2u);
        // A second currency for the foreign invoices.
        Json::array currencies = stored_setting(*core, "currencies").array_items();
        currencies.push_back(Json::object{{"code", "EUR"}, {"digits_line", 2}, {"digits_total", 2},
                                          {"decimal_point", ","}, {"thousands_sep", "."}, {"symbol", "€"},
                                          {"pattern", "3412"}});
        // The currency list is one settings record whose value is the JSON text of the whole
        // array. That is why the EUR entry is appended to the array and the whole array is saved
        // back.
        ASSERT_TRUE(core->save_record({{"recordName", "currencies"}, {"value", Json(currencies).dump()}}, "settings"));
    }
    void TearDown() override {
        // The core goes first, while the fixed clock is still set.
        core.reset();
        set_clock({});
    }

    // A document as a download stores it: totals, times and flags as given.
    void document(Json::object doc, std::vector<Json> lines = {}) {
        // The name is read before doc is moved into the call; save_document must return that same
        // name.
        const std::string name = doc["recordName"].string_value();
        ASSERT_EQ(core->save_document(std::move(lines), true, std::move(doc)), name);
    }
    // Builds an invoice in forints at rate 1, issued and delivered on 1 March, with the first
    // payment method. Net is gross / 1.27 and tax is the rest, so they add up to gross: 100 gives
    // net 78.74… and tax 21.26….
    Json::object invoice(const std::string& name, const std::string& number, const std::string& due, double gross,
                         int paid, const std::string& nav_status, double created) {
        return {{"recordName", name},        {"type", "INVOICE"},         {"number_formatted", number},
                {"issue_date", "2026-03-01"}, {"delivery_date", "2026-03-01"}, {"due_date", due},
                {"client_name", "Kovács Kft."}, {"total_net_amount", gross / 1.27}, {"total_tax_amount", gross - gross / 1.27},
                {"total_gross_amount", gross}, {"currency_code", "HUF"},   {"exchange_rate", 1},
                {"paid", paid},              {"nav_status", nav_status},  {"payment_id", payments[0]["id"]},
                {"created", created}};
    }
    // Builds a client with a Budapest address; keys in more are added or replace these defaults.
    void client(const std::string& name, const std::string& client_name, Json::object more = {}) {
        Json::object record{{"recordName", name}, {"name", client_name}, {"country_code", "HU"},
                            {"city", "Budapest"}, {"street", "Fő utca 1."}, {"postcode", "1011"}};
        for (auto& [key, value] : more) record[key] = value;
        ASSERT_TRUE(core->save_record(record, "clients"));
    }
    // Returns what formatted_address gives for the address client() stores, used to build the
    // expected client card.
    std::string address(const std::string& street = "Fő utca 1.") {
        return core->formatted_address(
            true, {{"country_code", "HU"}, {"city", "Budapest"}, {"street", street}, {"postcode", "1011"}});
    }

    // Declared before core, so it is destroyed after it.
    TempDir dir;
    std::unique_ptr<Core> core;
    Json::array payments, taxes, units;
};
