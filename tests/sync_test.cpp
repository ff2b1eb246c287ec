// Cloud sync between installations through a loopback cloud database: rows, edits and deletions
// exchanged, the upload in one pass and its confirmation, the change download in pages, one pass at a
// time, the cloud's create and delete answers and the sample company left out. Faults in the middle
// of a pass are in sync_test/faults.cpp, repairs and the rules of a downloaded record in
// sync_test/repairs.cpp, conflicts in sync_test/conflicts.cpp, later edits and deletions in
// sync_test/overtaking.cpp, zones made anew in sync_test/zones.cpp, the accounts record in
// sync_test/accounts.cpp.
#include "tests/sync_test/fixture.h"

namespace {

TEST_F(Sync, TwoInstallationsExchangeRowsEditsAndDeletions) {
    auto a = installation("a");
    auto b = installation("b");

    const std::string client = add_client(*a, "Kovács és Társa Kft.");
    const std::string item = new_record_name();
    ASSERT_TRUE(a->save_record({{"recordName", item},
                                {"name", "Csavar M8"},
                                {"type", "INVENTORY_TRACKING"},
                                {"selling_price", 127.5},
                                {"price_type", "GROSS"},
                                {"tax_id", stored_setting(*a, "taxes")[0]["id"]},
                                {"unit_id", stored_setting(*a, "units")[0]["id"]}},
                               "items"));
    Json::object sold = line(*a, "Csavar M8", 3, 127.5).object_items();
    sold["recordName"] = item;
    sold["item_type"] = "INVENTORY_TRACKING";
    const std::string invoice = a->save_document(
        {sold, line(*a, "Szállítás", 1, 1000)}, false,
        {{"type", "INVOICE"}, {"number", 1}, {"number_formatted", "SZLA/2026-0001"}, {"issue_date", "2026-03-01"},
         {"due_date", "2026-03-09"}, {"clientRecordName", client}, {"client_name", "Kovács és Társa Kft."},
         {"currency_code", "HUF"}, {"exchange_rate", 1}});
    ASSERT_FALSE(invoice.empty());
    ASSERT_EQ(count(*a, "SELECT * FROM inventory"), 1u);
    const std::set<std::string> waiting = pending(*a);
    ASSERT_TRUE(waiting.count("documents/" + invoice) && waiting.count("clients/" + client) &&
                waiting.count("items/" + item));

    // A's pass uploads everything and ends with the closing download's reply.
    Json result = sync_pass(*a);
    EXPECT_TRUE(result["zones"].is_array());
    EXPECT_TRUE(pending(*a).empty());
    auto modify = calls_to(cloud, "records/modify");
    ASSERT_EQ(modify.size(), 1u);
    // The rows, and the identity record of a zone that had none.
    EXPECT_EQ(modify[0].body["operations"].array_items().size(), waiting.size() + 1);
    EXPECT_EQ(modify[0].body["zoneID"], Json(Json::object{{"zoneName", kAccount}}));
    const Json uploaded = cloud.row(kAccount, invoice);
    EXPECT_EQ(uploaded["lines"].array_items().size(), 2u);
    EXPECT_TRUE(uploaded["recordName"].is_null() && uploaded["synced"].is_null() && uploaded["search"].is_null());
    EXPECT_EQ(uploaded["lines"][0]["id"].string_value(), invoice + "-001");
    EXPECT_TRUE(uploaded["lines"][0]["search"].is_null());
    EXPECT_FALSE(cloud.record(kAccount, "local").has_value());

    // B brings it all down and has nothing of its own to send.
    EXPECT_TRUE(sync_pass(*b).is_null());
    for (const std::string sql :
         {"SELECT * FROM clients ORDER BY recordName", "SELECT * FROM items ORDER BY recordName",
          "SELECT * FROM documents ORDER BY recordName", "SELECT * FROM document_lines ORDER BY id",
          "SELECT * FROM inventory ORDER BY recordName",
          "SELECT * FROM settings WHERE recordName <> 'local' ORDER BY recordName"})
        EXPECT_EQ(dump(*a, sql), dump(*b, sql)) << sql;
    EXPECT_EQ(count(*b, "SELECT * FROM document_lines"), 2u);
    for (Core* core : {a.get(), b.get()}) {
        EXPECT_EQ(stored_setting(*core, "local")["syncToken"].string_value(), cloud.token(kAccount));
        EXPECT_EQ(stored_setting(*core, "local")["db_ver"].string_value(), "221101");
    }
    std::set<std::string> sessions;
    for (const CloudCall& call : cloud.calls()) sessions.insert(call.web_auth_token);
    EXPECT_EQ(sessions, (std::set<std::string>{"a-session", "b-session"}));

    // An edit on B and a deletion on B travel to A; the deletion goes up as a tombstone.
    set_clock([] { return kNow + 60; });
    Json::object renamed = row_of(*b, "items", item).object_items();
    renamed["name"] = "Csavar M10";
    renamed.erase("synced");
    ASSERT_TRUE(b->save_record(renamed, "items"));
    ASSERT_TRUE(store::run(*b, "DELETE FROM clients WHERE recordName = ?", {client}));
    ASSERT_TRUE(store::run(*b, "INSERT INTO deleted(recordName) VALUES (?)", {client}));
    const std::size_t before = cloud.calls().size();
    EXPECT_FALSE(sync_pass(*b).is_null());
    modify = calls_to(cloud, "records/modify", before);
    ASSERT_EQ(modify.size(), 1u);
    EXPECT_EQ(modify[0].body["operations"].dump(),
              Json(Json::array{Json::object{{"operationType", "forceReplace"},
                                            {"record", Json::object{{"fields", Json::object{{"data", Json::object{{"value", cloud.record(kAccount, item)->fields["data"]["value"]}}}}},
                                                                    {"recordName", item},
                                                                    {"recordType", "Items"}}}},
                               Json::object{{"operationType", "forceDelete"},
                                            {"record", Json::object{{"recordName", client}}}},
                               // The record of the deletion, which a listing from the zone's start carries.
                               Json::object{{"operationType", "forceReplace"},
                                            {"record", Json::object{{"fields", Json::object{{"data", Json::object{{"value", Json(Json::object{{"recordChangeTag", ""}, {"recordName", client}}).dump()}}}}},
                                                                    {"recordName", "deleted." + client},
                                                                    {"recordType", "Deletion"}}}}})
                  .dump());
    EXPECT_TRUE(cloud.record(kAccount, client)->deleted);
    EXPECT_EQ(count(*b, "SELECT * FROM deleted"), 0u);

    sync_pass(*a);
    EXPECT_TRUE(row_of(*a, "clients", client).is_null());
    EXPECT_EQ(row_of(*a, "items", item)["name"].string_value(), "Csavar M10");
    EXPECT_EQ(row_of(*a, "documents", invoice)["clientRecordName"].string_value(), client);
    EXPECT_EQ(dump(*a, "SELECT * FROM items"), dump(*b, "SELECT * FROM items"));
}

TEST_F(Sync, ManyNewDocumentsGoUpInOnePassNewestFirst) {
    auto a = installation("a");
    std::vector<std::string> names;  // oldest first
    {
        store::Transaction batch(*a);  // one commit for all, not 450
        for (int i = 0; i < 450; ++i) {
            set_clock([i] { return kNow + i; });
            names.push_back(a->save_document({line(*a, "Tétel " + std::to_string(i), 1, 100 + i)}, false,
                                             {{"type", "DRAFT"}, {"issue_date", "2026-03-01"}}));
            ASSERT_FALSE(names.back().empty());
        }
        ASSERT_TRUE(batch.commit());
    }
    set_clock([] { return kNow + 1000; });
    const std::size_t settings = count(*a, "SELECT * FROM settings WHERE synced = 0");
    ASSERT_GT(settings, 0u);

    // One pass sends them all, 200 to an upload.
    const std::size_t first_call = cloud.calls().size();
    EXPECT_FALSE(sync_pass(*a).is_null());
    auto modify = calls_to(cloud, "records/modify", first_call);
    std::vector<std::size_t> sizes;
    for (const CloudCall& call : modify) sizes.push_back(call.body["operations"].array_items().size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200, 50 + settings + 1}));  // and the zone's identity
    if (!modify.empty()) {
        // The 200 newest documents first, and nothing else.
        std::set<std::string> sent, newest(names.end() - 200, names.end());
        for (const Json& op : modify[0].body["operations"].array_items()) sent.insert(op["record"]["recordName"].string_value());
        EXPECT_EQ(sent, newest);
    }
    EXPECT_TRUE(pending(*a).empty());
    std::size_t documents = 0;
    for (const auto& record : cloud.records(kAccount)) documents += record.type == "Documents";
    EXPECT_EQ(documents, 450u);

    // Nothing left: no upload, and the pass says so with null.
    const std::size_t before = cloud.calls().size();
    EXPECT_TRUE(sync_pass(*a).is_null());
    EXPECT_TRUE(calls_to(cloud, "records/modify", before).empty());

    // Another installation takes the whole zone in pages.
    auto b = installation("b");
    sync_pass(*b);
    EXPECT_EQ(count(*b, "SELECT * FROM documents"), 450u);
    EXPECT_EQ(count(*b, "SELECT * FROM document_lines"), 450u);
    EXPECT_EQ(dump(*a, "SELECT * FROM document_lines ORDER BY id"), dump(*b, "SELECT * FROM document_lines ORDER BY id"));
}

