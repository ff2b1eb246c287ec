// Company accounts with their cloud zones and the accounts record, and the logo stored as a cloud
// asset, against a loopback cloud database.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"
#include "tests/fakes/cloud_store.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

using json11::Json;

namespace {

constexpr std::time_t kNow = 1772362800;  // 2026-03-01 12:00 in Budapest

Json entry(const std::string& id, const std::string& name) {
    return Json(Json::object{{"id", id}, {"name", name}});
}

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_clock([] { return kNow; });
        // Error reports of the cloud requests go nowhere.
        env = std::make_unique<ScopedEnv>(
            [this] {
                ScopedEnv::Values values = cloud.env();
                values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:1");
                return values;
            }());
    }
    void TearDown() override { set_clock({}); }

    std::unique_ptr<Core> installation(const std::string& name, const std::string& account) {
        auto core = make_core(dir.path() + name + "/");
        core->current_account = account;
        core->open_database();
        core->save_web_auth_token(name + "-session");
        return core;
    }

    // Runs one account change; its completion must run exactly once, with null when the cloud took
    // the change. Returns what it received.
    Json change(Core& core, Json account, std::int16_t mode, bool taken = true) {
        int calls = 0;
        Json received = "not called";
        core.setup_account_zone(account, mode, [&](Json result) {
            ++calls;
            received = result;
        });
        EXPECT_EQ(calls, 1) << "mode " << mode;
        EXPECT_EQ(received.is_null(), taken) << "mode " << mode << ": " << received.dump();
        return received;
    }

    Json cloud_accounts() {
        auto record = cloud.record("_defaultZone", "accounts");
        if (!record || record->deleted) return Json();
        return Json::parse(record->fields["data"]["value"].string_value());
    }

    // The ids the accounts record tells deleted.
    Json deleted_in_cloud() {
        auto record = cloud.record("_defaultZone", "accounts");
        if (!record || record->deleted) return Json();
        return Json::parse(record->fields["deleted"]["value"].string_value());
    }

    // The cloud's accounts record equals the local list and every account has its zone.
    void expect_in_line(Core& core, const Json::array& expected) {
        EXPECT_EQ(stored_setting(core, "local")["accounts"], Json(expected));
        EXPECT_EQ(cloud_accounts(), Json(expected));
        for (const Json& account : expected) EXPECT_TRUE(cloud.has_zone(account["id"].string_value()));
    }

    std::vector<CloudCall> calls_from(std::size_t from) {
        auto all = cloud.calls();
        return std::vector<CloudCall>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }

    CloudStore cloud;
    std::unique_ptr<ScopedEnv> env;
    TempDir dir;
};

using AccountZones = CloudTest;

