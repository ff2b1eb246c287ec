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

    // The list of the cloud's accounts record; null when there is none.
    Json cloud_list() {
        auto record = cloud.record("_defaultZone", "accounts");
        if (!record || record->deleted) return Json();
        return Json::parse(record->fields["data"]["value"].string_value());
    }
};

// A query answer holding one accounts record that lists these entries.
std::string answer_listing(const Json& entries) {
    const Json record(Json::object{{"recordName", "accounts"},
                                   {"recordType", "Settings"},
                                   {"fields", Json::object{{"data", Json::object{{"value", entries.dump()}}}}}});
    return Json(Json::object{{"records", Json::array{record}}}).dump();
}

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
    EXPECT_EQ(stored_setting(*a, "accounts"), list);
    EXPECT_EQ(row_of(*a, "settings", "local")["synced"].number_value(), -1);
    EXPECT_FALSE(row_of(*a, "items", "ITEM-1").is_null());
    EXPECT_TRUE(calls_to(cloud, "records/modify").empty());
}

// The open account the record tells deleted was deleted on another computer: it stays open with its
// data, unsynced, and its user is told once; the sample company does not take its place. Its zone is
// deleted until the cloud says it is gone, then not asked again.
TEST_F(AccountsRecord, AMissingAccountStaysOpenAndIsToldDeleted) {
    cloud.put_accounts(Json::array{Json::object{{"id", "OTHER"}, {"name", "Másik"}}}, Json::array{kAccount});
    auto a = installation("a");
    const std::size_t before = cloud.calls().size();
    const Json answer = fetch_settings(*a);
    EXPECT_EQ(answer["records"][0]["recordName"].string_value(), "accounts");
    EXPECT_EQ(a->current_account, kAccount);
    // The zone of a company the record tells deleted is deleted by whoever reads it, should it stand.
    auto calls = cloud.calls();
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before].endpoint, "records/query");
    EXPECT_EQ(calls[before + 1].request.body, zone_operation_body("delete", kAccount).dump());
    EXPECT_FALSE(cloud.has_zone(kAccount));
    EXPECT_EQ(stored_setting(*a, "accounts")[0]["id"].string_value(), "OTHER");
    EXPECT_TRUE(a->take_sync_notices().account_deleted);
    EXPECT_TRUE(stored_value(a->company_deleted_elsewhere(), "the company's deletion"));
    // Once the cloud said it is gone, no reading asks again, nor one after a restart.
    for (const bool restarted : {false, true}) {
        if (restarted) {
            a.reset();
            a = installation("a");
        }
        const std::size_t asked = cloud.calls().size();
        fetch_settings(*a);
        EXPECT_TRUE(calls_to(cloud, "zones/modify", asked).empty()) << restarted;
    }
}