TEST_F(Sync, ChangesArriveInPagesAndTheTokenEndsAsTheServersLast) {
    for (int i = 0; i < 260; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "CLIENT-%03d", i);
        cloud.put_row(kAccount, "Clients", name,
                      Json::object{{"name", "Ügyfél " + std::to_string(i)}, {"currency_code", "HUF"}, {"city", "Pécs"}});
    }
    // A listing of the zone from its start: its tokens remember the change it began at.
    const std::string first_page_token = kAccount + ":200+260";
    auto b = installation("b");
    sync_pass(*b);

    auto changes = calls_to(cloud, "changes/zone");
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes[0].request.body,
              "{\"resultsLimit\": 200, \"zones\": {\"zoneID\": {\"zoneName\": \"" + kAccount + "\"}}}");
    // The next page is asked for with the token and the zone exactly as the previous reply gave them.
    EXPECT_EQ(changes[1].body["zones"]["syncToken"].string_value(), first_page_token);
    EXPECT_EQ(changes[1].body["zones"]["zoneID"]["ownerRecordName"].string_value(), "_fake_owner");
    EXPECT_EQ(changes[1].body["resultsLimit"].int_value(), 200);
    EXPECT_EQ(count(*b, "SELECT * FROM clients"), 260u);
    EXPECT_EQ(count(*b, "SELECT * FROM clients WHERE synced = " + std::to_string(kNow)), 260u);
    Json::object stored = row_of(*b, "clients", "CLIENT-007").object_items();
    const std::string search = stored["search"].string_value();
    stored.erase("search");
    EXPECT_EQ(search, search_text(stored));
    EXPECT_EQ(search, "pecs ugyfel 7");
    EXPECT_EQ(stored_setting(*b, "local")["syncToken"].string_value(), cloud.token(kAccount));

    // The next pass starts from the stored token and finds nothing new.
    const std::size_t before = cloud.calls().size();
    EXPECT_TRUE(sync_pass(*b).is_null());
    changes = calls_to(cloud, "changes/zone", before);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].body["zones"]["syncToken"].string_value(), cloud.token(kAccount));
}