TEST_F(AccountZones, AddRenameReorderRemoveKeepTheCloudInLine) {
    // A first start makes the first account with its zone.
    auto a = installation("a", "DEMO");
    testing::internal::CaptureStdout();
    a->fetch_cloud_settings([](Json) {});
    testing::internal::GetCapturedStdout();
    const Json first = entry(a->current_account, "1. fiók");
    ASSERT_EQ(a->current_account.size(), 36u);
    expect_in_line(*a, {first});

    // Adding: the zone is made, the record replaced, the account's changes downloaded.
    const Json second = entry(new_record_name(), "Második Kft.");
    const std::string tag = cloud.record("_defaultZone", "accounts")->change_tag;
    std::size_t before = cloud.calls().size();
    change(*a, second, -1);
    auto calls = calls_from(before);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].endpoint, "zones/modify");
    EXPECT_EQ(calls[0].request.body, "{\"operations\": {\"operationType\": \"create\", \"zone\": {\"zoneID\": {\"zoneName\": \"" +
                                         second["id"].string_value() + "\"}}}}");
    // The record is written over the version just read, never over another's write.
    EXPECT_EQ(calls[1].endpoint, "records/query");
    EXPECT_EQ(calls[2].endpoint, "records/modify");
    EXPECT_EQ(calls[2].request.body,
              "{\"operations\": {\"operationType\": \"update\", \"record\": {\"fields\": {\"data\": {\"value\": " +
                  Json(Json(Json::array{first, second}).dump()).dump() + "}, \"named\": {\"value\": " +
                  Json(Json(Json::object{{second["id"].string_value(), static_cast<double>(kNow)}}).dump()).dump() +
                  "}}, \"recordChangeTag\": \"" + tag +
                  "\", \"recordName\": \"accounts\", \"recordType\": \"Settings\"}}, \"zoneID\": {\"zoneName\": \"_defaultZone\"}}");
    EXPECT_EQ(calls[3].endpoint, "records/query");
    EXPECT_EQ(calls[4].endpoint, "changes/zone");
    expect_in_line(*a, {first, second});

    const Json third = entry(new_record_name(), "Harmadik Bt.");
    change(*a, third, -1);
    expect_in_line(*a, {first, second, third});

    // Renaming by index.
    const Json renamed = entry(second["id"].string_value(), "Átnevezett Kft.");
    change(*a, renamed, 1);
    expect_in_line(*a, {first, renamed, third});

    // Reordering: the page writes the new order itself, then uploads the list as it stands.
    const Json::array reordered{third, first, renamed};
    ASSERT_TRUE(a->save_record({{"recordName", "local"},
                                {"value", Json(Json::object{{"accounts", reordered}, {"db_ver", "221101"}}).dump()},
                                {"synced", -1}},
                               "settings"));
    change(*a, Json(), -100);
    expect_in_line(*a, reordered);

    // Removing one: the record tells it deleted first, then its zone goes; the record keeps the others.
    before = cloud.calls().size();
    change(*a, third, -2);
    calls = calls_from(before);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1].endpoint, "records/modify");
    EXPECT_EQ(calls[2].endpoint, "zones/modify");
    expect_in_line(*a, {first, renamed});
    EXPECT_EQ(deleted_in_cloud(), Json(Json::array{third["id"]}));
    EXPECT_FALSE(cloud.has_zone(third["id"].string_value()));
    EXPECT_EQ(a->current_account, first["id"].string_value());

    // Removing the open account: the accounts query hands over to the sample company.
    change(*a, first, -2);
    EXPECT_FALSE(cloud.has_zone(first["id"].string_value()));
    EXPECT_EQ(a->current_account, "DEMO");
    expect_in_line(*a, {renamed});

    // Removing the last account writes it deleted, deletes its zone and signs the user out. The record
    // stays, empty, telling every installation of the deletions.
    ASSERT_FALSE(a->load_web_auth_token().empty());
    before = cloud.calls().size();
    change(*a, renamed, -3);
    calls = calls_from(before);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].endpoint, "records/modify");
    EXPECT_EQ(calls[2].endpoint, "zones/modify");
    EXPECT_FALSE(cloud.has_zone(renamed["id"].string_value()));
    EXPECT_EQ(cloud_accounts(), Json(Json::array{}));
    std::set<std::string> gone;
    const Json deleted = deleted_in_cloud();
    for (const Json& id : deleted.array_items()) gone.insert(id.string_value());
    EXPECT_EQ(gone, (std::set<std::string>{third["id"].string_value(), first["id"].string_value(),
                                           renamed["id"].string_value()}));
    EXPECT_EQ(read_file(a->data_folder + "tvrat"), "");
    EXPECT_EQ(stored_setting(*a, "local")["accounts"], Json(Json::array{renamed}));  // the local list stays
}

