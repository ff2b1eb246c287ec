// Cloud sync applying downloaded records: repairs that go back up, other interfaces' defaults, and
// the rules of a downloaded record case by case.
#include "tests/sync_test/fixture.h"

namespace {

TEST_F(Sync, DownloadedRecordsAreRepairedAndTheRepairsGoBackUp) {
    auto put_setting = [&](const std::string& key, const Json& value) {
        cloud.put_row(kAccount, "Settings", key, Json::object{{"value", value.dump()}});
    };
    put_setting("templates", Json::object{{"INVOICE", "002"}, {"ESTIMATE", "003"}});
    put_setting("theme_colors", Json::object{{"accent", "112233 445566"}});
    put_setting("units", Json::array{Json::object{{"id", "u1"}, {"name", "Óra"}, {"digits", 2}},
                                     Json::object{{"id", "u2"}, {"name", "DARAB"}}});
    put_setting("currencies", Json::array{Json::object{{"id", "cur-huf"}, {"code", "HUF"}, {"name", "Forint"},
                                                       {"locale", "hu_HU"}},
                                          Json::object{{"id", "CUR-EUR"}, {"code", "EUR"}},
                                          Json::object{{"id", "cur-x"}, {"symbol", "?"}}});
    put_setting("payments", Json::array{Json::object{{"id", "p1"}, {"name", "Készpénz"}}});
    cloud.put_row(kAccount, "Settings", "local", Json::object{{"value", "{\"syncToken\": \"forged\"}"}});
    cloud.put_row(kAccount, "Deleted", "SOMETHING", Json::object{});
    cloud.put_row(kAccount, "Clients", "C-EUR", Json::object{{"name", "Euro Kft."}, {"currency_id", "cur-eur"}});
    cloud.put_row(kAccount, "Clients", "C-NONE", Json::object{{"name", "Más Kft."}, {"currency_id", "nope"}});
    for (const auto& [name, identifier] : std::vector<std::pair<std::string, std::string>>{
             {"C-13", "12345678-2-42"}, {"C-0", ""}, {"C-11", "12345678901"}})
        cloud.put_row(kAccount, "Clients", name,
                      Json::object{{"name", name}, {"status", "CUSTOMER"}, {"currency_code", "HUF"},
                                   {"identifier_number", identifier}});
    cloud.put_row(kAccount, "Documents", "INVOICE-2019-000001",
                  Json::object{{"type", "INVOICE"}, {"number_formatted", "SZLA/2019-1"}, {"currency_id", "HUF"},
                               {"language_id", "hu"}, {"referenceRecordName", "ESTIMATE-2019-000004"},
                               {"client_name", "Régi Ügyfél"}, {"modified", 1500000000000.0},
                               {"lines", Json::array{Json::object{{"name", "Első"}, {"quantity", 1}},
                                                     Json::object{{"name", "Második"}, {"quantity", 2}},
                                                     Json::object{{"name", "Harmadik"}, {"quantity", 3}}}}});
    const std::string tag = cloud.record(kAccount, "INVOICE-2019-000001")->change_tag;
    cloud.route("GET", "/assets/logo", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("PNG-BYTES", "image/png");
    });
    cloud.put_record(kAccount, "Assets", kAccount + "logo",
                     Json::object{{"data", Json::object{{"value", Json::object{{"downloadURL", cloud.url() + "/assets/logo"}}}}}});

    auto b = installation("b");
    sync_pass(*b);

    const Json templates = stored_setting(*b, "templates");
    EXPECT_EQ(templates, Json(Json::object{{"DRAFT", "001"}, {"ESTIMATE", "003"}, {"INVOICE", "002"}}));
    EXPECT_EQ(stored_setting(*b, "theme_colors"),
              Json(Json::object{{"accent_background_color", "445566"}, {"accent_font_color", "112233"}}));
    EXPECT_EQ(stored_setting(*b, "units")[0], Json(Json::object{{"digits", 2}, {"id", "u1"}, {"name", "óra"}}));
    EXPECT_EQ(stored_setting(*b, "units")[1]["name"].string_value(), "darab");
    const Json currencies = stored_setting(*b, "currencies");
    EXPECT_EQ(currencies[0], Json(Json::object{{"code", "HUF"}, {"id", "cur-huf"}}));
    EXPECT_EQ(currencies[2], Json(Json::object{{"code", "HUF"}, {"decimal_point", ","}, {"id", "cur-x"}, {"pattern", "3412"},
                                               {"symbol", "Ft"}, {"thousands_sep", " "}}));
    EXPECT_EQ(row_of(*b, "settings", "payments")["synced"].number_value(), kNow);