// What proves nothing deletes nothing: the first start's write of the record failed, so the next start
// finds none; a reply without the record, a page with more to come, an empty list, the id in lower
// case; the record lost while two installations work. The company stays open and syncing, nobody is
// told it deleted, and a missing record is written again listing it. A deletion concluded here before
// from such a reply is asked again when the record lists the company.
TEST_F(AccountsRecord, ARecordThatProvesNothingDeletesNothing) {
    auto a = installation("a", "DEMO");
    cloud.fail("records/modify", CloudStore::Fault::status_500);
    testing::internal::CaptureStdout();
    fetch_settings(*a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FIRST START\n");
    const std::string id = a->current_account;
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(cloud_list().is_null());
    const std::string client = add_client(*a, "Első Kft.");
    a.reset();

    const Json listed(Json::array{Json::object{{"id", id}, {"name", "1. fiók"}}});
    const auto expect_live = [&](Core& core) {
        EXPECT_EQ(core.current_account, id);
        EXPECT_FALSE(stored_value(core.company_deleted_elsewhere(), "the company's deletion"));
        EXPECT_TRUE(core.take_sync_notices().empty());
        EXPECT_EQ(stored_setting(core, "accounts"), listed);
        EXPECT_EQ(cloud_list(), listed);
        EXPECT_EQ(core.sync_start([](Json) {}).refusal_code, "");
    };
    a = installation("a", id);
    fetch_settings(*a);
    expect_live(*a);
    EXPECT_FALSE(cloud.row(id, client).is_null());

    for (const std::string& text :
         {std::string("{\"records\": []}"),
          std::string("{\"records\": [{\"recordName\": \"other\", \"recordType\": \"Settings\", \"fields\": {}}]}"),
          std::string("{\"records\": [], \"continuationMarker\": \"page-2\"}"), answer_listing(Json::array{}),
          answer_listing(Json::array{Json::object{{"id", to_lower(id)}, {"name", "1. fiók"}}})}) {
        SCOPED_TRACE(text);
        cloud.reply_text("records/query", text);
        fetch_settings(*a);
        expect_live(*a);
    }

    // An earlier run concluded the company deleted from such a reply: the record lists it, so it is
    // live again and its rows go up.
    zone_lifecycle::leave_deleted_account(*a);
    ASSERT_TRUE(a->take_sync_notices().account_deleted);
    fetch_settings(*a);
    const std::string later = add_client(*a, "Később Kft.");
    expect_live(*a);
    EXPECT_FALSE(cloud.row(id, later).is_null());

    // The record lost while two installations work: both go on, the record is written again, and a new
    // installation finds the company rather than making a first one.
    auto b = installation("b", id);
    fetch_settings(*b);
    cloud.delete_record("_defaultZone", "accounts");
    for (Core* core : {a.get(), b.get()}) {
        fetch_settings(*core);
        expect_live(*core);
    }
    auto c = installation("c", "DEMO");
    testing::internal::CaptureStdout();
    fetch_settings(*c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(stored_setting(*c, "accounts"), listed);
}

// The company list is one set, merged both ways by id. A cloud put back to an older accounts record,
// or a lost record written again first by an installation that knew fewer companies, takes no company
// off any computer's list: whoever reads writes back what the record lacks. The open company whose
// zone went too is not told deleted: once its zone has stayed missing a while, it is made again.
TEST_F(AccountsRecord, ACompanyListIsOneSetMergedBothWays) {
    const Json first = Json::object{{"id", kAccount}, {"name", "Fő cég"}};
    cloud.put_accounts(Json::array{first});
    auto a = installation("a");
    auto c = installation("c");
    for (Core* core : {a.get(), c.get()}) fetch_settings(*core);
    const auto backup = cloud.back_up("_defaultZone");
    const std::string added_id = new_record_name();
    const Json added = Json::object{{"id", added_id}, {"name", "Új Kft."}};
    a->setup_account_zone(added, -1, [](Json) {});
    auto d = installation("d", added_id);
    fetch_settings(*d);
    const std::string client = add_client(*d, "Új Ügyfél Kft.");
    d->sync_start([](Json) {});
    // Renamed after the backup: the name stands through the put-back on every computer.
    const auto before_rename = cloud.back_up("_defaultZone");
    set_clock([] { return kNow + 60; });
    const Json renamed = Json::object{{"id", added_id}, {"name", "Új Kft. új néven"}};
    a->setup_account_zone(renamed, 1, [](Json) {});
    fetch_settings(*d);
    const Json both(Json::array{first, renamed});
    const auto expect_both = [&](const std::vector<Core*>& cores) {
        for (Core* core : cores) {
            EXPECT_EQ(stored_setting(*core, "accounts"), both);
            EXPECT_FALSE(core->take_sync_notices().account_deleted);
            EXPECT_FALSE(stored_value(core->company_deleted_elsewhere(), "the company's deletion"));
        }
        EXPECT_EQ(cloud_list(), both);
    };
    expect_both({a.get(), d.get()});

    for (const bool keep_tokens : {true, false}) {
        cloud.restore("_defaultZone", keep_tokens ? *backup : *before_rename, keep_tokens);
        ASSERT_EQ(cloud_list(), keep_tokens ? Json(Json::array{first}) : Json(Json::array{first, added}));
        fetch_settings(keep_tokens ? *a : *d);
        expect_both({a.get(), d.get()});
    }

    cloud.delete_record("_defaultZone", "accounts");
    d->cloudkit_request("zones/modify", zone_operation_body("delete", added_id), empty_completion());
    fetch_settings(*c);
    ASSERT_EQ(cloud_list(), Json(Json::array{first}));
    fetch_settings(*a);
    d->sync_start([](Json) {});
    EXPECT_FALSE(cloud.has_zone(added_id));
    set_clock([] { return kNow + 3600; });
    d->sync_start([](Json) {});
    fetch_settings(*c);
    expect_both({a.get(), c.get(), d.get()});
    EXPECT_FALSE(cloud.row(added_id, client).is_null());
}

// A cloud put back to a backup older than the company: neither its record nor its zone. A computer
// holding it, knowing no deletion of it, makes both again once the zone has stayed missing a while:
// the record lists it, its rows go up, nobody is told it deleted, and a new computer finds it.
TEST_F(AccountsRecord, ACloudPutBackToBeforeTheCompanyIsMadeAgain) {
    const auto before_company = cloud.back_up("_defaultZone");
    const Json first = Json::object{{"id", kAccount}, {"name", "Fő cég"}};
    cloud.put_accounts(Json::array{first});
    auto a = installation("a");
    auto b = installation("b");
    fetch_settings(*a);
    const std::string client = add_client(*a, "Ügyfél Kft.");
    a->sync_start([](Json) {});
    fetch_settings(*b);
    ASSERT_FALSE(row_of(*b, "clients", client).is_null());

    cloud.restore("_defaultZone", *before_company, false);
    a->cloudkit_request("zones/modify", zone_operation_body("delete", kAccount), empty_completion());
    ASSERT_TRUE(cloud_list().is_null());
    const auto expect_live = [&](Core& core) {
        EXPECT_FALSE(stored_value(core.company_deleted_elsewhere(), "the company's deletion"));
        EXPECT_FALSE(core.take_sync_notices().account_deleted);
        EXPECT_EQ(stored_setting(core, "accounts"), Json(Json::array{first}));
    };
    // Within the wait nothing is made: a deletion under way or a put-back settles first.
    for (Core* core : {a.get(), b.get()}) {
        fetch_settings(*core);
        EXPECT_EQ(core->sync_start([](Json) {}).refusal_code, "ZONE_NOT_FOUND");
        expect_live(*core);
    }
    EXPECT_FALSE(cloud.has_zone(kAccount));
    set_clock([] { return kNow + 180; });
    fetch_settings(*b);
    EXPECT_TRUE(cloud.has_zone(kAccount));
    EXPECT_EQ(cloud_list(), Json(Json::array{first}));
    for (Core* core : {b.get(), a.get()}) {
        EXPECT_EQ(core->sync_start([](Json) {}).refusal_code, "");
        expect_live(*core);
    }
    EXPECT_FALSE(cloud.row(kAccount, client).is_null());
    auto c = installation("c", "DEMO");
    testing::internal::CaptureStdout();
    fetch_settings(*c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(stored_setting(*c, "accounts"), Json(Json::array{first}));
}

// An earlier version's account step after a removal writes the list without the record's deletions,
// the removed company listed again. The computer that removed it keeps the deletion through a restart,
// and in a company file it had last open before the removal, and writes it back at its next reading;
// the computer that had the company open and had not read the removal then learns it, is told, keeps
// its data, and makes no zone for it.
TEST_F(AccountsRecord, AnEarlierVersionsStepAfterARemovalTakesNoDeletionBack) {
    const Json first = Json::object{{"id", kAccount}, {"name", "Fő cég"}};
    const std::string gone_id = new_record_name();
    const Json gone = Json::object{{"id", gone_id}, {"name", "Törölt Kft."}};
    const std::string third_id = new_record_name();
    const Json third = Json::object{{"id", third_id}, {"name", "Harmadik Bt."}};
    for (const std::string& zone : {gone_id, third_id}) cloud.create_zone(zone);
    cloud.put_accounts(Json::array{first, gone, third});
    auto a = installation("a", third_id);
    fetch_settings(*a);
    const auto open_on_a = [&](const std::string& id) {
        a->close_database();
        a->current_account = id;
        fetch_settings(*a);
    };
    open_on_a(kAccount);
    auto b = installation("b", gone_id);
    fetch_settings(*b);
    add_client(*b, "Marad Kft.");
    b->sync_start([](Json) {});
    b.reset();
    a->setup_account_zone(gone, -2, [](Json) {});
    ASSERT_FALSE(cloud.has_zone(gone_id));

    const Json renamed = Json::object{{"id", kAccount}, {"name", "Fő cég új néven"}};
    const Json kept(Json::array{renamed, third});
    for (const bool restarted : {true, false}) {
        SCOPED_TRACE(restarted ? "restarted" : "another file opened");
        cloud.put_accounts(Json::array{renamed, gone, third});
        if (restarted) {
            a.reset();
            a = installation("a");
            fetch_settings(*a);
        } else {
            open_on_a(third_id);
        }
        EXPECT_EQ(cloud.record("_defaultZone", "accounts")->fields["deleted"]["value"].string_value(),
                  Json(Json::array{gone_id}).dump());
        EXPECT_EQ(cloud_list(), kept);
        EXPECT_EQ(stored_setting(*a, "accounts"), kept);
    }

    const std::size_t before = cloud.calls().size();
    b = installation("b", gone_id);
    fetch_settings(*b);
    b->sync_start([](Json) {});
    EXPECT_TRUE(b->take_sync_notices().account_deleted);
    EXPECT_EQ(stored_setting(*b, "accounts"), kept);
    EXPECT_EQ(count(*b, "SELECT * FROM clients"), 1u);
    EXPECT_FALSE(cloud.has_zone(gone_id));
    for (const CloudCall& call : calls_to(cloud, "zones/modify", before))
        EXPECT_NE(call.body["operations"]["operationType"].string_value(), "create");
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
        EXPECT_EQ(stored_setting(*a, "accounts"), expected);
        EXPECT_EQ(stored_setting(*a, "local")["db_ver"].string_value(), "221101");
        cloud.delete_record("_defaultZone", "accounts");
    }
}

}  // namespace