TEST_F(AccountZones, FailedStepsEndTheChainAndStillComplete) {
    const std::string id = "5A1B2C3D-0000-4000-8000-000000000001";
    const Json open = entry(id, "Nyitott");
    cloud.create_zone(id);
    cloud.put_record("_defaultZone", "Settings", "accounts",
                     Json::object{{"data", Json::object{{"value", Json(Json::array{open}).dump()}}}});
    auto a = installation("a", id);
    a->fetch_cloud_settings([](Json) {});
    expect_in_line(*a, {open});

    // An index past the list changes nothing and sends nothing.
    std::size_t before = cloud.calls().size();
    change(*a, entry(id, "Más"), 1);
    change(*a, entry(id, "Más"), 32767);
    EXPECT_EQ(cloud.calls().size(), before);
    expect_in_line(*a, {open});

    // A zone creation refused, or answered for another zone: nothing more goes out, the list is as it
    // was, and the completion learns why.
    const Json added = entry("5A1B2C3D-0000-4000-8000-000000000002", "Új");
    cloud.reply("zones/modify", Json::object{{"serverErrorCode", "QUOTA_EXCEEDED"}, {"reason", "full"}});
    before = cloud.calls().size();
    EXPECT_EQ(change(*a, added, -1, false)["serverErrorCode"].string_value(), "QUOTA_EXCEEDED");
    EXPECT_EQ(calls_from(before).size(), 1u);
    EXPECT_EQ(stored_setting(*a, "local")["accounts"], Json(Json::array{open}));
    EXPECT_EQ(cloud_accounts(), Json(Json::array{open}));

    // A deletion is taken once the record tells it: a zone deletion answered for another zone leaves it
    // half done, told so, and the next reading of the record finishes it.
    cloud.create_zone(added["id"].string_value());
    cloud.reply("zones/modify",
                Json::object{{"zones", Json::array{Json::object{{"zoneID", Json::object{{"zoneName", "OTHER"}}}}}}});
    before = cloud.calls().size();
    EXPECT_TRUE(cloud_accounts::deletion_pending(change(*a, added, -3, false)));
    EXPECT_EQ(calls_from(before).size(), 3u);
    EXPECT_EQ(a->load_web_auth_token(), "");
    EXPECT_EQ(cloud_accounts(), Json(Json::array{open}));
    EXPECT_TRUE(cloud.has_zone(added["id"].string_value()));
    a->save_web_auth_token("a-session");
    a->fetch_cloud_settings([](Json) {});
    EXPECT_FALSE(cloud.has_zone(added["id"].string_value()));

    // Deleting a zone the cloud does not have: the record tells it deleted, the user is signed out.
    before = cloud.calls().size();
    change(*a, entry("NO-SUCH-ZONE", "x"), -3);
    EXPECT_EQ(calls_from(before).size(), 3u);
    EXPECT_EQ(a->load_web_auth_token(), "");
    EXPECT_FALSE(cloud_accounts().is_null());
    a->save_web_auth_token("a-session");

    // The cloud out of reach: a delete leaves the list as it was, deletes nothing, and nothing came back.
    cloud.fail("records/query", CloudStore::Fault::drop);
    EXPECT_EQ(change(*a, open, -2, false), Json(Json::object{}));
    EXPECT_EQ(stored_setting(*a, "local")["accounts"], Json(Json::array{open}));
    EXPECT_TRUE(cloud.has_zone(id));
    EXPECT_EQ(cloud_accounts(), Json(Json::array{open}));

    // A deletion goes by the id: an entry repeating a deleted id is deleted with it; an unknown id
    // removes nothing but its zone goes.
    const Json repeated = entry("5A1B2C3D-0000-4000-8000-000000000005", "Ismételt");
    const Json twin = entry(repeated["id"].string_value(), "Iker");
    ASSERT_TRUE(a->save_record({{"recordName", "local"},
                                {"value", Json(Json::object{{"accounts", Json::array{open, repeated, twin}}}).dump()},
                                {"synced", -1}},
                               "settings"));
    cloud.create_zone(repeated["id"].string_value());
    change(*a, repeated, -2);
    EXPECT_EQ(stored_setting(*a, "local")["accounts"], Json(Json::array{open}));
    EXPECT_EQ(cloud_accounts(), Json(Json::array{open}));
    EXPECT_FALSE(cloud.has_zone(repeated["id"].string_value()));
    cloud.create_zone("UNLISTED");
    change(*a, entry("UNLISTED", "?"), -2);
    EXPECT_FALSE(cloud.has_zone("UNLISTED"));
    EXPECT_EQ(stored_setting(*a, "local")["accounts"], Json(Json::array{open}));

    // An entry without an id names no zone.
    before = cloud.calls().size();
    change(*a, Json(), -1);
    EXPECT_EQ(cloud.calls().size(), before);
    EXPECT_EQ(stored_setting(*a, "local")["accounts"], Json(Json::array{open}));

    // The accounts record refused: a rename leaves the list as it was, with the record's error.
    cloud.refuse_record("accounts");
    EXPECT_EQ(change(*a, entry(id, "Új név"), 0, false)["serverErrorCode"].string_value(), "CONFLICT");
    EXPECT_EQ(stored_setting(*a, "local")["accounts"], Json(Json::array{open}));
}

