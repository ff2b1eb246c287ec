// What the cloud sync tests share: the account, a fixed clock, installations over a loopback cloud
// database, one pass and what it left waiting, and the deletions and edits the program's commands make.
#pragma once

#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"
#include "tests/fakes/cloud_store.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

using json11::Json;

inline const std::string kAccount = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
inline constexpr std::time_t kNow = 1772362800;  // 2026-03-01 12:00 in Budapest

inline ScopedEnv::Values cloud_env(const CloudStore& cloud) {
    ScopedEnv::Values values = cloud.env();
    // Error reports of the cloud requests go nowhere.
    values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:1");
    return values;
}


// The rows as installations share them: without what this installation's own upload replaced.
inline std::string dump(Core& core, const std::string& sql) {
    std::vector<Json::object> rows = stored_rows(core, sql);
    for (Json::object& row : rows) {
        row.erase("replacedChangeTag");
        row.erase("editedHere");  // this installation's own last change of the row
    }
    return Json(rows).dump();
}

// "table/recordName" of every row waiting for upload, tombstones included.
inline std::set<std::string> pending(Core& core) {
    std::set<std::string> names;
    for (const std::string table : {"documents", "settings", "clients", "items", "inventory"}) {
        for (const auto& row : stored_rows(core, "SELECT recordName FROM " + table + " WHERE synced = 0"))
            names.insert(table + "/" + Json(row)["recordName"].string_value());
    }
    for (const auto& row : stored_rows(core, "SELECT recordName FROM deleted"))
        names.insert("deleted/" + Json(row)["recordName"].string_value());
    return names;
}

inline std::vector<CloudCall> calls_to(const CloudStore& cloud, const std::string& endpoint, std::size_t from = 0) {
    std::vector<CloudCall> found;
    auto all = cloud.calls();
    for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].endpoint == endpoint) found.push_back(all[i]);
    }
    return found;
}

inline Json row_of(Core& core, const std::string& table, const std::string& name) {
    auto rows = stored_rows(core, "SELECT * FROM " + table + " WHERE recordName = ?", {name});
    return rows.empty() ? Json() : Json(rows.front());
}

inline std::size_t count(Core& core, const std::string& sql) {
    return static_cast<std::size_t>(stored_rows(core, sql).size());
}

// A deletion as the program's commands make it: the tombstone first, then the row (and its lines).
inline void delete_row(Core& core, const std::string& table, const std::string& name) {
    ASSERT_TRUE(store::add_tombstone(core, name));
    ASSERT_TRUE(store::run(core, "DELETE FROM " + table + " WHERE recordName = ?", {name}));
    if (table == "documents") {
        ASSERT_TRUE(store::run(core, "DELETE FROM document_lines WHERE documentRecordName = ?", {name}));
    }
}

inline void set_city(Core& core, const std::string& client, const std::string& city) {
    Json::object row = row_of(core, "clients", client).object_items();
    ASSERT_FALSE(row.empty());
    row["city"] = city;
    row["synced"] = 0;
    ASSERT_TRUE(core.save_record(row, "clients"));
}

class Sync : public ::testing::Test {
protected:
    void SetUp() override {
        set_clock([] { return kNow; });
        cloud.create_zone(kAccount);
    }
    void TearDown() override { set_clock({}); }

    // One installation: its own data folder, token file and copy of the account database.
    std::unique_ptr<Core> installation(const std::string& name, const std::string& account = kAccount,
                                       const std::string& language = "hu") {
        auto core = make_core(dir.path() + name + "/", language);
        core->current_account = account;
        core->open_database();
        core->save_web_auth_token(name + "-session");
        return core;
    }

    std::string add_client(Core& core, const std::string& name, const std::string& city = "Budapest") {
        const std::string record_name = new_record_name();
        EXPECT_TRUE(core.save_record({{"recordName", record_name},
                                      {"name", name},
                                      {"country_code", "HU"},
                                      {"city", city},
                                      {"currency_code", "HUF"},
                                      {"status", "DOMESTIC"},
                                      {"identifier_number", "12345678-2-42"}},
                                     "clients"));
        return record_name;
    }

    Json line(Core& core, const std::string& name, double quantity, double price) {
        return Json::object{{"name", name},
                            {"quantity", quantity},
                            {"price", price},
                            {"price_type", "GROSS"},
                            {"tax_id", stored_setting(core, "taxes")[0]["id"]},
                            {"unit_id", stored_setting(core, "units")[0]["id"]}};
    }

    TempDir dir;
    CloudStore cloud;
    ScopedEnv env{cloud_env(cloud)};
};
