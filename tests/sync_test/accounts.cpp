// The accounts record in the cloud: garbled answers change nothing, a missing account falls back to
// the sample company, threads read the open account while the fetch changes it, and an empty cloud
// starts a first account.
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

TEST_F(AccountsRecord, AMissingAccountFallsBackToTheSampleCompany) {
    cloud.put_accounts(Json::array{Json::object{{"id", "OTHER"}, {"name", "Másik"}}});
    auto a = installation("a");
    const std::size_t before = cloud.calls().size();
    const Json answer = fetch_settings(*a);
    EXPECT_EQ(answer["records"][0]["recordName"].string_value(), "accounts");
    EXPECT_EQ(a->current_account, "DEMO");
    auto calls = cloud.calls();
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before + 1].endpoint, "records/query");
    EXPECT_EQ(a->setting("accounts")[0]["id"].string_value(), "OTHER");  // the sample company's own copy
}

// The start-up's fetch runs on a pool thread while the window reads the open account (for its
// title, the accounts menu, the next list's request).
TEST_F(AccountsRecord, ThreadsReadTheOpenAccountWhileTheFetchChangesIt) {
    cloud.put_accounts(Json::array{Json::object{{"id", "OTHER"}, {"name", "Másik"}}});
    auto a = installation("a");
    std::atomic<bool> fetched{false};
    std::thread start_up([&] {
        fetch_settings(*a);
        fetched = true;
    });
    std::set<std::string> seen;
    while (!fetched) seen.insert(a->current_account);
    start_up.join();
    for (const std::string& account : seen) EXPECT_TRUE(account == kAccount || account == "DEMO") << account;
    EXPECT_EQ(a->current_account, "DEMO");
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
        ASSERT_EQ(calls.size(), before + 3);
        EXPECT_EQ(calls[before + 1].endpoint, "zones/modify");
        EXPECT_EQ(calls[before + 1].request.body,
                  "{\"operations\": {\"operationType\": \"create\", \"zone\": {\"zoneID\": {\"zoneName\": \"" + id +
                      "\"}}}}");
        EXPECT_EQ(calls[before + 2].endpoint, "records/modify");
        const Json expected(Json::array{Json::object{{"id", id}, {"name", "1. fiók"}}});
        EXPECT_EQ(calls[before + 2].body["operations"]["record"]["fields"]["data"]["value"].string_value(), expected.dump());
        EXPECT_EQ(answer["records"][0]["recordName"].string_value(), "accounts");
        EXPECT_EQ(Json::parse(cloud.record("_defaultZone", "accounts")->fields["data"]["value"].string_value()), expected);
        EXPECT_TRUE(std::filesystem::exists(a->data_folder + id + ".tvr"));
        EXPECT_EQ(a->setting("accounts"), expected);
        EXPECT_EQ(a->setting("local")["db_ver"].string_value(), "221101");
        cloud.delete_record("_defaultZone", "accounts");
    }
}

}  // namespace