// Computer A has run since before B added a company; each of A's changes (rename, add, reorder,
// remove) is made on the cloud's list as read, so that B's companies stay listed, and B, with one of
// them open, is not told at its start that it was deleted.
TEST_F(AccountZones, AStaleListKeepsTheCompaniesAddedElsewhere) {
    auto a = installation("a", "DEMO");
    testing::internal::CaptureStdout();
    a->fetch_cloud_settings([](Json) {});
    testing::internal::GetCapturedStdout();
    const std::string first = a->current_account;
    auto b = installation("b", first);
    b->fetch_cloud_settings([](Json) {});
    Json::array added_on_b;
    const auto add_on_b = [&](const std::string& name) {
        added_on_b.push_back(entry(new_record_name(), name));
        change(*b, added_on_b.back(), -1);
    };
    const auto expect_kept = [&](const std::string& step) {
        for (const Json& added : added_on_b)
            EXPECT_TRUE(cloud_accounts::lists(cloud_accounts().array_items(), added["id"].string_value())) << step;
    };

    add_on_b("Kedd Kft.");
    change(*a, entry(first, "Átnevezett"), 0);
    expect_kept("rename");

    add_on_b("Szerda Kft.");
    const Json own = entry(new_record_name(), "Saját Bt.");
    change(*a, own, -1);
    expect_kept("add");

    // The page writes the order it shows (without the company B has just added), then uploads it.
    add_on_b("Csütörtök Kft.");
    Json::array shown = stored_setting(*a, "accounts").array_items();
    std::reverse(shown.begin(), shown.end());
    Json::object local = stored_setting(*a, "local").object_items();
    local["accounts"] = shown;
    ASSERT_TRUE(a->save_record({{"recordName", "local"}, {"value", Json(local).dump()}, {"synced", -1}}, "settings"));
    change(*a, Json(), -100);
    Json::array reordered = shown;
    reordered.push_back(added_on_b.back());
    EXPECT_EQ(cloud_accounts(), Json(reordered));

    add_on_b("Péntek Kft.");
    change(*a, own, -2);
    expect_kept("remove");
    EXPECT_FALSE(cloud_accounts::lists(cloud_accounts().array_items(), own["id"].string_value()));
    EXPECT_EQ(deleted_in_cloud(), Json(Json::array{own["id"]}));

    b.reset();
    b = installation("b", added_on_b[0]["id"].string_value());
    b->fetch_cloud_settings([](Json) {});
    EXPECT_TRUE(b->take_sync_notices().empty());
    EXPECT_FALSE(stored_value(b->company_deleted_elsewhere(), "the company's deletion"));
}

