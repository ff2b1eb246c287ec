// Cloud sync faults in the middle of a pass: no local change lost, broken downloads keeping the token
// (and a pass over a file another program holds asking for nothing), a broken page, a page repeating
// the token, a refused token, an unreadable record and a page that cannot be written.
#include "tests/sync_test/fixture.h"

namespace {

TEST_F(Sync, FaultsInTheMiddleOfAPassLoseNoLocalChange) {
    const std::vector<CloudStore::Fault> faults = {CloudStore::Fault::close_connection, CloudStore::Fault::status_500,
                                                   CloudStore::Fault::invalid_json};
    int index = 0;
    for (CloudStore::Fault fault : faults) {
        for (bool after_apply : {false, true}) {
            SCOPED_TRACE("fault " + std::to_string(static_cast<int>(fault)) + (after_apply ? " after apply" : ""));
            const std::string account = "ACCOUNT-" + std::to_string(index);
            cloud.create_zone(account);
            auto a = installation("a" + std::to_string(index++), account);
            add_client(*a, "Nagy Kft.");
            ASSERT_FALSE(a->save_document({line(*a, "Munka", 2, 5000)}, false, {{"type", "ESTIMATE"}}).empty());
            const std::set<std::string> waiting = pending(*a);

            cloud.fail("records/modify", fault, 0, after_apply);
            const std::size_t before = cloud.calls().size();
            sync_pass(*a);
            // The closing download still ran. Nothing was confirmed; rows the cloud did take come back
            // with it as they are here, which settles them.
            auto calls = cloud.calls();
            ASSERT_GE(calls.size(), before + 3);
            EXPECT_EQ(calls[before + 1].endpoint, "records/modify");
            EXPECT_EQ(calls.back().endpoint, "changes/zone");
            EXPECT_EQ(pending(*a), after_apply ? std::set<std::string>{} : waiting);

            // Otherwise the next pass sends them all again.
            const std::size_t again = cloud.calls().size();
            EXPECT_EQ(sync_pass(*a).is_null(), after_apply);
            auto modify = calls_to(cloud, "records/modify", again);
            ASSERT_EQ(modify.size(), after_apply ? 0u : 1u);
            // The rows, and the identity record of a zone that had none.
            if (!after_apply) {
                EXPECT_EQ(modify[0].body["operations"].array_items().size(), waiting.size() + 1);
            }
            EXPECT_TRUE(pending(*a).empty());
            EXPECT_EQ(cloud.records(account).size(), waiting.size() + 1);
            EXPECT_EQ(stored_setting(*a, "local")["syncToken"].string_value(), cloud.token(account));
        }
    }
}

TEST_F(Sync, BrokenDownloadsKeepTheTokenAndTheUploadStillRuns) {
    for (int i = 0; i < 250; ++i)
        cloud.put_row(kAccount, "Items", "ITEM-" + std::to_string(i), Json::object{{"name", "Cikk " + std::to_string(i)}});
    auto b = installation("b");
    add_client(*b, "Helyi Kft.");

    // The second page breaks off: the first page stays applied with the token that follows it.
    cloud.fail("changes/zone", CloudStore::Fault::close_connection, 1);
    cloud.fail("changes/zone", CloudStore::Fault::status_500, 0);  // the closing download too
    sync_pass(*b);
    EXPECT_EQ(count(*b, "SELECT * FROM items"), 200u);
    EXPECT_EQ(stored_setting(*b, "local")["syncToken"].string_value(), kAccount + ":200+250");
    EXPECT_TRUE(pending(*b).empty());  // the upload went ahead
    EXPECT_EQ(calls_to(cloud, "records/modify").size(), 1u);

    // The next pass downloads again from the old token and finishes.
    sync_pass(*b);
    EXPECT_EQ(count(*b, "SELECT * FROM items"), 250u);
    EXPECT_EQ(stored_setting(*b, "local")["syncToken"].string_value(), cloud.token(kAccount));

    // Replies that are no change pages keep the token and store nothing: an error, an object without
    // zones, a page that claims more but brings neither records nor a new token (which would otherwise
    // loop), a page whose records are text or an object, and a page of another zone.
    const std::string kept = stored_setting(*b, "local")["syncToken"].string_value();
    auto page = [](const std::string& zone, const std::string& token, bool more, Json records) {
        return Json(Json::object{{"zones", Json::array{Json::object{{"zoneID", Json::object{{"zoneName", zone}}},
                                                                    {"syncToken", token},
                                                                    {"moreComing", more},
                                                                    {"records", std::move(records)}}}}});
    };
    const Json foreign = Json::object{{"recordName", "FOREIGN-1"},
                                      {"recordType", "Items"},
                                      {"recordChangeTag", "f1"},
                                      {"fields", Json::object{{"data", Json::object{{"value", "{\"name\": \"Idegen\"}"}}}}}};
    for (const Json& reply : {Json(Json::object{{"serverErrorCode", "ZONE_BUSY"}, {"reason", "busy"}}),
                              Json(Json::object{{"status", "ok"}}), page(kAccount, kept, true, Json::array{}),
                              page(kAccount, "T-text", false, Json(foreign.dump())),
                              page(kAccount, "T-object", false, Json::object{{"0", foreign}}),
                              page("ANOTHER-ACCOUNT", "T-other", false, Json::array{foreign})}) {
        cloud.reply("changes/zone", reply);
        const std::size_t before = cloud.calls().size();
        int calls = 0;
        Json received;
        b->fetch_zone_changes(Json::object{{"zoneID", Json::object{{"zoneName", kAccount}}}, {"syncToken", kept}},
                              [&](Json r) {
                                  ++calls;
                                  received = r;
                              });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(received, reply);
        EXPECT_EQ(cloud.calls().size(), before + 1);
        EXPECT_EQ(stored_setting(*b, "local")["syncToken"].string_value(), kept) << reply.dump();
        EXPECT_TRUE(row_of(*b, "items", "FOREIGN-1").is_null()) << reply.dump();
    }

    // Another program holds the file: the pass cannot read its state, so it asks the cloud for nothing
    // (an empty state would list the zone from its start), writes nothing and says why. Free again,
    // the next pass goes on from its token.
    add_client(*b, "Zárolt Kft.");
    const std::set<std::string> waiting = pending(*b);
    const std::string token = stored_setting(*b, "local")["syncToken"].string_value();
    {
        HeldStore held(store::file_path(*b));
        const std::size_t before = cloud.calls().size();
        int completions = 0;
        const Core::SyncOutcome outcome = b->sync_start([&completions](Json) { ++completions; });
        EXPECT_EQ(outcome.changes, Core::ChangeDownload::Result::unread);
        EXPECT_EQ(outcome.store_refusal, StoreFailure::locked);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(cloud.calls().size(), before);
        EXPECT_EQ(b->download_changes().result, Core::ChangeDownload::Result::unread);
        EXPECT_EQ(cloud.calls().size(), before);
    }
    EXPECT_EQ(pending(*b), waiting);
    EXPECT_EQ(stored_setting(*b, "local")["syncToken"].string_value(), token);
    const std::size_t freed = cloud.calls().size();
    sync_pass(*b);
    const std::vector<CloudCall> downloads = calls_to(cloud, "changes/zone", freed);
    ASSERT_FALSE(downloads.empty());
    EXPECT_EQ(downloads.front().body["zones"]["syncToken"].string_value(), token);
    EXPECT_TRUE(pending(*b).empty());
}

TEST_F(Sync, ARecordDownloadedBeforeABrokenPageIsNotDownloadedOverALaterEdit) {
    for (int i = 0; i < 250; ++i)
        cloud.put_row(kAccount, "Clients", "CLIENT-" + std::to_string(1000 + i),
                      Json::object{{"name", "Ügyfél " + std::to_string(i)}, {"currency_code", "HUF"}, {"city", "Pécs"}});
    auto b = installation("b");
    cloud.fail("changes/zone", CloudStore::Fault::status_500, 1);
    cloud.fail("changes/zone", CloudStore::Fault::status_500, 0);  // the closing download too
    sync_pass(*b);
    ASSERT_EQ(count(*b, "SELECT * FROM clients"), 200u);

    // The first page's clients are edited before the download is finished. The uploads land without a
    // reply and the download fails again; another installation then changes one of them: the listing's
    // later pages bring that change, which stands over the edit sent before it.
    set_city(*b, "CLIENT-1000", "Szeged");
    set_city(*b, "CLIENT-1001", "Kecskemét");
    cloud.fail("changes/zone", CloudStore::Fault::status_500);
    cloud.fail("records/modify", CloudStore::Fault::drop, 0, true);
    cloud.fail("changes/zone", CloudStore::Fault::status_500);
    sync_pass(*b);
    auto a = installation("a");
    sync_pass(*a);
    set_city(*a, "CLIENT-1001", "Debrecen");
    sync_pass(*a);
    sync_pass(*b);
    sync_pass(*a);
    EXPECT_EQ(count(*b, "SELECT * FROM clients"), 250u);
    EXPECT_EQ(row_of(*b, "clients", "CLIENT-1000")["city"].string_value(), "Szeged");
    EXPECT_EQ(cloud.row(kAccount, "CLIENT-1000")["city"].string_value(), "Szeged");
    for (Core* core : {a.get(), b.get()}) EXPECT_EQ(row_of(*core, "clients", "CLIENT-1001")["city"].string_value(), "Debrecen");
    EXPECT_EQ(cloud.row(kAccount, "CLIENT-1001")["city"].string_value(), "Debrecen");
    EXPECT_EQ(stored_setting(*b, "local")["syncToken"].string_value(), cloud.token(kAccount));
}

TEST_F(Sync, APageThatRepeatsTheTokenSentEndsTheDownloadAsFailed) {
    cloud.put_row(kAccount, "Items", "ITEM-1", Json::object{{"name", "Cikk"}});
    auto b = installation("b");
    sync_pass(*b);
    const std::string kept = stored_setting(*b, "local")["syncToken"].string_value();
    ASSERT_FALSE(kept.empty());

    // A full page that claims more and names the same token again, answered again and again.
    Json::array records;
    for (int i = 0; i < 200; ++i)
        records.push_back(Json::object{{"recordName", "LOOP-" + std::to_string(i)},
                                       {"recordType", "Items"},
                                       {"recordChangeTag", "x"},
                                       {"fields", Json::object{{"data", Json::object{{"value", "{\"name\": \"Hurok\"}"}}}}}});
    const Json endless(Json::object{{"zones", Json::array{Json::object{{"zoneID", Json::object{{"zoneName", kAccount}}},
                                                                       {"syncToken", kept},
                                                                       {"moreComing", true},
                                                                       {"records", records}}}}});
    for (int i = 0; i < 30; ++i) cloud.reply("changes/zone", endless);
    const std::size_t before = cloud.calls().size();
    EXPECT_TRUE(sync_pass(*b).is_null());  // nothing to upload
    EXPECT_EQ(calls_to(cloud, "changes/zone", before).size(), 1u);
    EXPECT_EQ(stored_setting(*b, "local")["syncToken"].string_value(), kept);
    EXPECT_EQ(count(*b, "SELECT * FROM items WHERE recordName LIKE 'LOOP-%'"), 0u);
}

// A token the cloud no longer knows (expired, as after a data folder restored from an old backup) is
// dropped: the zone comes again from its start, merged with what is pending here, and the documents go
// up again on both installations.
TEST_F(Sync, ARefusedTokenIsDroppedAndTheZoneDownloadedFromItsStart) {
    auto a = installation("a");
    auto b = installation("b");
    auto make = [&](Core& core, const std::string& text) {
        return core.save_document({line(core, text, 1, 100)}, false, {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
    };
    const std::string client = add_client(*a, "Lejárt Kft.");
    const std::string first = make(*a, "A terve");
    sync_pass(*a);
    sync_pass(*b);

    cloud.forget_tokens(kAccount);
    set_clock([] { return kNow + 60; });
    set_city(*b, client, "Győr");
    const std::string second = make(*b, "B terve");
    ASSERT_TRUE(store::run(*a, "UPDATE documents SET paid = 1, synced = 0 WHERE recordName = ?", {first}));
    for (Core* core : {b.get(), a.get(), b.get()}) {
        const std::size_t before = cloud.calls().size();
        sync_pass(*core);
        EXPECT_EQ(stored_setting(*core, "local")["syncToken"].string_value(), cloud.token(kAccount));
        EXPECT_TRUE(pending(*core).empty());
        EXPECT_GE(calls_to(cloud, "changes/zone", before).size(), 1u);
    }
    EXPECT_EQ(cloud.row(kAccount, client)["city"].string_value(), "Győr");
    EXPECT_EQ(cloud.row(kAccount, first)["paid"].number_value(), 1);
    EXPECT_FALSE(cloud.row(kAccount, second).is_null());
    for (const std::string sql : {"SELECT * FROM clients", "SELECT * FROM documents ORDER BY recordName",
                                  "SELECT * FROM document_lines ORDER BY id"})
        EXPECT_EQ(dump(*a, sql), dump(*b, sql)) << sql;
    EXPECT_EQ(count(*a, "SELECT * FROM documents"), 2u);
    EXPECT_EQ(count(*a, "SELECT * FROM document_lines"), 2u);

    // A download from the start cut short after its first batch goes on keeping the row pending here,
    // which the cloud holds as it was when this installation last had it.
    for (int i = 0; i < 2000; ++i)
        cloud.put_row(kAccount, "Items", "ITEM-" + std::to_string(i), Json::object{{"name", "Cikk"}});
    cloud.put_row(kAccount, "Clients", client, cloud.row(kAccount, client));
    sync_pass(*b);
    set_city(*b, client, "Pécs");
    cloud.forget_tokens(kAccount);
    cloud.fail("changes/zone", CloudStore::Fault::status_500, 11);  // the page after the first batch
    cloud.fail("records/modify", CloudStore::Fault::drop);
    sync_pass(*b);
    EXPECT_EQ(row_of(*b, "clients", client)["city"].string_value(), "Pécs");
    sync_pass(*b);
    EXPECT_EQ(cloud.row(kAccount, client)["city"].string_value(), "Pécs");

    // Deletions made in the gap of a refused token: the listing from the zone's start shows no deletion,
    // but the rows it did not bring are gone here too, the user told; a row changed here and not yet
    // uploaded goes up as new. An edit elsewhere brings nothing back.
    sync_pass(*a);
    sync_pass(*b);
    set_clock([] { return kNow + 120; });
    const std::string third = make(*b, "B második terve");
    sync_pass(*b);
    sync_pass(*a);
    delete_row(*a, "documents", second);
    delete_row(*a, "documents", third);
    delete_row(*a, "clients", client);
    sync_pass(*a);
    cloud.forget_tokens(kAccount);
    set_city(*b, client, "Sopron");
    b->take_sync_notices();
    sync_pass(*b);
    EXPECT_EQ(b->take_sync_notices().removed, 2);
    EXPECT_EQ(b->take_sync_notices().removed, 0);
    set_clock([] { return kNow + 180; });
    ASSERT_TRUE(store::run(*a, "UPDATE documents SET paid = 0, synced = 0 WHERE recordName = ?", {first}));
    sync_pass(*a);
    sync_pass(*b);
    for (Core* core : {a.get(), b.get()}) {
        EXPECT_EQ(count(*core, "SELECT * FROM documents"), 1u);
        EXPECT_EQ(row_of(*core, "clients", client)["city"].string_value(), "Sopron");
        EXPECT_TRUE(pending(*core).empty());
    }
    EXPECT_TRUE(cloud.row(kAccount, second).is_null());
    EXPECT_TRUE(cloud.row(kAccount, third).is_null());

    // Invoicing asks for the changes alike.
    cloud.forget_tokens(kAccount);
    EXPECT_EQ(a->download_changes().result, Core::ChangeDownload::Result::whole);
    // A zone the cloud says it does not hold, of an account still listed, is made and listed from its
    // start once it is still missing and listed a while after it was first found so (its deletion may
    // be written next); the zone here stood all along, its identity the one known: nothing is told.
    cloud.put_accounts(Json::array{Json::object{{"id", kAccount}, {"name", "Fő cég"}}});
    const std::size_t before = cloud.calls().size();
    cloud.reply("changes/zone", Json::object{{"serverErrorCode", "ZONE_NOT_FOUND"}, {"reason", "no zone"}});
    EXPECT_EQ(a->download_changes().result, Core::ChangeDownload::Result::refused);
    EXPECT_EQ(calls_to(cloud, "zones/modify", before).size(), 0u);
    set_clock([] { return kNow + 400; });
    cloud.reply("changes/zone", Json::object{{"serverErrorCode", "ZONE_NOT_FOUND"}, {"reason", "no zone"}});
    EXPECT_EQ(a->download_changes().result, Core::ChangeDownload::Result::whole);
    EXPECT_EQ(calls_to(cloud, "zones/modify", before).size(), 1u);
    EXPECT_FALSE(a->take_sync_notices().zone_made_anew);
}

// A record the program cannot read (nested deeper than the JSON reader goes, data that is no row) is
// set aside and the download goes on past it; a page this computer cannot write is asked for again,
// and until it is written no document or deletion goes up.
TEST_F(Sync, AnUnreadableRecordIsSetAsideAndAnUnwrittenPageIsAskedForAgain) {
    Json deep("mély");
    for (int i = 0; i < 260; ++i) deep = Json::object{{"v", deep}};
    cloud.put_row(kAccount, "Items", "ITEM-1", Json::object{{"name", "Első"}});
    cloud.put_record(kAccount, "Notes", "NOTE-1",
                     Json::object{{"data", Json::object{{"value", "{}"}}}, {"extra", Json::object{{"value", deep}}}});
    cloud.put_record(kAccount, "Items", "ITEM-BAD", Json::object{{"data", Json::object{{"value", "[1, 2]"}}}});
    cloud.put_row(kAccount, "Items", "ITEM-2", Json::object{{"name", "Második"}});
    auto b = installation("b");
    const std::string estimate =
        b->save_document({line(*b, "Terv", 1, 100)}, false, {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
    sync_pass(*b);
    EXPECT_EQ(dump(*b, "SELECT recordName FROM items ORDER BY recordName"),
              Json(Json::array{Json::object{{"recordName", "ITEM-1"}}, Json::object{{"recordName", "ITEM-2"}}}).dump());
    EXPECT_EQ(stored_setting(*b, "local")["syncToken"].string_value(), cloud.token(kAccount));
    EXPECT_FALSE(cloud.row(kAccount, estimate).is_null());
    EXPECT_EQ(b->take_set_aside_records(),
              Json(Json::array{Json::object{{"recordName", "NOTE-1"}, {"recordType", "Notes"}},
                               Json::object{{"recordName", "ITEM-BAD"}, {"recordType", "Items"}}}));
    EXPECT_EQ(b->take_set_aside_records(), Json(Json::array{}));

    // A member too deep outside any record costs nothing but itself: the record after it is applied.
    const Json sound = Json::object{{"recordName", "ITEM-AFTER-DEEP"},
                                    {"recordType", "Items"},
                                    {"recordChangeTag", "d1"},
                                    {"fields", Json::object{{"data", Json::object{{"value", "{\"name\": \"Ép\"}"}}}}}};
    cloud.reply_text("changes/zone",
                     Json(Json::object{{"zones", Json::array{Json::object{{"deep", deep},
                                                                          {"moreComing", false},
                                                                          {"records", Json::array{sound}},
                                                                          {"syncToken", cloud.token(kAccount)},
                                                                          {"zoneID", Json::object{{"zoneName", kAccount}}}}}}})
                         .dump());
    EXPECT_EQ(b->download_changes().result, Core::ChangeDownload::Result::whole);
    EXPECT_EQ(row_of(*b, "items", "ITEM-AFTER-DEEP")["name"].string_value(), "Ép");
    EXPECT_EQ(b->take_set_aside_records(), Json(Json::array{}));

    // Another program's trigger refuses every new item, as a locked database or a full disk would.
    cloud.put_row(kAccount, "Items", "ITEM-3", Json::object{{"name", "Harmadik"}});
    const std::string client = add_client(*b, "Zárolt Kft.");
    const std::string later =
        b->save_document({line(*b, "Másik terv", 1, 100)}, false, {{"type", "ESTIMATE"}, {"issue_date", "2026-03-02"}});
    delete_row(*b, "documents", estimate);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir.path() + "b/" + kAccount + ".tvr").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    auto exec = [other](const char* sql) { EXPECT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK); };
    exec("CREATE TRIGGER refuse_items BEFORE INSERT ON items BEGIN SELECT RAISE(ABORT, 'full'); END");
    const std::size_t before = cloud.calls().size();
    EXPECT_EQ(b->sync_start(empty_completion()).changes, Core::ChangeDownload::Result::not_applied);
    const auto modify = calls_to(cloud, "records/modify", before);
    ASSERT_EQ(modify.size(), 1u);
    EXPECT_EQ(modify[0].body["operations"].array_items().size(), 1u);
    EXPECT_EQ(modify[0].body["operations"][0]["record"]["recordName"].string_value(), client);
    EXPECT_EQ(b->download_changes().result, Core::ChangeDownload::Result::not_applied);
    EXPECT_TRUE(row_of(*b, "items", "ITEM-3").is_null());

    exec("DROP TRIGGER refuse_items");
    sqlite3_close(other);
    sync_pass(*b);
    EXPECT_FALSE(row_of(*b, "items", "ITEM-3").is_null());
    EXPECT_FALSE(cloud.row(kAccount, later).is_null());
    EXPECT_TRUE(cloud.record(kAccount, estimate)->deleted);
    EXPECT_TRUE(pending(*b).empty());
}

}  // namespace
