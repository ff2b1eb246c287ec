// The web shop's orders imported as WEBSHOP_ORDER documents against a loopback shop and cloud database.
#include "core/store/store_internal.h"
#include "tests/fakes/cloud_store.h"
#include "tests/fakes/webshop_fake.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

using json11::Json;

namespace {

const std::string kAccount = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
constexpr std::time_t kNow = 1772362800;  // 2026-03-01 12:00 in Budapest
// Keys holding characters that must be escaped in a query.
const std::string kKey = "ck_a&b#1";
const std::string kSecret = "cs_x+y=2";

Json order(int id, const std::string& total, Json::array lines, const std::string& day = "2026-02-10") {
    return Json::object{{"id", id},
                        {"date_created", day + "T10:20:30"},
                        {"currency", "HUF"},
                        {"total", total},
                        {"billing", Json::object{{"first_name", "Anna"},
                                                 {"last_name", "Kovács"},
                                                 {"company", ""},
                                                 {"address_1", "Fő utca 1."},
                                                 {"address_2", ""},
                                                 {"city", "Budapest"},
                                                 {"state", ""},
                                                 {"postcode", "1011"},
                                                 {"country", "HU"},
                                                 {"email", "anna@example.hu"},
                                                 {"phone", "+36 1 234 5678"}}},
                        {"line_items", lines}};
}

Json item_line(const std::string& name, const std::string& sku, double price, double quantity) {
    return Json::object{{"name", name}, {"sku", sku}, {"price", price}, {"quantity", quantity}, {"total", "0.00"}};
}

class Webshop : public ::testing::Test {
protected:
    // The clock and time zone are fixed before the core opens, because the import derives its
    // 60-day cutoff and the delivery date from the local date of kNow. The cloud zone must exist
    // before cloud.env() is read into the environment.
    void SetUp() override {
        set_clock([] { return kNow; });
        setenv("TZ", "Europe/Budapest", 1);
        tzset();
        cloud.create_zone(kAccount);
        ScopedEnv::Values values = cloud.env();
        values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:1");
        env = std::make_unique<ScopedEnv>(values);
        // The core gets a fresh data directory under the temporary one, and the database is opened
        // before the web auth token is saved into it.
        core = make_core(dir.path() + "data/");
        core->current_account = kAccount;
        core->open_database();
        core->save_web_auth_token("session");
    }
    // An empty function takes the fixed clock away again, so later tests do not see kNow.
    void TearDown() override { set_clock({}); }

    void connect(const std::string& id, const std::string& domain) {
        ASSERT_TRUE(core->save_record(
            {{"recordName", "webshop_connect"},
             {"value", Json(Json::object{{"id", id}, {"domain", domain}, {"key1", kKey}, {"key2", kSecret}}).dump()}},
            "settings"));
    }

    // Runs one import; its completion must run exactly once.
    bool import() {
        // The completion callback is counted as well as read, so an import that calls it twice or
        // never fails the test even when the returned flag looks right.
        int calls = 0;
        bool result = false;
        core->import_webshop_orders([&](bool imported) {
            ++calls;
            result = imported;
        });
        EXPECT_EQ(calls, 1);
        return result;
    }

    // Each sync pass asks the cloud fake for "changes/zone", so counting those calls gives the
    // number of passes run so far.
    std::size_t pass_requests() {
        std::size_t n = 0;
        for (const CloudCall& call : cloud.calls()) n += call.endpoint == "changes/zone";
        return n;
    }

    // A missing document comes back as null Json, which the tests use to show that an order was
    // not stored.
    Json document(const std::string& name) {
        auto rows = stored_rows(*core, "SELECT * FROM documents WHERE recordName = ?", {name});
        return rows.empty() ? Json() : Json(rows.front());
    }

    std::vector<Json::object> lines_of(const std::string& name) {
        return stored_rows(*core, "SELECT * FROM document_lines WHERE documentRecordName = ? ORDER BY id", {name});
    }