// A removal is told done only when its zone is gone: one whose zone step failed is told still to be
// finished, and the next installation that reads the record, which tells it deleted, deletes the zone.
TEST_F(AccountZones, ARemovalLeftHalfDoneIsToldAndFinished) {
    const Json open = entry("5A1B2C3D-0000-4000-8000-000000000020", "Nyitott");
    const Json second = entry("5A1B2C3D-0000-4000-8000-000000000021", "Második");
    const Json last = entry("5A1B2C3D-0000-4000-8000-000000000022", "Utolsó");
    for (const Json& account : {open, second, last}) cloud.create_zone(account["id"].string_value());
    cloud.put_accounts(Json::array{open, second});
    auto a = installation("a", open["id"].string_value());
    a->fetch_cloud_settings([](Json) {});
    cloud.set_fault_policy([](const std::string& endpoint) -> std::optional<CloudStore::FaultChoice> {
        if (endpoint != "zones/modify") return std::nullopt;
        return CloudStore::FaultChoice{CloudStore::Fault::status_500, false};
    });

    // One of several: the list here loses it at once, the completion tells it not done.
    const Json told = change(*a, second, -2, false);
    EXPECT_EQ(told["deletionPending"].string_value(), second["id"].string_value());
    EXPECT_EQ(stored_setting(*a, "local")["accounts"], Json(Json::array{open}));
    EXPECT_EQ(deleted_in_cloud(), Json(Json::array{second["id"]}));
    EXPECT_TRUE(cloud.has_zone(second["id"].string_value()));

    // The last one, on a computer with the sample company open: signed out, told not done.
    cloud.put_accounts(Json::array{last}, Json::array{second["id"]});
    auto b = installation("b", "DEMO");
    b->fetch_cloud_settings([](Json) {});
    EXPECT_TRUE(cloud_accounts::deletion_pending(change(*b, last, -3, false)));
    EXPECT_EQ(b->load_web_auth_token(), "");
    EXPECT_TRUE(cloud.has_zone(last["id"].string_value()));
    cloud.set_fault_policy({});

    // The next reading, on another computer, finishes both.
    a->fetch_cloud_settings([](Json) {});
    EXPECT_FALSE(cloud.has_zone(second["id"].string_value()));
    EXPECT_FALSE(cloud.has_zone(last["id"].string_value()));
}

// A company deleted on another computer while this one still has it open: its zone is not made again
// (only an accounts record read whole tells, so an unreadable one concludes nothing), the user is told
// once, the data stays here, and no later pass of it, nor of the program started again, asks the cloud.
TEST_F(AccountZones, ACompanyDeletedOnAnotherComputerStaysDeleted) {
    const std::string id = "5A1B2C3D-0000-4000-8000-000000000003";
    const Json other = entry("5A1B2C3D-0000-4000-8000-000000000004", "Marad Bt.");
    cloud.create_zone(id);
    cloud.put_accounts(Json::array{entry(id, "Törölt Kft."), other});
    auto a = installation("a", id);
    const Json::object client{{"recordName", new_record_name()}, {"name", "Ügyfél Kft."}};
    ASSERT_TRUE(a->save_record(client, "clients"));
    a->sync_start([](Json) {});
    ASSERT_FALSE(cloud.row(id, client.at("recordName").string_value()).is_null());
    cloud.delete_account(id);

    cloud.fail("records/query", CloudStore::Fault::drop);
    cloud.reply_text("records/query", "{\"status\": \"ok\"}");
    for (int round = 0; round < 2; ++round) a->sync_start([](Json) {});
    EXPECT_FALSE(cloud.has_zone(id));
    EXPECT_TRUE(a->take_sync_notices().empty());

    const Core::SyncOutcome outcome = a->sync_start([](Json) {});
    EXPECT_EQ(outcome.refusal_code, "ZONE_NOT_FOUND");
    EXPECT_FALSE(cloud.has_zone(id));
    EXPECT_TRUE(a->take_sync_notices().account_deleted);
    EXPECT_TRUE(a->take_sync_notices().empty());
    ASSERT_TRUE(a->save_record({{"recordName", new_record_name()}, {"name", "Később Kft."}}, "clients"));
    std::size_t before = cloud.calls().size();
    a->sync_start([](Json) {});
    a.reset();
    auto again = installation("a", id);
    EXPECT_EQ(again->download_changes().result, Core::ChangeDownload::Result::refused);
    again->sync_start([](Json) {});
    EXPECT_EQ(cloud.calls().size(), before);
    EXPECT_FALSE(cloud.has_zone(id));
    EXPECT_EQ(stored_rows(*again, "SELECT * FROM clients").size(), 2u);
    EXPECT_EQ(cloud_accounts(), Json(Json::array{other}));
}

