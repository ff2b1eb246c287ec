// What the tax-authority client tests share: the published samples taken apart, the test user and
// its credentials, a fixed clock, and the fixtures for the envelope and for queries against the
// loopback tax-authority server.
#pragma once

#include "core/store/store_internal.h"
#include "core/nav/xml.h"
#include "tests/fakes/nav_fake.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <regex>
#include <set>
#include <thread>

using json11::Json;

inline const std::string nav_data = std::string(TAVRIN_TEST_DATA) + "/nav";

// 2024-03-01 10:20:30 UTC (11:20:30 in Budapest).
inline constexpr std::time_t march_first = 1709288430;

inline std::time_t utc_seconds(const std::string& timestamp) {
    std::tm tm{};
    std::sscanf(timestamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                &tm.tm_min, &tm.tm_sec);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return timegm(&tm);
}

// Every "<tag>text</tag>" of a text whose content is text, in order.
inline std::vector<std::string> all_values(const std::string& xml, const std::string& tag) {
    std::vector<std::string> values;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const std::size_t end = xml.find(close, at);
        const std::string value = xml.substr(at + open.size(), end - at - open.size());
        if (value.find('<') == std::string::npos) values.push_back(value);  // text only, not a container
    }
    return values;
}

// One of the tax authority's signed sample requests, taken apart.
struct Sample {
    std::string text, root, request_id, timestamp, key, signature, body, extra;
    std::vector<std::string> commented_hashes;  // the index hashes its comments give
    std::vector<std::string> index_hashes;      // the index hashes of its operations, computed here
};

inline Sample load_sample(const std::string& name) {
    Sample s;
    s.text = read_file(nav_data + "/samples/" + name + ".xml");
    const std::size_t root_at = s.text.find('<', s.text.find("?>"));
    s.root = s.text.substr(root_at + 1, s.text.find(' ', root_at) - root_at - 1);
    s.request_id = xml_tag_value(s.text, "requestId");
    s.timestamp = xml_tag_value(s.text, "timestamp");
    s.key = xml_tag_value(s.text, "signKey");  // inside a comment
    const std::size_t signature_at = s.text.find('>', s.text.find("<common:requestSignature ")) + 1;
    s.signature = s.text.substr(signature_at, s.text.find('<', signature_at) - signature_at);
    const std::size_t body_at = s.text.find("</software>") + 11;
    s.body = s.text.substr(body_at, s.text.find("</" + s.root + ">") - body_at);
    for (const char* tag : {"firstIndexHash", "secondIndexHash", "thirdIndexHash"}) {
        if (!xml_tag_value(s.text, tag).empty()) s.commented_hashes.push_back(xml_tag_value(s.text, tag));
    }
    const auto operations = all_values(s.text, "invoiceOperation");
    const auto data = all_values(s.text, "invoiceData");
    for (std::size_t i = 0; i < operations.size() && i < data.size(); ++i) {
        s.index_hashes.push_back(sha3_512_hex(operations[i] + data[i]));
        s.extra += s.index_hashes.back();
    }
    return s;
}

inline NavAddress address(std::string type, std::string postal_code, std::string city, std::string street_name,
                   std::string category, std::string number, std::string building = "", std::string staircase = "",
                   std::string floor = "", std::string door = "") {
    NavAddress a;
    a.type = std::move(type);
    a.postal_code = std::move(postal_code);
    a.city = std::move(city);
    a.street_name = std::move(street_name);
    a.public_place_category = std::move(category);
    a.number = std::move(number);
    a.building = std::move(building);
    a.staircase = std::move(staircase);
    a.floor = std::move(floor);
    a.door = std::move(door);
    return a;
}

inline std::string dead_url() {
    FakeServer gone;
    return gone.url();  // nothing listens there once it is destroyed
}

inline const NavUser user{"tavrinuser01", "Jelsz0&<titok>", "ab-12cd-34ef56789a0bXYZW1234ABCD", "7f3aK9q2Lm8Zp4Rt",
                          "12345678"};

inline Json::object credentials_of(const NavUser& u) {
    return {{"nav_user_id", u.login},
            {"nav_user_pwd", u.password},
            {"nav_xml_alairokulcs", u.signing_key},
            {"nav_xml_cserekulcs", u.exchange_key},
            {"supplier_identifier_number", u.tax_number + "-2-41"}};
}

// The local time zone for the life of the object.
class ScopedZone {
public:
    explicit ScopedZone(const std::string& zone) : env_(std::make_unique<ScopedEnv>("TZ", zone)) { tzset(); }
    ~ScopedZone() {
        env_.reset();
        tzset();
    }

private:
    std::unique_ptr<ScopedEnv> env_;
};

class NavEnvelope : public ::testing::Test {
protected:
    void TearDown() override { set_clock({}); }
    void at(std::time_t t) {
        set_clock([t] { return t; });
    }
};

// The queries run against a fresh account whose supplier is the test user, at March 1st.
class NavQueries : public NavEnvelope {
protected:
    void SetUp() override {
        at(march_first);
        core = make_core(dir.path(), "hu");
        core->open_database();
        ASSERT_NE(core->db, nullptr);
        nav.add_user(user);
        supplier = user.signed_in(stored_setting(*core, "supplier").object_items(), "12345678-2-41");
        write_supplier();
    }
    void TearDown() override {
        core.reset();
        NavEnvelope::TearDown();
    }
    void write_supplier() {
        ASSERT_TRUE(core->save_record({{"recordName", "supplier"}, {"value", Json(supplier).dump()}}, "settings"));
    }

    // Every callback value of one taxpayer query (there must be exactly one).
    std::vector<Json> taxpayer(const std::string& tax_number) {
        std::vector<Json> results;
        core->nav_query_taxpayer(tax_number, [&results](Json value) { results.push_back(value); });
        return results;
    }
    std::vector<bool> status_query() {
        std::vector<bool> results;
        core->nav_query_transaction_status([&results](bool value) { results.push_back(value); });
        return results;
    }

    // A saved invoice, created `age` seconds before March 1st.
    std::string invoice(const std::string& transaction_id, int age, const std::string& type = "INVOICE") {
        at(march_first - age);
        const std::string name = core->save_document({}, false,
                                                     {{"type", type},
                                                      {"nav_transaction_id", transaction_id},
                                                      {"nav_status", ""},
                                                      {"supplier_identifier_number", "12345678-2-41"}});
        at(march_first);
        return name;
    }
    Json::object row(const std::string& record_name) {
        auto rows = stored_rows(*core, "SELECT * FROM documents WHERE recordName = ?", {record_name});
        return rows.empty() ? Json::object{} : rows.front();
    }

    TempDir dir;
    std::unique_ptr<Core> core;
    NavFake nav{nav_data};
    Json::object supplier;
};