TEST_F(Sync, UploadResultMarksOnlyWhatTheCloudConfirmedUnchanged) {
    auto a = installation("a");
    const std::string kept = add_client(*a, "Elfogadott Kft.");
    const std::string refused = add_client(*a, "Visszautasított Kft.");
    cloud.refuse_record(refused);
    // A tombstone whose name a live document carries again is dropped without a deletion.
    const std::string draft = a->save_document({}, false, {{"type", "DRAFT"}});
    ASSERT_TRUE(store::run(*a, "INSERT INTO deleted(recordName) VALUES (?)", {draft}));
    sync_pass(*a);
    EXPECT_GT(row_of(*a, "clients", kept)["synced"].number_value(), 0);
    EXPECT_EQ(row_of(*a, "clients", refused)["synced"].number_value(), 0);
    EXPECT_EQ(count(*a, "SELECT * FROM deleted"), 0u);
    for (const Json& op : calls_to(cloud, "records/modify")[0].body["operations"].array_items())
        if (op["record"]["recordType"] != Json("ZoneIdentity")) {
            EXPECT_EQ(op["operationType"].string_value(), "forceReplace");
        }

    // A client saved again while its upload is under way stays unsynced, keeps its new content
    // through the closing download, and goes up in the next pass.
    cloud.hold("records/modify");
    Json::object edited = row_of(*a, "clients", kept).object_items();
    edited["city"] = "Szolnok";
    edited["synced"] = 0;
    a->save_record(edited, "clients");  // pending again, to be uploaded
    std::thread worker([&] { sync_pass(*a); });
    ASSERT_TRUE(cloud.wait_held(std::chrono::seconds(20)));
    edited["city"] = "Eger";
    ASSERT_TRUE(a->save_record(edited, "clients"));
    cloud.release();
    worker.join();
    EXPECT_EQ(cloud.row(kAccount, kept)["city"].string_value(), "Szolnok");
    EXPECT_EQ(row_of(*a, "clients", kept)["city"].string_value(), "Eger");
    EXPECT_EQ(row_of(*a, "clients", kept)["synced"].number_value(), 0);
    sync_pass(*a);
    EXPECT_EQ(cloud.row(kAccount, kept)["city"].string_value(), "Eger");
    EXPECT_GT(row_of(*a, "clients", kept)["synced"].number_value(), 0);
}