// A company deleted elsewhere while an installation that had it open was not running, or during its pass:
// the record tells it first, and that installation keeps the company open with its data, tells once, makes
// no company in its place and never its zone again, also when it was the last.
TEST_F(AccountZones, ACompanyDeletedElsewhereIsToldAtAStartAndNeverReplaced) {
    const Json kept = entry("5A1B2C3D-0000-4000-8000-000000000010", "Marad Kft.");
    const Json gone = entry("5A1B2C3D-0000-4000-8000-000000000011", "Törölt Kft.");
    for (const Json& account : {kept, gone}) cloud.create_zone(account["id"].string_value());
    cloud.put_accounts(Json::array{kept, gone});
    auto a = installation("a", kept["id"].string_value());
    a->fetch_cloud_settings([](Json) {});
    const auto start = [&](const std::string& name, const Json& account) {
        auto core = installation(name, account["id"].string_value());
        testing::internal::CaptureStdout();
        core->fetch_cloud_settings([](Json) {});
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("FIRST START"), std::string::npos);
        EXPECT_EQ(core->current_account, account["id"].string_value());
        return core;
    };
    const auto zones_made = [&](std::size_t from) {
        std::size_t made = 0;
        for (const CloudCall& call : calls_from(from))
            made += call.body["operations"]["operationType"].string_value() == "create" && call.endpoint == "zones/modify";
        return made;
    };
    auto b = start("b", gone);
    ASSERT_TRUE(b->save_record({{"recordName", new_record_name()}, {"name", "Ügyfél Kft."}}, "clients"));
    b->sync_start([](Json) {});
    b.reset();

    change(*a, gone, -2);
    EXPECT_FALSE(cloud.has_zone(gone["id"].string_value()));
    std::size_t before = cloud.calls().size();
    b = start("b", gone);
    EXPECT_TRUE(b->take_sync_notices().account_deleted);
    EXPECT_EQ(stored_rows(*b, "SELECT * FROM clients").size(), 1u);
    EXPECT_EQ(stored_setting(*b, "local")["accounts"], Json(Json::array{kept}));
    b->sync_start([](Json) {});
    b.reset();
    // A writer that never learnt of the deletion lists the company again: it stays deleted, and the
    // next write of the record tells the deletion again.
    cloud.put_accounts(Json::array{kept, gone});
    b = start("b", gone);
    EXPECT_TRUE(b->take_sync_notices().empty());
    EXPECT_EQ(stored_setting(*b, "local")["accounts"], Json(Json::array{kept}));
    change(*a, entry(kept["id"].string_value(), "Marad Kft. új néven"), 0);
    EXPECT_EQ(deleted_in_cloud(), Json(Json::array{gone["id"]}));
    EXPECT_FALSE(cloud.has_zone(gone["id"].string_value()));
    EXPECT_EQ(zones_made(before), 0u);
    EXPECT_EQ(cloud_accounts(), Json(Json::array{entry(kept["id"].string_value(), "Marad Kft. új néven")}));

    // The last company, deleted while an installation has it open: its next pass tells it, and its
    // next start makes no first company in its place. The record stays, empty, and tells it.
    auto c = start("c", kept);
    change(*a, kept, -3);
    before = cloud.calls().size();
    c->sync_start([](Json) {});
    EXPECT_TRUE(c->take_sync_notices().account_deleted);
    c.reset();
    c = start("c", kept);
    EXPECT_TRUE(c->take_sync_notices().empty());
    EXPECT_FALSE(cloud.has_zone(kept["id"].string_value()));
    EXPECT_EQ(zones_made(before), 0u);
    EXPECT_EQ(cloud_accounts(), Json(Json::array{}));

    // An earlier version's removal (zone, then record without it): a list that lacks it proves nothing.
    const Json raced = entry("5A1B2C3D-0000-4000-8000-000000000012", "Verseny Bt.");
    cloud.create_zone(raced["id"].string_value());
    cloud.put_accounts(Json::array{raced});
    auto d = start("d", raced);
    ASSERT_TRUE(d->save_record({{"recordName", "CLIENT-RACED"}, {"name", "Vevő Bt."}}, "clients"));
    d->sync_start([](Json) {});
    d->cloudkit_request("zones/modify", zone_operation_body("delete", raced["id"].string_value()), empty_completion());
    d->sync_start([](Json) {});
    EXPECT_TRUE(!cloud.has_zone(raced["id"].string_value()) && d->take_sync_notices().empty());
    cloud.put_accounts(Json::array{});
    set_clock([] { return kNow + 3600; });
    d->sync_start([](Json) {});
    EXPECT_FALSE(d->take_sync_notices().account_deleted);
    EXPECT_FALSE(cloud.row(raced["id"].string_value(), "CLIENT-RACED").is_null());
    EXPECT_EQ(cloud_accounts(), Json(Json::array{raced}));
    cloud.delete_account(raced["id"].string_value());  // as this version deletes: told, never made again
    before = cloud.calls().size();
    for (int round = 0; round < 2; ++round) d->sync_start([](Json) {});
    EXPECT_TRUE(d->take_sync_notices().account_deleted);
    EXPECT_FALSE(cloud.has_zone(raced["id"].string_value()));
    EXPECT_EQ(zones_made(before), 0u);
    EXPECT_EQ(stored_rows(*d, "SELECT * FROM clients").size(), 1u);
}