    EXPECT_EQ(row_of(*b, "clients", "C-EUR")["currency_code"].string_value(), "EUR");
    EXPECT_EQ(row_of(*b, "clients", "C-NONE")["currency_code"].string_value(), "HUF");
    EXPECT_EQ(row_of(*b, "clients", "C-13")["status"].string_value(), "DOMESTIC");
    EXPECT_EQ(row_of(*b, "clients", "C-0")["status"].string_value(), "PRIVATE_PERSON");
    EXPECT_EQ(row_of(*b, "clients", "C-11")["status"].string_value(), "CUSTOMER");

    // The older document: its fields renamed, its three lines, its search text and change tag.
    const Json document = row_of(*b, "documents", "INVOICE-2019-000001");
    EXPECT_EQ(document["reference_recordName"].string_value(), "ESTIMATE-2019-000004");
    EXPECT_EQ(document["recordChangeTag"].string_value().empty(), false);
    auto lines = stored_rows(*b, "SELECT * FROM document_lines WHERE documentRecordName = 'INVOICE-2019-000001' ORDER BY id");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Json(lines[2])["id"].string_value(), "INVOICE-2019-000001-003");
    Json::object own = Json::parse(cloud.record(kAccount, "INVOICE-2019-000001")->fields["data"]["value"].string_value()).object_items();

    // Every repair went back up in the same pass, and nothing waits any more.
    EXPECT_TRUE(pending(*b).empty());
    EXPECT_EQ(cloud.row(kAccount, "templates")["value"].string_value(), templates.dump());
    EXPECT_EQ(cloud.row(kAccount, "C-EUR")["currency_code"].string_value(), "EUR");
    EXPECT_EQ(cloud.row(kAccount, "C-0")["status"].string_value(), "PRIVATE_PERSON");
    EXPECT_TRUE(own.count("reference_recordName") && !own.count("referenceRecordName") && !own.count("currency_id"));
    EXPECT_NE(cloud.record(kAccount, "INVOICE-2019-000001")->change_tag, tag);
    // The uploaded document carries its change tag and the search text stored is the folded one.
    EXPECT_EQ(own["recordChangeTag"].string_value(), tag);
    std::string search = search_text(own);
    for (const Json& l : own["lines"].array_items()) search += " " + search_text(l.object_items());
    EXPECT_EQ(row_of(*b, "documents", "INVOICE-2019-000001")["search"].string_value(), normalize_whitespace(search));

    // The row "local" is this machine's, and records of unknown types are not stored.
    EXPECT_EQ(stored_setting(*b, "local")["db_ver"].string_value(), "221101");
    EXPECT_EQ(stored_setting(*b, "local")["syncToken"].string_value(), cloud.token(kAccount));
    EXPECT_EQ(count(*b, "SELECT * FROM deleted"), 0u);
    EXPECT_EQ(read_file(dir.path() + "b/" + kAccount + "logo"), "PNG-BYTES");

    // A deletion in the zone removes the row and its lines.
    cloud.delete_record(kAccount, "INVOICE-2019-000001");
    cloud.delete_record(kAccount, "payments");
    sync_pass(*b);
    EXPECT_TRUE(row_of(*b, "documents", "INVOICE-2019-000001").is_null());
    EXPECT_EQ(count(*b, "SELECT * FROM document_lines"), 0u);
    EXPECT_FALSE(row_of(*b, "settings", "payments").is_null());  // settings are never deleted
}

TEST_F(Sync, OtherInterfacesRepairWithTheirOwnDefaults) {
    cloud.put_row(kAccount, "Settings", "units",
                  Json::object{{"value", Json(Json::array{Json::object{{"name", "Óra"}}}).dump()}});
    cloud.put_row(kAccount, "Settings", "currencies",
                  Json::object{{"value", Json(Json::array{Json::object{{"digits_line", 2}}}).dump()}});
    cloud.put_row(kAccount, "Clients", "C-0",
                  Json::object{{"name", "Customer"}, {"status", "CUSTOMER"}, {"currency_code", "USD"}});
    auto b = installation("en", kAccount, "en");
    sync_pass(*b);
    EXPECT_EQ(stored_setting(*b, "units")[0]["name"].string_value(), "Óra");
    EXPECT_EQ(stored_setting(*b, "currencies")[0],
              Json(Json::object{{"code", "USD"}, {"decimal_point", "."}, {"digits_line", 2}, {"pattern", "2034"},
                                {"symbol", "$"}, {"thousands_sep", ","}}));
    EXPECT_EQ(row_of(*b, "clients", "C-0")["status"].string_value(), "CUSTOMER");
}