TEST_F(Sync, OnePassRunsAtATime) {
    auto a = installation("a");
    add_client(*a, "Első Kft.");
    cloud.hold("changes/zone");
    std::thread first([&] { sync_pass(*a); });
    ASSERT_TRUE(cloud.wait_held(std::chrono::seconds(20)));
    const std::size_t held_at = cloud.calls().size();
    std::thread second([&] { sync_pass(*a); });
    // While the first pass waits for the cloud, the second sends nothing.
    EXPECT_FALSE(cloud.wait_for_requests(held_at + 1, std::chrono::milliseconds(300)));
    cloud.release();
    first.join();
    second.join();
    std::vector<std::string> endpoints;
    for (const CloudCall& call : cloud.calls()) endpoints.push_back(call.endpoint);
    EXPECT_EQ(endpoints, (std::vector<std::string>{"changes/zone", "records/modify", "changes/zone", "changes/zone"}));
}

// The loopback cloud's create and delete answer as the real one does.
TEST_F(Sync, TheCloudRefusesACreateOverALiveRecordAndADeleteOfAStaleTag) {
    auto a = installation("a");
    // The reply's error code, else the record's change tag.
    auto modify = [&](const std::string& type, const std::string& tag = "") {
        Json reply;
        const Json::object record{{"recordName", "R"}, {"recordType", "Settings"}, {"recordChangeTag", tag},
                                  {"fields", Json::object{{"data", Json::object{{"value", "{}"}}}}}};
        a->cloudkit_request("records/modify",
                            Json::object{{"operations", Json::object{{"operationType", type}, {"record", record}}},
                                         {"zoneID", Json::object{{"zoneName", kAccount}}}},
                            [&](Json result) { reply = result["records"][0]; });
        return reply["serverErrorCode"].is_string() ? reply["serverErrorCode"].string_value()
                                                    : reply["recordChangeTag"].string_value();
    };
    const std::string made = modify("create");
    EXPECT_EQ(made, cloud.record(kAccount, "R")->change_tag);
    EXPECT_EQ(modify("create"), "EXISTS");
    EXPECT_EQ(modify("delete", "old"), "CONFLICT");
    EXPECT_EQ(modify("delete", made), "");
    EXPECT_TRUE(cloud.record(kAccount, "R")->deleted);
    EXPECT_EQ(modify("delete", made), "NOT_FOUND");
    EXPECT_NE(modify("create"), "EXISTS");
}

TEST_F(Sync, TheSampleCompanyIsNeverSynced) {
    auto demo = installation("demo", "DEMO");
    add_client(*demo, "Minta Kft.");
    EXPECT_TRUE(sync_pass(*demo).is_null());
    EXPECT_TRUE(cloud.calls().empty());
    demo->upload_unsynced(true, [](Json) {});
    EXPECT_TRUE(cloud.calls().empty());
    EXPECT_EQ(pending(*demo).size(), count(*demo, "SELECT * FROM settings WHERE synced = 0") + 1);
}

}  // namespace