// ----------------------------------------- Logo asset -----------------------------------------

using LogoAsset = CloudTest;

const std::string kAccount = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// Runs one upload; its completion must run exactly once.
Json upload(Core& core, const std::string& source) {
    int calls = 0;
    Json received = "not called";
    core.upload_logo_asset(source, core.current_account + "logo", [&](Json result) {
        ++calls;
        received = result;
    });
    EXPECT_EQ(calls, 1);
    return received;
}

TEST_F(LogoAsset, ArrivesByteForByteAndReachesTheOtherInstallation) {
    cloud.create_zone(kAccount);
    auto a = installation("a", kAccount);
    std::string picture("\x89PNG\r\n\x1a\n", 8);
    picture += std::string("\0\xff\x01 logo", 8);
    for (int i = 0; i < 3000; ++i) picture += static_cast<char>(i * 7);
    const std::string source = dir.write("pictures/céges logó.png", picture);

    const Json reply = upload(*a, source);
    EXPECT_EQ(reply["records"][0]["recordName"].string_value(), kAccount + "logo");

    auto calls = cloud.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].endpoint, "assets/upload");
    EXPECT_EQ(calls[0].request.body, "{\"tokens\": {\"fieldName\": \"data\", \"recordType\": \"Assets\"}, \"zoneID\": "
                                     "{\"zoneName\": \"" + kAccount + "\"}}");
    auto uploads = cloud.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].request.method, "POST");
    EXPECT_EQ(uploads[0].request.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_EQ(uploads[0].part_count, 1u);
    EXPECT_EQ(uploads[0].part_name, "upload_file");
    EXPECT_EQ(uploads[0].filename, "céges logó.png");
    EXPECT_EQ(uploads[0].content, picture);
    EXPECT_EQ(cloud.asset(uploads[0].receipt), picture);

    // The record carries the upload's receipt.
    EXPECT_EQ(calls[1].endpoint, "records/modify");
    const Json operation = calls[1].body["operations"];
    EXPECT_EQ(operation["operationType"].string_value(), "forceReplace");
    EXPECT_EQ(operation["record"]["recordType"].string_value(), "Assets");
    EXPECT_EQ(operation["record"]["recordName"].string_value(), kAccount + "logo");
    const Json value = operation["record"]["fields"]["data"]["value"];
    EXPECT_EQ(value["receipt"].string_value(), uploads[0].receipt);
    EXPECT_EQ(value["size"], Json(static_cast<double>(picture.size())));
    EXPECT_FALSE(value["fileChecksum"].string_value().empty());
    EXPECT_EQ(calls[1].body["zoneID"]["zoneName"].string_value(), kAccount);
    EXPECT_EQ(read_file(a->data_folder + kAccount + "logo"), picture);

    // Another installation of the account gets the same file with its next pass.
    auto b = installation("b", kAccount);
    b->sync_start([](Json) {});
    EXPECT_EQ(read_file(b->data_folder + kAccount + "logo"), picture);
}

