// Shared by the import tests: a fresh data folder's store, the imports run on it with what they
// reported, and archived-invoice files built from JSON.
#pragma once

#include "core/store/import_check.h"
#include "core/store/store_internal.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace imports_test {

using json11::Json;

// What an import reported, and where.
struct Report {
    // Counts the calls, so a test can check that an import reported exactly once.
    int calls = 0;
    // Starts at -1, so a test can tell an import that never reported from one that reported 0;
    // each call overwrites it with the latest number.
    int count = -1;
    // A default id stands for no call yet; after a call it holds the reporting thread, so a test
    // can check where the report came from.
    std::thread::id thread;
    // The callback captures this, so every call writes into the Report it was taken from.
    std::function<void(int)> callback() {
        return [this](int n) {
            ++calls;
            count = n;
            thread = std::this_thread::get_id();
        };
    }
};

// Each test gets its own temporary folder; open() must run before any other helper, since they all
// use core.
class Imports : public ::testing::Test {
protected:
    // The store lives in the "data/" subfolder of the temporary folder; the ASSERT ends only this
    // helper, so callers should check HasFatalFailure if they go on.
    void open(const std::string& language = "hu") {
        core = make_core(dir.path() + "data/", language);
        core->open_database();
        ASSERT_NE(core->db, nullptr);
    }
    // Releases the core before the temporary folder is removed, so the database file is not held
    // open while its folder is deleted.
    void TearDown() override { core.reset(); }

    void set_setting(const std::string& key, const std::string& value) {
        ASSERT_TRUE(store::run(*core, "UPDATE settings SET value = ? WHERE recordName = ?", {value, key}));
    }
    // Reads the first column of the first row as a number, so the query must return at least one
    // row, as COUNT(*) always does.
    std::size_t count(const std::string& sql, std::initializer_list<Json> values = {}) {
        return static_cast<std::size_t>(stored_rows(*core, sql, values).front().begin()->second.number_value());
    }
    // Returns a null Json when nothing matches, so client() and item() on an absent name give
    // is_null().
    Json row(const std::string& sql, std::initializer_list<Json> values) {
        auto rows = stored_rows(*core, sql, values);
        return rows.empty() ? Json() : Json(rows.front());
    }
    Json client(const std::string& name) { return row("SELECT * FROM clients WHERE name = ?", {name}); }
    Json item(const std::string& name) { return row("SELECT * FROM items WHERE name = ?", {name}); }

    // Writes the content into the temporary folder and imports that file; the Report holds what
    // the import passed to the callback.
    Report import_clients(const std::string& content) {
        Report report;
        core->import_clients(dir.write("clients.csv", content), report.callback());
        return report;
    }
    Report import_items(const std::string& content) {
        Report report;
        core->import_items(dir.write("items.csv", content), report.callback());
        return report;
    }
    // The mode is passed on unchanged to the store.
    Report import_invoices(const std::string& content, int mode) {
        Report report;
        core->import_invoices(dir.write("invoices.tavrinimport", content), mode, report.callback());
        return report;
    }

    TempDir dir;
    // Declared after dir, so even without TearDown it is destroyed before the folder.
    std::unique_ptr<Core> core;
};

// An import file: one JSON array on the first line.
inline std::string invoice_file(const Json::array& invoices) { return Json(invoices).dump() + "\nnot read\n"; }

// The client and supplier fields are fixed, and the issue, delivery and due dates all take the
// same value; the totals 1, 2 and 3 are set apart from the lines, so they need not match them.
inline Json::object invoice(const std::string& number, const std::string& client, const std::string& issue_date,
                            Json::array lines) {
    return {{"number_formatted", number},
            {"client_name", client},
            {"client_postcode", "1011"},
            {"client_identifier_number", ""},
            {"client_status", "DOMESTIC"},
            {"client_country_code", "HU"},
            {"client_city", "Budapest"},
            {"client_street", "Fő utca 1."},
            {"currency", "HUF"},
            {"issue_date", issue_date},
            {"delivery_date", issue_date},
            {"due_date", issue_date},
            {"payment_name", "Készpénz"},
            {"supplier_name", "Előző Program Kft."},
            {"supplier_country_code", "HU"},
            {"supplier_city", "Szeged"},
            {"supplier_street", "Tisza Lajos krt. 1."},
            {"supplier_postcode", "6720"},
            {"supplier_identifier_number", "87654321-2-06"},
            {"total_net_amount", 1},
            {"total_tax_amount", 2},
            {"total_gross_amount", 3},
            {"lines", std::move(lines)}};
}

// One archived line, keyed by the item's name and unit name rather than by record names.
inline Json::object archived_line(const std::string& item, double price, double quantity, double rate,
                                  const std::string& unit) {
    return {{"item_name", item}, {"price", price}, {"quantity", quantity}, {"tax_rate", rate}, {"unit_name", unit}};
}

}  // namespace imports_test
