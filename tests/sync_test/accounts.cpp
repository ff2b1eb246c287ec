// The accounts record in the cloud: garbled answers change nothing, a missing account stays open here,
// told as deleted on another computer, threads read the open account while the fetch changes it, and an
// empty cloud starts a first account.
#include "tests/sync_test/fixture.h"

namespace {

Json fetch_settings(Core& core) {
    int calls = 0;
    Json received;
    core.fetch_cloud_settings([&](Json result) {
        ++calls;
        received = result;
    });
    EXPECT_EQ(calls, 1);
    return received;
}

class AccountsRecord : public Sync {
protected:
    const Json list{Json::array{Json::object{{"id", kAccount}, {"name", "Fő cég"}},
                                Json::object{{"id", "OTHER"}, {"name", "Másik"}}}};
};

TEST_F(AccountsRecord, GarbledAnswersChangeNothing) {
    cloud.put_accounts(list);
    auto a = installation("a");
    const std::string local_before = row_of(*a, "settings", "local")["value"].string_value();
    for (const std::string text :
         {"{\"records\": \"none\"}", "{\"status\": \"ok\"}",
          "{\"records\": [{\"recordName\": \"accounts\", \"fields\": {\"data\": {\"value\": \"[{\\\"id\\\": \"}}}}]}",
          "{\"records\": [{\"recordName\": \"accounts\", \"fields\": {\"data\": {\"value\": 42}}}]}",
          "{\"records\": [{\"recordName\": \"accounts\", \"fields\": {\"data\": {\"value\": \"{}\"}}}]}"}) {
        SCOPED_TRACE(text);
        cloud.reply_text("records/query", text);
        const std::size_t before = cloud.calls().size();
        EXPECT_EQ(fetch_settings(*a), Json::parse(text));
        EXPECT_EQ(a->current_account, kAccount);
        EXPECT_EQ(cloud.calls().size(), before + 1);
        EXPECT_EQ(row_of(*a, "settings", "local")["value"].string_value(), local_before);
    }
    EXPECT_EQ(Json::parse(cloud.record("_defaultZone", "accounts")->fields["data"]["value"].string_value()), list);

    // An answer with the list: the local copy takes it and the account's changes come down.
    cloud.put_row(kAccount, "Items", "ITEM-1", Json::object{{"name", "Cikk"}});
    const Json result = fetch_settings(*a);
    EXPECT_TRUE(result["zones"].is_array());
    EXPECT_EQ(a->setting("accounts"), list);
    EXPECT_EQ(row_of(*a, "settings", "local")["synced"].number_value(), -1);
    EXPECT_FALSE(row_of(*a, "items", "ITEM-1").is_null());
    EXPECT_TRUE(calls_to(cloud, "records/modify").empty());
}

// The open account no longer listed was deleted on another computer: it stays open with its data,
// unsynced, and its user is told once; the sample company does not take its place.
TEST_F(AccountsRecord, AMissingAccountStaysOpenAndIsToldDeleted) {
    cloud.put_accounts(Json::array{Json::object{{"id", "OTHER"}, {"name", "Másik"}}});
    auto a = installation("a");
    const std::size_t before = cloud.calls().size();
    const Json answer = fetch_settings(*a);
    EXPECT_EQ(answer["records"][0]["recordName"].string_value(), "accounts");
    EXPECT_EQ(a->current_account, kAccount);
    auto calls = cloud.calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls[before].endpoint, "records/query");
    EXPECT_EQ(a->setting("accounts")[0]["id"].string_value(), "OTHER");
    EXPECT_TRUE(a->take_sync_notices().account_deleted);
    EXPECT_TRUE(zone_lifecycle::account_deleted_elsewhere(*a));
}

// The start-up's fetch runs on a pool thread while the window reads the open account (for its
// title, the accounts menu, the next list's request): a first start changes it.
TEST_F(AccountsRecord, ThreadsReadTheOpenAccountWhileTheFetchChangesIt) {
    auto a = installation("a", "DEMO");
    std::atomic<bool> fetched{false};
    testing::internal::CaptureStdout();
    std::thread start_up([&] {
        fetch_settings(*a);
        fetched = true;
    });
    std::set<std::string> seen;
    while (!fetched) seen.insert(a->current_account);
    start_up.join();
    testing::internal::GetCapturedStdout();
    const std::string made = a->current_account;
    ASSERT_EQ(made.size(), 36u);
    for (const std::string& account : seen) EXPECT_TRUE(account == made || account == "DEMO") << account;
}

TEST_F(AccountsRecord, AnEmptyCloudStartsAFirstAccount) {
    for (const bool empty_list : {false, true}) {
        if (empty_list) cloud.put_accounts(Json::array{});
        auto a = installation(empty_list ? "b" : "a", "DEMO");
        const std::size_t before = cloud.calls().size();
        testing::internal::CaptureStdout();
        const Json answer = fetch_settings(*a);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "FIRST START\n");
        const std::string id = a->current_account;
        ASSERT_EQ(id.size(), 36u);
        auto calls = cloud.calls();
        ASSERT_EQ(calls.size(), before + 4);
        EXPECT_EQ(calls[before + 1].endpoint, "zones/modify");
        EXPECT_EQ(calls[before + 1].request.body,
                  "{\"operations\": {\"operationType\": \"create\", \"zone\": {\"zoneID\": {\"zoneName\": \"" + id +
                      "\"}}}}");
        // The record is written over the version just read: made where there was none.
        EXPECT_EQ(calls[before + 2].endpoint, "records/query");
        EXPECT_EQ(calls[before + 3].endpoint, "records/modify");
        EXPECT_EQ(calls[before + 3].body["operations"]["operationType"].string_value(), empty_list ? "update" : "create");
        const Json expected(Json::array{Json::object{{"id", id}, {"name", "1. fiók"}}});
        EXPECT_EQ(calls[before + 3].body["operations"]["record"]["fields"]["data"]["value"].string_value(), expected.dump());
        EXPECT_EQ(answer["records"][0]["recordName"].string_value(), "accounts");
        EXPECT_EQ(Json::parse(cloud.record("_defaultZone", "accounts")->fields["data"]["value"].string_value()), expected);
        EXPECT_TRUE(std::filesystem::exists(a->data_folder + id + ".tvr"));
        EXPECT_EQ(a->setting("accounts"), expected);
        EXPECT_EQ(a->setting("local")["db_ver"].string_value(), "221101");
        cloud.delete_record("_defaultZone", "accounts");
    }
}

}  // namespace