    CloudStore cloud;
    WebshopFake shop{kKey, kSecret};
    std::unique_ptr<ScopedEnv> env;
    TempDir dir;
    // Declared last, core is destroyed first, while the temp directory, environment and both fakes
    // still exist.
    std::unique_ptr<Core> core;
};

TEST_F(Webshop, ImportsEveryPageOnceWithItemsFoundBySku) {
    // ITEM-QUOTE and ITEM-OTHER have SKUs with single quotes, so the SKU lookup must treat the
    // quote as data: no line may land on ITEM-OTHER.
    ASSERT_TRUE(core->save_record({{"recordName", "ITEM-PLAIN"}, {"name", "Bögre"}, {"sku", "MUG-1"}}, "items"));
    ASSERT_TRUE(core->save_record({{"recordName", "ITEM-QUOTE"}, {"name", "Kalap"}, {"sku", "O'HAT-2"}}, "items"));
    ASSERT_TRUE(core->save_record({{"recordName", "ITEM-OTHER"}, {"name", "Sál"}, {"sku", "x' OR '1'='1"}}, "items"));
    // 25 orders, newest first over three pages of ten; one with a total that is no number, one outside
    // the 60 days.
    for (int i = 0; i < 25; ++i) {
        char day[16];
        // Order i is dated 2026-02-(i+1), so all 25 fall between 2026-02-01 and 2026-02-25, inside
        // the window.
        std::snprintf(day, sizeof day, "2026-02-%02d", i + 1);
        Json::array lines{item_line("Bögre", "MUG-1", 1234.5, 2), item_line("Kalap", "O'HAT-2", 990, 1 + i % 3)};
        if (i % 5 == 0) lines.push_back(item_line("Ajándékkártya", "GIFT", 0.1, 3));
        // Ids run from 1001 to 1025, and i == 7 gives order 1008 the total "abc". Neither that
        // total nor "12.50 Ft" is what the document total is checked against.
        shop.add_order(order(1001 + i, i == 7 ? "abc" : "12.50 Ft", lines, day));
    }
    // This order is dated 2025-12-20, before the cutoff, so it must not become WEBSHOP-900.
    shop.add_order(order(900, "1", {}, "2025-12-20"));
    // The trailing slash on the domain must not give a doubled slash in the request targets
    // checked below.
    connect("woocommerce", shop.url() + "/");

    EXPECT_TRUE(import());

    auto requests = shop.order_requests();
    ASSERT_EQ(requests.size(), 4u);
    // The cutoff is 60 days before kNow. Going back 1 day to Feb 28, 28 more to Jan 31 and 31 more
    // gives 2025-12-31. The '&' and '#' in the key and the '+' and '=' in the secret must arrive
    // percent-encoded.
    const std::string first = "/wp-json/wc/v3/orders?consumer_key=ck_a%26b%231&consumer_secret=cs_x%2By%3D2"
                              "&after=2025-12-31T00:00:00";
    EXPECT_EQ(requests[0].target, first);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // Only the first request has no page parameter; each later one adds page=N.
    EXPECT_EQ(requests[1].target, first + "&page=2");
    // A fourth request follows the three pages of orders, so the import goes on asking past a page
    // that holds fewer than ten.
    EXPECT_EQ(requests[3].target, first + "&page=4");

    EXPECT_EQ(stored_rows(*core, "SELECT * FROM documents WHERE type = 'WEBSHOP_ORDER'").size(), 25u);
    EXPECT_TRUE(document("WEBSHOP-900").is_null());
    for (int i = 0; i < 25; ++i) {
        const std::string name = "WEBSHOP-" + std::to_string(1001 + i);
        const Json doc = document(name);
        ASSERT_FALSE(doc.is_null()) << name;
        EXPECT_EQ(doc["number_formatted"].string_value(), name);
        const double gift = i % 5 == 0 ? 0.1 * 3 : 0;
        // The expected total is price times quantity summed over the lines. For i = 0 it is
        // 1234.5*2 + 990*1 + 0.1*3 = 3459.3.
        EXPECT_DOUBLE_EQ(doc["total_gross_amount"].number_value(), 2469 + 990.0 * (1 + i % 3) + gift) << name;
        auto lines = lines_of(name);
        ASSERT_EQ(lines.size(), i % 5 == 0 ? 3u : 2u) << name;
        EXPECT_EQ(Json(lines[0])["itemRecordName"].string_value(), "ITEM-PLAIN");
        EXPECT_EQ(Json(lines[0])["item_type"].string_value(), "INVENTORY_TRACKING");
        EXPECT_EQ(Json(lines[1])["itemRecordName"].string_value(), "ITEM-QUOTE");
        EXPECT_DOUBLE_EQ(Json(lines[1])["quantity"].number_value(), 1 + i % 3);
        if (i % 5 == 0) {
            // The GIFT SKU matches no stored item, so the line keeps an empty item link and is
            // typed PRODUCT rather than INVENTORY_TRACKING.
            EXPECT_EQ(Json(lines[2])["itemRecordName"].string_value(), "");
            EXPECT_EQ(Json(lines[2])["item_type"].string_value(), "PRODUCT");
        }
    }
    const Json doc = document("WEBSHOP-1008");  // the one with the total "abc"
    EXPECT_EQ(doc["issue_date"].string_value(), "2026-02-08T10:20:30");
    // The delivery date is the local date of kNow, not the order's day.
    EXPECT_EQ(doc["delivery_date"].string_value(), "2026-03-01");
    EXPECT_EQ(doc["client_name"].string_value(), "Anna Kovács");
    // address_1 and the empty address_2 are joined with a space, which leaves the trailing blank.
    EXPECT_EQ(doc["client_street"].string_value(), "Fő utca 1. ");
    EXPECT_EQ(doc["client_status"].string_value(), "PRIVATE_PERSON");
    EXPECT_EQ(doc["currency_code"].string_value(), "HUF");
    EXPECT_EQ(doc["synced"].number_value(), kNow);  // the pass after the import took it up

    // The sync pass took the new documents to the cloud.
    EXPECT_EQ(cloud.row(kAccount, "WEBSHOP-1025")["number_formatted"].string_value(), "WEBSHOP-1025");

    // A second run stores nothing new, but still runs its pass.
    const std::size_t passes = pass_requests();
    EXPECT_FALSE(import());
    EXPECT_EQ(stored_rows(*core, "SELECT * FROM documents WHERE type = 'WEBSHOP_ORDER'").size(), 25u);
    // Lines are not duplicated either: 25 orders times two lines, plus a gift line for i = 0, 5,
    // 10, 15 and 20, give 55.
    EXPECT_EQ(stored_rows(*core, "SELECT * FROM document_lines").size(), 55u);
    // The second run also reaches the cloud through a further sync pass, although it returns
    // false.
    EXPECT_GT(pass_requests(), passes);
}

TEST_F(Webshop, EveryFailureRoadCompletesOnceWithFalse) {
    shop.add_order(order(7, "10", {item_line("Bögre", "MUG-1", 10, 1)}));

    // No usable domain: nothing is asked, no pass.
    connect("woocommerce", "http");
    // The domain "http" names no host, so the import finishes with false before any request.
    EXPECT_FALSE(import());
    // Zero cloud requests shows that this road does not run a sync pass either.
    EXPECT_EQ(cloud.request_count(), 0u);

    // Orders that cannot be named (an id that is text, a fraction or beyond the integer range), a null
    // order and orders whose date is no date are refused, none taking another's name, and the import
    // says which and why; none of their data goes to the log.
    connect("woocommerce", shop.url());
    // Builds an otherwise valid order with id 1 and replaces one member, so each refused order
    // differs from a good one in a single field.
    auto with = [](const char* member, Json value) {
        Json::object refused = order(1, "10", {item_line("Bögre", "MUG-1", 10, 1)}).object_items();
        refused[member] = value;
        return Json(refused);
    };
    Json::object undated = with("date_created", "tegnap").object_items();
    // The undated orders get their own ids, 21 and 22, so the refusals can report them and the
    // checks below can show that neither was stored.
    undated["id"] = 21;
    Json::object no_such_day = with("date_created", "2026-02-30T10:00:00").object_items();
    no_such_day["id"] = 22;
    // The seven bad orders are served as one raw page, and their places in it are the ones the
    // refusals must report.
    shop.reply_raw(Json(Json::array{with("id", "abc"), with("id", "xyz"), with("id", 1e12), with("id", 12.5), Json(),
                                    undated, no_such_day})
                       .dump());
    bool imported = true;
    testing::internal::CaptureStderr();
    const Core::WebshopImport outcome = core->import_webshop_orders([&imported](bool stored) { imported = stored; });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(imported);
    EXPECT_EQ(outcome.stored, 0);
    EXPECT_EQ(outcome.refused, 7);
    using Why = Core::WebshopImport::Refused::Why;
    std::vector<std::tuple<Why, std::string, int, int>> refusals;
    for (const auto& refused : outcome.refusals) refusals.emplace_back(refused.why, refused.id, refused.page, refused.place);
    // Page and place count from 1. The id stays empty when none can be read, so two refused orders
    // can never share a name.
    EXPECT_EQ(refusals, (std::vector<std::tuple<Why, std::string, int, int>>{
                            {Why::no_id, "", 1, 1}, {Why::no_id, "", 1, 2}, {Why::no_id, "", 1, 3},
                            {Why::no_id, "", 1, 4}, {Why::not_an_order, "", 1, 5}, {Why::no_date, "21", 1, 6},
                            {Why::no_date, "22", 1, 7}}));
    EXPECT_TRUE(document("WEBSHOP-21").is_null());
    EXPECT_TRUE(document("WEBSHOP-22").is_null());
    // The billing surname stands for all order data that must not reach stderr.
    EXPECT_EQ(log.find("Kovács"), std::string::npos) << log;

    // Each road puts the shop or the settings into one failing state before an import.
    struct Road {
        const char* what;
        std::function<void()> prepare;
    };
    const std::vector<Road> roads{
        {"shop down", [&] { connect("woocommerce", "http://127.0.0.1:1"); }},
        {"wrong keys", [&] {
             // The record is saved directly because connect always writes kKey.
             ASSERT_TRUE(core->save_record(
                 {{"recordName", "webshop_connect"},
                  {"value", Json(Json::object{{"id", "woocommerce"}, {"domain", shop.url()}, {"key1", "ck_wrong"},
                                              {"key2", kSecret}})
                                .dump()}},
                 "settings"));
         }},
        {"500", [&] {
             connect("woocommerce", shop.url());
             shop.fail(WebshopFake::Fault::status_500);
         }},
        {"invalid JSON", [&] {
             connect("woocommerce", shop.url());
             shop.fail(WebshopFake::Fault::invalid_json);
         }},
        {"other kind of shop", [&] {
             // The fault left by the previous road is cleared, so only the unknown shop kind can
             // make this import fail.
             shop.fail(WebshopFake::Fault::none);
             connect("othershop", shop.url());
         }},
    };
    for (const Road& road : roads) {
        road.prepare();
        const std::size_t asked = shop.request_count();
        const std::size_t passes = pass_requests();
        EXPECT_FALSE(import()) << road.what;
        // Every failing road still runs a sync pass.
        EXPECT_GT(pass_requests(), passes) << road.what;
        // Each road may reach the shop at most once, so a failure is not retried and no further
        // page is asked for.
        EXPECT_LE(shop.request_count(), asked + 1) << road.what;
    }
    // The last request the shop saw went to its root, not to the orders path.
    EXPECT_EQ(shop.requests().back().target, "/");
    // None of the failing roads left a WEBSHOP_ORDER document behind.
    EXPECT_TRUE(stored_rows(*core, "SELECT * FROM documents WHERE type = 'WEBSHOP_ORDER'").empty());
}

}  // namespace