TEST_F(LogoAsset, FailuresKeepTheOldLogoAndReportIt) {
    cloud.create_zone(kAccount);
    auto a = installation("a", kAccount);
    const std::string logo = a->data_folder + kAccount + "logo";
    dir.write("a/" + kAccount + "logo", "OLD");
    const std::string source = dir.write("new.png", "NEW-PICTURE");

    // The file transfer refused: no record pointing at nothing, the old logo stays.
    cloud.refuse_uploads(1);
    Json reply = upload(*a, source);
    EXPECT_EQ(reply["serverErrorCode"].string_value(), "UPLOAD_FAILED");
    EXPECT_EQ(cloud.uploads().size(), 1u);
    EXPECT_EQ(cloud.calls().size(), 1u);
    EXPECT_FALSE(cloud.record(kAccount, kAccount + "logo"));
    EXPECT_EQ(read_file(logo), "OLD");

    // An upload address that is not http(s) to a server is not followed.
    cloud.reply("assets/upload", Json::object{{"tokens", Json::array{Json::object{{"url", "file://" + source}}}}});
    reply = upload(*a, source);
    EXPECT_EQ(reply["serverErrorCode"].string_value(), "UPLOAD_FAILED");
    EXPECT_EQ(cloud.uploads().size(), 1u);
    EXPECT_EQ(cloud.calls().size(), 2u);
    EXPECT_EQ(read_file(logo), "OLD");

    // A picture that cannot be read.
    reply = upload(*a, dir.path() + "missing.png");
    EXPECT_EQ(reply["serverErrorCode"].string_value(), "UPLOAD_FAILED");
    EXPECT_EQ(read_file(logo), "OLD");

    // Not signed in: the token request's reply, and nothing else.
    cloud.require_web_auth_token("someone-else");
    const std::size_t before = cloud.calls().size();
    reply = upload(*a, source);
    EXPECT_EQ(reply["serverErrorCode"].string_value(), "AUTHENTICATION_REQUIRED");
    EXPECT_EQ(cloud.calls().size(), before + 1);
    EXPECT_EQ(read_file(logo), "OLD");
}

TEST_F(LogoAsset, TheSampleCompanyOnlyCopiesLocally) {
    auto demo = installation("demo", "DEMO");
    const std::string logo = demo->data_folder + "DEMOlogo";
    const std::string source = dir.write("demo.png", std::string("P\0N\nG", 5));
    EXPECT_TRUE(upload(*demo, source).is_null());
    EXPECT_EQ(read_file(logo), std::string("P\0N\nG", 5));
    EXPECT_TRUE(upload(*demo, dir.path() + "missing.png").is_null());
    EXPECT_EQ(read_file(logo), std::string("P\0N\nG", 5));  // an unreadable picture leaves the logo
    EXPECT_EQ(cloud.request_count(), 0u);
}

}  // namespace