// Deletions made here go by the copy they were made on. A new document another computer made under
// the number of one deleted here is no deletion come back: a listing brings it, untold. A document made
// and deleted here between passes never reached the cloud: another computer's document of its number,
// landing while this computer's upload is under way, stays everywhere. Every deletion the cloud took
// within the time they are kept is remembered, however many: a put-back brings none of 2,050 back
// untold; and where older deletions were let go, the notice says they may be back.
TEST_F(Sync, DeletionsMadeHereGoByTheCopyTheyWereMadeOn) {
    auto a = installation("a");
    auto b = installation("b");
    std::time_t now = kNow;
    set_clock([&now] { return now; });
    auto estimate = [&](Core& core, const std::string& text) {
        ++now;
        return core.save_document({line(core, text, 1, 100)}, false, {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
    };
    auto numbers_held = [&](Core& core) {
        std::set<std::string> held;
        for (const auto& row : stored_rows(core, "SELECT documentRecordName, name FROM document_lines"))
            held.insert(Json(row)["documentRecordName"].string_value() + " " + Json(row)["name"].string_value());
        return held;
    };
    const std::string deleted = estimate(*a, "A terve");
    sync_pass(*a);
    sync_pass(*b);
    delete_row(*a, "documents", deleted);
    sync_pass(*a);
    sync_pass(*b);
    ASSERT_EQ(estimate(*b, "B új terve"), deleted);
    sync_pass(*b);
    cloud.forget_tokens(kAccount);
    sync_pass(*a);
    const Core::SyncNotices listed = a->take_sync_notices();
    EXPECT_TRUE(listed.returned.empty());
    EXPECT_EQ(listed.deleted_again, 0);
    EXPECT_EQ(numbers_held(*a), std::set<std::string>{deleted + " B új terve"});

    // A makes an estimate and deletes it unsent; B's of the same number lands while A's upload (of a
    // client's edit) waits in the cloud.
    const std::string client = add_client(*a, "Ügyfél Kft.");
    sync_pass(*a);
    const std::string unsent = estimate(*a, "A el nem küldött terve");
    delete_row(*a, "documents", unsent);
    set_city(*a, client, "Győr");
    cloud.hold("records/modify");
    std::thread a_pass([&] { sync_pass(*a); });
    ASSERT_TRUE(cloud.wait_held(std::chrono::seconds(20)));
    ASSERT_EQ(estimate(*b, "B másik terve"), unsent);
    sync_pass(*b);
    cloud.release();
    a_pass.join();
    for (Core* core : {b.get(), a.get(), b.get()}) sync_pass(*core);
    const std::set<std::string> both = {deleted + " B új terve", unsent + " B másik terve"};
    EXPECT_EQ(numbers_held(*a), both);
    EXPECT_EQ(numbers_held(*b), both);
    EXPECT_EQ(cloud.row(kAccount, unsent)["lines"][0]["name"], "B másik terve");

    // A deletes a document that C holds, makes another under its number and deletes that too: the record
    // of the second deletion does not take the place of the first, so C's listing still proves it, and
    // a put-back to before either deletes the first again.
    auto c = installation("c");
    const std::string twice = estimate(*a, "A első terve");
    for (Core* core : {a.get(), b.get(), c.get()}) sync_pass(*core);
    const auto before_deletions = cloud.back_up(kAccount);
    delete_row(*a, "documents", twice);
    sync_pass(*a);
    ASSERT_EQ(estimate(*a, "A második terve"), twice);
    sync_pass(*a);
    delete_row(*a, "documents", twice);
    sync_pass(*a);
    cloud.forget_tokens(kAccount);
    sync_pass(*c);
    EXPECT_TRUE(row_of(*c, "documents", twice).is_null());
    cloud.restore(kAccount, *before_deletions, false);
    a->take_sync_notices();
    sync_pass(*a);
    EXPECT_EQ(a->take_sync_notices().deleted_again, 1);
    for (Core* core : {b.get(), c.get(), a.get()}) {
        sync_pass(*core);
        EXPECT_TRUE(row_of(*core, "documents", twice).is_null());
    }

    // A document C changed and B deleted, edited on A before the deletion from the copy before C's change:
    // the record names C's copy, yet A's edit of that very document goes with it, told.
    const std::string older = estimate(*a, "A régi terve");
    for (Core* core : {a.get(), b.get(), c.get()}) sync_pass(*core);
    auto edit = [&](Core& core, const std::string& text) {
        ++now;
        ASSERT_FALSE(
            core.save_document({line(core, text, 1, 100)}, false, row_of(core, "documents", older).object_items()).empty());
    };
    edit(*c, "C átírt terve");
    sync_pass(*c);
    sync_pass(*b);
    edit(*a, "A átírt terve");
    ++now;
    delete_row(*b, "documents", older);
    sync_pass(*b);
    cloud.forget_tokens(kAccount);
    a->take_sync_notices();
    sync_pass(*a);
    EXPECT_EQ(a->take_sync_notices().removed_with_edit, std::vector<std::string>{older});
    EXPECT_TRUE(row_of(*a, "documents", older).is_null());
    EXPECT_TRUE(cloud.row(kAccount, older).is_null());

    // A document deleted here comes back from B after the zone was made anew, and A keeps it, told. The
    // cloud is put back to the record of A's deletion: A's listing sends the document up again, and,
    // while that upload fails, the record met again does not take the copy sent up for an edit of it.
    const std::string kept = estimate(*a, "A visszakapott terve");
    for (Core* core : {a.get(), b.get()}) sync_pass(*core);
    ++now;
    delete_row(*a, "documents", kept);
    sync_pass(*a);
    const auto deletion_only = cloud.back_up(kAccount);
    cloud.remake_zone(kAccount);
    for (Core* core : {b.get(), a.get()}) sync_pass(*core);
    ASSERT_FALSE(row_of(*a, "documents", kept).is_null());
    cloud.restore(kAccount, *deletion_only, false);
    cloud.fail("records/modify", CloudStore::Fault::status_500);
    sync_pass(*a);
    ASSERT_EQ(row_of(*a, "documents", kept)["synced"].number_value(), 0);
    cloud.forget_tokens(kAccount);
    a->take_sync_notices();
    sync_pass(*a);
    EXPECT_TRUE(a->take_sync_notices().removed_with_edit.empty());
    EXPECT_FALSE(row_of(*a, "documents", kept).is_null());
    EXPECT_FALSE(cloud.row(kAccount, kept).is_null());

    // A client changed here after a backup, then deleted: the cloud put back to the backup brings its
    // older copy, made before the deletion, which goes with it again.
    const std::string changed = add_client(*a, "Átírt Kft.");
    sync_pass(*a);
    const auto before_change = cloud.back_up(kAccount);
    ++now;
    set_city(*a, changed, "Pécs");
    sync_pass(*a);
    ++now;
    delete_row(*a, "clients", changed);
    sync_pass(*a);
    cloud.restore(kAccount, *before_change, false);
    a->take_sync_notices();
    sync_pass(*a);
    EXPECT_EQ(a->take_sync_notices().deleted_again, 1);
    for (Core* core : {b.get(), a.get()}) {
        sync_pass(*core);
        EXPECT_TRUE(row_of(*core, "clients", changed).is_null());
    }

    // 2,050 clients deleted after a backup, and the cloud put back to it: every one is deleted again.
    std::vector<std::string> clients;
    {
        store::Transaction transaction(*a);
        for (int made = 0; made <= 2050; ++made) clients.push_back(add_client(*a, "Ügyfél " + std::to_string(made)));
        ASSERT_TRUE(transaction.commit());
    }
    sync_pass(*a);
    const auto backup = cloud.back_up(kAccount);
    const std::string last = clients.back();
    clients.pop_back();
    // A pass sends a hundred deletions with their records.
    auto send_all = [&] {
        for (int passes = 0; passes < 25 && !pending(*a).empty(); ++passes) sync_pass(*a);
        ASSERT_TRUE(pending(*a).empty());
    };
    auto delete_clients = [&](const std::vector<std::string>& names) {
        store::Transaction transaction(*a);
        for (const std::string& name : names) delete_row(*a, "clients", name);
        ASSERT_TRUE(transaction.commit());
        send_all();
    };
    // B changes them all before A deletes them; its download of the deletions breaks into batches
    // between a deletion and its record: each change goes with its deletion, told once.
    sync_pass(*b);
    {
        store::Transaction transaction(*b);
        for (const std::string& name : clients) set_city(*b, name, "Szeged");
        ASSERT_TRUE(transaction.commit());
    }
    ++now;
    delete_clients(clients);
    a->take_sync_notices();
    b->take_sync_notices();
    cloud.set_page_limit(199);
    sync_pass(*b);
    cloud.set_page_limit(0);
    const Core::SyncNotices with_edits = b->take_sync_notices();
    EXPECT_EQ(with_edits.kept_edited, 0);
    EXPECT_EQ(with_edits.removed_with_edit.size(), 2050u);
    EXPECT_EQ(count(*b, "SELECT * FROM clients"), 2u);
    cloud.restore(kAccount, *backup, false);
    sync_pass(*a);
    const Core::SyncNotices again = a->take_sync_notices();
    EXPECT_EQ(again.deleted_again, 2050);
    EXPECT_FALSE(again.older_deletions_forgotten);
    EXPECT_EQ(count(*a, "SELECT * FROM clients"), 2u);
    send_all();
    sync_pass(*b);
    EXPECT_EQ(count(*b, "SELECT * FROM clients"), 2u);

    // Past the time deletions are kept, the 2,050 are let go: put back again, they stay, and the notice
    // says older deletions may be back beside the one deleted again.
    now += deletions_made_here::kKeptFor + 1;
    delete_clients({last});
    cloud.restore(kAccount, *backup, false);
    sync_pass(*a);
    const Core::SyncNotices forgotten = a->take_sync_notices();
    EXPECT_EQ(forgotten.deleted_again, 1);
    EXPECT_TRUE(forgotten.older_deletions_forgotten);
    EXPECT_TRUE(row_of(*a, "clients", last).is_null());
    EXPECT_EQ(count(*a, "SELECT * FROM clients"), 2051u);
}

// The rules of a downloaded record, case by case: what is here and what came down, and what is done.
TEST(SyncDecision, ADownloadedRecordFollowsTheTable) {
    using sync_decision::Action;
    using sync_decision::Decision;
    using sync_decision::RecordKind;
    constexpr RecordKind deletion = RecordKind::deletion, document = RecordKind::document, row = RecordKind::row;
    struct Case {
        sync_decision::RecordFacts facts;
        Decision decision;
    };
    const Case cases[] = {
        // deletions
        {{.kind = deletion, .zone_identity = true, .in_cloud = true, .local_here = true}, {Action::leave}},
        {{.kind = deletion, .awaits_merge = true, .in_cloud = true, .local_here = true},
         {Action::leave_for_merge}},
        {{.kind = deletion, .awaits_merge = true, .own_deletion_sent = true, .local_here = true},
         {Action::leave_for_merge}},
        {{.kind = deletion, .local_here = true}, {Action::keep_document_made_here}},
        {{.kind = deletion, .own_deletion_sent = true, .local_here = true}, {Action::keep_document_made_here}},
        {{.kind = deletion, .upload_unanswered = true, .local_here = true},
         {.action = Action::keep_document_made_here, .tell_kept = true}},
        {{.kind = deletion, .in_cloud = true, .own_deletion_sent = true, .local_here = true},
         {Action::settle_own_deletion}},
        {{.kind = deletion, .own_deletion_sent = true}, {Action::settle_own_deletion}},
        {{.kind = deletion, .in_cloud = true, .local_here = true}, {Action::delete_everywhere}},
        // a listing's deletion of a name: the record of it decides of a copy the listing has not brought
        {{.kind = deletion, .in_cloud = true, .local_here = true, .listing = true}, {Action::leave}},
        {{.kind = deletion, .in_cloud = true, .local_here = true, .local_unsynced = true, .listing = true},
         {Action::leave}},
        {{.kind = deletion, .in_cloud = true, .local_here = true, .listing = true, .brought = true},
         {Action::delete_everywhere}},
        {{.kind = deletion}, {Action::delete_everywhere}},
        // a change here meets a deletion: one rule answers, from the deletion's record where it comes too
        {{.kind = deletion, .in_cloud = true, .local_here = true, .local_unsynced = true, .row_pending = true},
         {Action::prove_deletion}},
        {{.kind = deletion, .row_pending = true}, {Action::prove_deletion}},
        {{.kind = deletion, .row_pending = true, .proof_to_come = true}, {Action::leave}},
        // rows other than documents: the cloud's change wins, but not over this installation's own
        // upload, a download from the start or a deletion still to go up
        {{.kind = row}, {Action::write}},
        {{.kind = row, .local_here = true, .local_unsynced = true, .local_pending = true}, {Action::write}},
        {{.kind = row, .local_here = true, .local_unsynced = true, .local_pending = true, .own_upload = true},
         {Action::leave}},
        {{.kind = row, .local_here = true, .local_unsynced = true, .local_pending = true, .keep_pending = true},
         {Action::leave}},
        {{.kind = row, .tombstone_here = true, .tombstone_tagged = true}, {Action::leave}},
        {{.kind = row, .tombstone_here = true, .tombstone_edited_after = true},
         {.action = Action::write, .drop_tombstone = true, .tell_edited_after = true}},
        // two edits of a row: the later stands, and the one that gave way is told on its computer
        {{.kind = row, .local_here = true, .local_unsynced = true, .local_pending = true, .local_row_later = true,
          .local_row_stamped = true},
         {.action = Action::leave, .supersede = true}},
        {{.kind = row, .local_here = true, .local_unsynced = true, .local_pending = true, .local_row_stamped = true},
         {.action = Action::write, .tell_gave_way = true}},
        {{.kind = row, .local_here = true, .own_edit_superseded = true}, {.action = Action::write, .tell_gave_way = true}},
        // a change made elsewhere after a deletion made here stands, told, whatever download brings it
        {{.kind = row, .deleted_here_edited_after = true}, {.action = Action::write, .tell_edited_after = true}},
        {{.kind = document, .listing = true, .deleted_here = true, .deleted_here_edited_after = true},
         {.action = Action::write, .tell_edited_after = true}},
        // documents deleted here
        {{.kind = document, .tombstone_here = true, .tombstone_tagged = true, .tombstone_of_this_copy = true},
         {Action::leave}},
        {{.kind = document, .tombstone_here = true, .own_upload = true},
         {.action = Action::tag_tombstone, .own_copy_deleted = true}},
        {{.kind = document, .tombstone_here = true, .tombstone_tagged = true}, {Action::write, true, true}},
        {{.kind = document, .tombstone_here = true}, {Action::write, true, false}},
        // a listing brings back a row whose deletion made here the cloud took
        {{.kind = document, .listing = true, .deleted_here = true, .deleted_here_this_copy = true},
         {Action::delete_again}},
        {{.kind = document, .listing = true, .deleted_here = true, .deleted_here_same_row = true},
         {.action = Action::write, .tell_returned = true}},
        {{.kind = document, .listing = true, .deleted_here = true}, {Action::write}},  // another under the number
        {{.kind = row, .listing = true, .deleted_here = true, .deleted_here_same_row = true},
         {.action = Action::write, .tell_returned = true}},
        {{.kind = row, .listing = true, .deleted_here = true, .deleted_here_this_copy = true}, {Action::delete_again}},
        // ... another copy of it, made before the deletion: it goes with the deletion
        {{.kind = row, .listing = true, .deleted_here = true, .deleted_here_made_before = true, .deleted_here_same_row = true},
         {Action::delete_again}},
        {{.kind = document, .deleted_here = true, .deleted_here_this_copy = true}, {Action::write}},
        // ... a client's or item's very copy deleted here, whatever download brings it, is deleted again
        {{.kind = row, .deleted_here = true, .deleted_here_this_copy = true}, {Action::delete_again}},
        // a listing brings back a copy of a document deleted here that no tag ties to the deletion
        {{.kind = document, .tombstone_here = true, .tombstone_tagged = true, .listing = true, .tombstone_same_row = true},
         {.action = Action::write, .drop_tombstone = true, .tell_returned = true}},
        {{.kind = document, .tombstone_here = true, .listing = true, .tombstone_same_row = true},
         {.action = Action::write, .drop_tombstone = true, .tell_returned = true}},
        {{.kind = document, .tombstone_here = true, .listing = true}, {.action = Action::write, .drop_tombstone = true}},
        {{.kind = document, .local_here = true, .local_unsynced = true, .local_pending = true,
          .local_never_uploaded = true, .tombstone_here = true, .looked_up = true},
         {Action::tag_tombstone}},
        {{.kind = document, .local_here = true, .local_unsynced = true, .local_pending = true,
          .local_never_uploaded = true, .tombstone_here = true},
         {Action::write, true, false, true}},
        {{.kind = document, .local_here = true, .local_unsynced = true, .local_pending = true,
          .local_never_uploaded = true, .tombstone_here = true, .own_upload = true},
         {.action = Action::tag_tombstone, .own_copy_deleted = true}},
        {{.kind = document, .local_here = true, .local_unsynced = true, .local_pending = true,
          .local_never_uploaded = true, .tombstone_here = true, .tombstone_tagged = true},
         {Action::write, true, true, true}},
        {{.kind = document, .local_here = true, .local_unsynced = true, .local_pending = true,
          .same_document = true, .tombstone_here = true, .tombstone_tagged = true, .own_upload = true},
         {Action::tag_local_edit, true, false}},
        // documents held here
        {{.kind = document, .local_here = true, .local_never_uploaded = true}, {Action::write, false, false, true}},
        {{.kind = document, .upload_unanswered = true, .local_here = true, .local_unsynced = true, .local_pending = true},
         {.action = Action::write, .move_local_aside = true, .tell_kept = true}},
        {{.kind = document, .local_here = true, .local_never_uploaded = true, .same_document = true}, {Action::write}},
        {{.kind = document, .local_here = true}, {Action::write}},
        {{.kind = document, .local_here = true, .local_unsynced = true, .local_pending = true, .same_document = true,
          .edit_from_this_copy = true, .local_later = true},
         {Action::leave}},
        {{.kind = document, .local_here = true, .local_unsynced = true, .local_pending = true, .same_document = true,
          .local_later = true},
         {Action::tag_local_edit}},
        {{.kind = document, .local_here = true, .local_unsynced = true, .local_pending = true, .same_document = true,
          .keep_pending = true},
         {Action::write}},
        {{.kind = document, .local_here = true, .local_unsynced = true, .same_document = true}, {Action::write}},
        {{.kind = document, .local_here = true, .local_never_uploaded = true}, {Action::write, false, false, true}},
        // a document moved to another number elsewhere meets its copy changed here under the old one
        {{.kind = deletion, .in_cloud = true, .local_here = true, .local_unsynced = true, .copy_to_come = true},
         {Action::leave}},
        {{.kind = deletion, .in_cloud = true, .local_here = true, .local_unsynced = true, .copy_apart = true,
          .copy_apart_later = true},
         {.action = Action::delete_everywhere, .carry_edit = true}},
        {{.kind = deletion, .in_cloud = true, .local_here = true, .local_unsynced = true, .copy_apart = true},
         {Action::delete_everywhere}},
        {{.kind = document, .copy_apart = true, .copy_apart_later = true},
         {.action = Action::write, .drop_copy_apart = true, .carry_edit = true}},
        {{.kind = document, .copy_apart = true}, {.action = Action::write, .drop_copy_apart = true}},
        {{.kind = document, .own_upload = true, .copy_apart = true, .copy_apart_later = true}, {Action::write}},
        {{.kind = document, .own_upload = true, .copy_apart = true, .copy_apart_this_copy = true},
         {.action = Action::write, .drop_copy_apart = true}},
        {{.kind = document, .own_upload = true, .copy_apart = true, .copy_apart_later = true,
          .copy_apart_moved_aside = true},
         {.action = Action::write, .drop_copy_apart = true, .carry_edit = true}},
        // ... moved aside by this listing from another name, unchanged since: it goes, the document once
        {{.kind = document, .own_upload = true, .copy_apart = true, .copy_apart_moved_aside = true},
         {.action = Action::write, .drop_copy_apart = true}},
        // a listing brings another document under the name of one confirmed here: that one moves aside
        {{.kind = document, .local_here = true, .listing = true},
         {.action = Action::write, .move_local_aside = true, .lost_by_zone = true}},
        {{.kind = document, .local_here = true, .same_document = true, .listing = true}, {Action::write}},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Decision decision = sync_decision::decide(cases[index].facts);
        EXPECT_TRUE(decision == cases[index].decision)
            << "case " << index << ": action " << static_cast<int>(decision.action) << ", drop "
            << decision.drop_tombstone << ", tell " << decision.tell_overtaken << ", move " << decision.move_local_aside
            << ", kept " << decision.tell_kept;
    }
}
// A record of a deletion proves the deletion of the copy it names and of no other.
TEST(SyncDecision, ARecordOfADeletionProvesOnlyTheCopyItNames) {
    using sync_decision::ProofAction;
    struct Case {
        sync_decision::ProofFacts facts;
        sync_decision::ProofDecision decision;
    };
    const Case cases[] = {
        // a document: its name and change tag, brought by the listing or not
        {{.document = true, .record_tagged = true, .tag_matches = true, .listing = true, .brought = true},
         {ProofAction::delete_now}},
        {{.document = true, .record_tagged = true, .listing = true}, {ProofAction::keep}},  // a tag given twice
        {{.document = true, .tag_matches = true}, {ProofAction::keep}},                     // no tag
        {{.document = true, .record_tagged = true, .tag_matches = true, .listing = true, .pending = true},
         {ProofAction::keep, true}},
        // a client or item: by name, unless changed here since or brought by the listing
        {{.listing = true}, {ProofAction::delete_unless_brought}},
        {{}, {ProofAction::delete_now}},
        {{.listing = true, .brought = true}, {ProofAction::keep}},
        {{.listing = true, .pending = true}, {ProofAction::keep, true}},
        {{.pending = true}, {ProofAction::keep, true}},  // the deletion's moment not known: the change stands
        // a change here judged by the deletion's moment, on every road and for every kind of row
        {{.pending = true, .deletion_moment_known = true}, {ProofAction::delete_now, false, true}},
        {{.listing = true, .pending = true, .deletion_moment_known = true}, {ProofAction::delete_now, false, true}},
        {{.pending = true, .deletion_moment_known = true, .edit_after_deletion = true}, {ProofAction::keep, true}},
        {{.document = true, .record_tagged = true, .tag_matches = true, .pending = true, .deletion_moment_known = true},
         {ProofAction::delete_now, false, true}},
        {{.document = true, .record_tagged = true, .tag_matches = true, .pending = true, .deletion_moment_known = true,
          .edit_after_deletion = true},
         {ProofAction::keep, true}},
        {{.listing = true, .pending = true, .pending_is_deleted_copy = true}, {ProofAction::delete_unless_brought}},
        {{.pending = true, .pending_is_deleted_copy = true}, {ProofAction::delete_now}},
        {{.listing = true, .pending = true, .pending_sent_unanswered = true}, {ProofAction::delete_unless_brought}},
        // a document sent unanswered, the record of another tag: the deletion may have been made on it
        {{.document = true, .record_tagged = true, .pending = true, .pending_sent_unanswered = true,
          .deletion_moment_known = true, .edit_after_deletion = true, .edit_at_deletion = true},
         {ProofAction::delete_now, false, true}},
        {{.document = true, .record_tagged = true, .pending = true, .pending_sent_unanswered = true,
          .deletion_moment_known = true, .edit_after_deletion = true},
         {ProofAction::keep, true}},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index)
        EXPECT_TRUE(sync_decision::decide_proof(cases[index].facts) == cases[index].decision) << "case " << index;
}

// A row a listing lacks without a record proving its deletion goes up again.
TEST(SyncDecision, ARowAListingLacksGoesOnlyOnAWrittenDeletion) {
    using sync_decision::AbsenceAction;
    using sync_decision::AbsenceDecision;
    struct Case {
        sync_decision::AbsenceFacts facts;
        AbsenceDecision decision;
    };
    const Case cases[] = {
        {{.listing_done = true}, {AbsenceAction::send_again, true}},
        {{.listing_done = true, .zone_known_other = true}, {AbsenceAction::send_again, false}},
        {{.listing_done = true, .listing_unproven = true}, {AbsenceAction::keep}},
        {{.listing_done = true, .listing_unproven = true, .zone_known_other = true}, {AbsenceAction::send_again, false}},
        {{}, {AbsenceAction::keep}},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index)
        EXPECT_TRUE(sync_decision::decide_absence(cases[index].facts) == cases[index].decision) << "case " << index;
}

}  // namespace
