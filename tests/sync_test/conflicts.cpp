// Cloud sync conflicts: the later of two changes of a row stands, an edit and a deletion are judged by
// when each was made, documents numbered alike apart are both kept, and copies of a reported invoice
// become one keeping the later work.
#include "tests/sync_test/fixture.h"

#include <array>

namespace {

TEST_F(Sync, ConflictsCloudWinsExceptForANewerUnsentDocument) {
    auto a = installation("a");
    auto b = installation("b");
    const std::string client = add_client(*a, "Első Kft.");
    const std::string estimate = a->save_document({line(*a, "Terv", 1, 100)}, false, {{"type", "ESTIMATE"}});
    sync_pass(*a);
    sync_pass(*b);

    // Both change the client; A's change reaches the cloud first and wins on B.
    Json::object mine = row_of(*b, "clients", client).object_items();
    mine["city"] = "Győr";
    mine.erase("synced");
    b->save_record(mine, "clients");
    Json::object theirs = row_of(*a, "clients", client).object_items();
    theirs["city"] = "Szeged";
    theirs.erase("synced");
    a->save_record(theirs, "clients");

    // Both change the document; B's later change is kept and replaces the cloud's copy.
    set_clock([] { return kNow + 10; });
    Json::object older = row_of(*a, "documents", estimate).object_items();
    ASSERT_FALSE(a->save_document({line(*a, "Terv A", 1, 100)}, false, older).empty());
    sync_pass(*a);
    const std::string tag = cloud.record(kAccount, estimate)->change_tag;
    set_clock([] { return kNow + 20; });
    Json::object newer = row_of(*b, "documents", estimate).object_items();
    ASSERT_FALSE(b->save_document({line(*b, "Terv B", 1, 100)}, false, newer).empty());

    const std::size_t before = cloud.calls().size();
    sync_pass(*b);
    EXPECT_EQ(row_of(*b, "clients", client)["city"].string_value(), "Szeged");
    EXPECT_EQ(row_of(*b, "clients", client)["synced"].number_value(), kNow + 20);
    auto modify = calls_to(cloud, "records/modify", before);
    ASSERT_EQ(modify.size(), 1u);
    ASSERT_EQ(modify[0].body["operations"].array_items().size(), 1u);  // only the document
    const Json sent = Json::parse(modify[0].body["operations"][0]["record"]["fields"]["data"]["value"].string_value());
    EXPECT_EQ(sent["recordChangeTag"].string_value(), tag);
    EXPECT_EQ(sent["lines"][0]["name"].string_value(), "Terv B");
    EXPECT_EQ(cloud.row(kAccount, estimate)["lines"][0]["name"].string_value(), "Terv B");

    sync_pass(*a);
    EXPECT_EQ(stored_rows(*a, "SELECT name FROM document_lines WHERE documentRecordName = ?", {estimate}).front()["name"],
              Json("Terv B"));

    // An unsent local document older than the cloud's copy gives way.
    set_clock([] { return kNow + 30; });
    ASSERT_FALSE(b->save_document({line(*b, "Régebbi", 1, 100)}, false, row_of(*b, "documents", estimate).object_items()).empty());
    set_clock([] { return kNow + 40; });
    ASSERT_FALSE(a->save_document({line(*a, "Újabb", 1, 100)}, false, row_of(*a, "documents", estimate).object_items()).empty());
    sync_pass(*a);
    sync_pass(*b);
    EXPECT_EQ(stored_rows(*b, "SELECT name FROM document_lines WHERE documentRecordName = ?", {estimate}).front()["name"],
              Json("Újabb"));
    EXPECT_TRUE(pending(*b).empty());
}

// An edit here and a deletion elsewhere are judged by when each was made, whatever download brings the
// deletion (a download of changes, or a listing from the zone's start after a refused token), for every
// kind of row: an edit made after the deletion stays, goes up and is told on both computers; one made
// before goes with the row, told where it was made. Two edits of one settings row or client keep the
// later, though the earlier reached the cloud first, and the computer whose edit gave way is told.
TEST_F(Sync, AnEditAndADeletionElsewhereAreJudgedByWhenEachWasMade) {
    auto at = [](std::time_t seconds) { set_clock([seconds] { return kNow + seconds; }); };
    std::time_t clock = 0;
    // Two installations of their own, for a round.
    auto installations = [](const TempDir& folders) {
        std::array<std::unique_ptr<Core>, 2> pair = {make_core(folders.path() + "a/", "hu"),
                                                     make_core(folders.path() + "b/", "hu")};
        for (auto& core : pair) {
            core->current_account = kAccount;
            core->open_database();
            core->save_web_auth_token("session");
        }
        return pair;
    };
    for (const bool listing : {false, true}) {
        for (const bool edit_after : {true, false}) {
            SCOPED_TRACE(std::string(listing ? "a listing" : "a download of changes") +
                         (edit_after ? ", the edit after the deletion" : ", the edit before the deletion"));
            TempDir folders;
            auto cores = installations(folders);
            std::unique_ptr<Core>& a = cores[0];
            std::unique_ptr<Core>& b = cores[1];
            at(clock += 10);
            const std::string client = add_client(*a, "Törölt Kft.");
            const std::string item = new_record_name();
            ASSERT_TRUE(a->save_record({{"recordName", item}, {"name", "Csavar"}, {"selling_price", 10}}, "items"));
            const std::string stock = new_record_name();
            ASSERT_TRUE(a->save_record({{"recordName", stock}, {"itemRecordName", item}, {"item_name", "Csavar"},
                                        {"quantity", 5}, {"note", "Beérkezett"}},
                                       "inventory"));
            const std::string estimate = a->save_document({line(*a, "Terv", 1, 100)}, false,
                                                          {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
            sync_pass(*a);
            sync_pass(*b);
            auto remove_all = [&] {
                at(clock += 60);
                delete_row(*b, "clients", client);
                delete_row(*b, "items", item);
                delete_row(*b, "inventory", stock);
                delete_row(*b, "documents", estimate);
                sync_pass(*b);
            };
            auto edit_all = [&] {
                at(clock += 60);
                set_city(*a, client, "Győr");
                Json::object edited = row_of(*a, "items", item).object_items();
                edited["note"] = "Átírva";
                edited["synced"] = 0;
                ASSERT_TRUE(a->save_record(edited, "items"));
                edited = row_of(*a, "inventory", stock).object_items();
                edited["note"] = "Átírva";
                edited["synced"] = 0;
                ASSERT_TRUE(a->save_record(edited, "inventory"));
                ASSERT_FALSE(
                    a->save_document({line(*a, "Átírt terv", 1, 100)}, false, row_of(*a, "documents", estimate).object_items())
                        .empty());
            };
            if (edit_after) {
                remove_all();
                edit_all();
            } else {
                edit_all();
                remove_all();
            }
            if (listing) cloud.forget_tokens(kAccount);
            const auto before_edits_went_up = cloud.back_up(kAccount);
            a->take_sync_notices();
            b->take_sync_notices();
            sync_pass(*a);
            const Core::SyncNotices told_a = a->take_sync_notices();
            sync_pass(*b);
            const Core::SyncNotices told_b = b->take_sync_notices();
            for (Core* core : {a.get(), b.get()}) {
                EXPECT_EQ(row_of(*core, "clients", client)["city"], edit_after ? Json("Győr") : Json());
                EXPECT_EQ(row_of(*core, "items", item)["note"], edit_after ? Json("Átírva") : Json());
                EXPECT_EQ(row_of(*core, "inventory", stock)["note"], edit_after ? Json("Átírva") : Json());
                EXPECT_EQ(dump(*core, "SELECT name FROM document_lines WHERE documentRecordName = '" + estimate + "'"),
                          edit_after ? "[{\"name\": \"Átírt terv\"}]" : "[]");
                EXPECT_TRUE(pending(*core).empty());
            }
            for (const std::string& name : {client, item, stock, estimate})
                EXPECT_EQ(cloud.row(kAccount, name).is_null(), !edit_after) << name;
            // What each computer is told: the edit kept over the deletion, and on the deleter the rows
            // back by name; or the rows gone with the edit, by name, and nothing on the deleter.
            EXPECT_EQ(told_a.kept_edited, edit_after ? 4 : 0);
            EXPECT_EQ(told_a.removed_with_edit.size(), edit_after ? 0u : 4u);
            EXPECT_EQ(told_b.edited_after_deletion.size(), edit_after ? 4u : 0u);
            EXPECT_TRUE(told_a.removed == 0 && told_b.removed == 0 && told_b.kept_edited == 0 &&
                        told_b.removed_with_edit.empty() && told_a.edited_after_deletion.empty());
            if (!edit_after) {
                std::multiset<std::string> named(told_a.removed_with_edit.begin(), told_a.removed_with_edit.end());
                EXPECT_EQ(named.count("Törölt Kft."), 1u);
                EXPECT_EQ(named.count("Csavar"), 2u);  // the item, and its stock row
            }
            // The cloud put back to before the edits kept went up: confirmed here, made after the
            // deletion, they are no copies it took, and go up again.
            if (!listing || !edit_after) continue;
            cloud.restore(kAccount, *before_edits_went_up, false);
            for (Core* core : {a.get(), b.get(), a.get(), b.get()}) sync_pass(*core);
            for (Core* core : {a.get(), b.get()}) {
                EXPECT_EQ(row_of(*core, "clients", client)["city"], Json("Győr"));
                EXPECT_EQ(row_of(*core, "items", item)["note"], Json("Átírva"));
                EXPECT_EQ(row_of(*core, "inventory", stock)["note"], Json("Átírva"));
            }
            for (const std::string& name : {client, item, stock, estimate})
                EXPECT_FALSE(cloud.row(kAccount, name).is_null()) << name;
            // A then deletes the client, and the cloud is put back to the same backup: B sends the copy
            // up again, and A, which deleted that very copy, deletes it again from a download of changes.
            at(clock += 60);
            delete_row(*a, "clients", client);
            sync_pass(*a);
            cloud.restore(kAccount, *before_edits_went_up, false);
            sync_pass(*a);
            sync_pass(*b);
            ASSERT_FALSE(cloud.row(kAccount, client).is_null());
            a->take_sync_notices();
            sync_pass(*a);
            EXPECT_EQ(a->take_sync_notices().deleted_again, 1);
            sync_pass(*b);
            for (Core* core : {a.get(), b.get()}) EXPECT_TRUE(row_of(*core, "clients", client).is_null());
            EXPECT_TRUE(cloud.row(kAccount, client).is_null());
        }
    }

    // A deletion made here and not yet up when another computer's later edit comes down: the edit
    // stands everywhere, and the deleter is told.
    {
        TempDir folders;
        auto cores = installations(folders);
        std::unique_ptr<Core>& a = cores[0];
        std::unique_ptr<Core>& b = cores[1];
        at(clock += 10);
        const std::string client = add_client(*a, "Megmaradt Kft.");
        sync_pass(*a);
        sync_pass(*b);
        at(clock += 60);
        delete_row(*b, "clients", client);
        at(clock += 60);
        set_city(*a, client, "Szolnok");
        sync_pass(*a);
        b->take_sync_notices();
        sync_pass(*b);
        EXPECT_EQ(b->take_sync_notices().edited_after_deletion, std::vector<std::string>{"Megmaradt Kft."});
        sync_pass(*a);
        for (Core* core : {a.get(), b.get()}) {
            EXPECT_EQ(row_of(*core, "clients", client)["city"].string_value(), "Szolnok");
            EXPECT_TRUE(pending(*core).empty());
        }
        EXPECT_EQ(cloud.row(kAccount, client)["city"].string_value(), "Szolnok");
    }

    // An edit sent from here whose reply was lost (and the closing download failed), seen elsewhere and
    // deleted there at the same moment by the clocks: the deleter saw it, so it goes with the deletion,
    // told.
    {
        TempDir folders;
        auto cores = installations(folders);
        std::unique_ptr<Core>& a = cores[0];
        std::unique_ptr<Core>& b = cores[1];
        at(clock += 10);
        const std::string estimate =
            a->save_document({line(*a, "Terv", 1, 100)}, false, {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
        sync_pass(*a);
        sync_pass(*b);
        at(clock += 60);
        ASSERT_FALSE(
            a->save_document({line(*a, "Látott terv", 1, 100)}, false, row_of(*a, "documents", estimate).object_items())
                .empty());
        cloud.fail("records/modify", CloudStore::Fault::close_connection, 0, true);
        cloud.fail("changes/zone", CloudStore::Fault::close_connection, 1);
        sync_pass(*a);
        ASSERT_EQ(row_of(*a, "documents", estimate)["synced"].number_value(), 0);
        sync_pass(*b);
        delete_row(*b, "documents", estimate);
        sync_pass(*b);
        a->take_sync_notices();
        sync_pass(*a);
        const Core::SyncNotices told_a = a->take_sync_notices();
        for (Core* core : {a.get(), b.get()}) EXPECT_TRUE(row_of(*core, "documents", estimate).is_null());
        EXPECT_TRUE(cloud.row(kAccount, estimate).is_null());
        EXPECT_EQ(told_a.removed_with_edit.size(), 1u);
        EXPECT_EQ(told_a.kept_edited, 0);
    }

    // Two edits of one settings row and one client: B's, made earlier while B could not reach the
    // cloud, reaches it first; C's later edits stand everywhere, and B is told they gave way.
    TempDir folders;
    auto cores = installations(folders);
    std::unique_ptr<Core>& b = cores[0];
    std::unique_ptr<Core>& c = cores[1];
    at(clock += 10);
    const std::string client = add_client(*b, "Két Kft.");
    sync_pass(*b);
    sync_pass(*c);
    at(clock += 60);
    Json::object supplier = stored_setting(*b, "supplier").object_items();
    supplier["phone"] = "+36 1 111 1111";
    ASSERT_TRUE(b->save_record({{"recordName", "supplier"}, {"value", Json(supplier).dump()}, {"synced", 0}}, "settings"));
    set_city(*b, client, "Pécs");
    at(clock += 60);
    supplier = stored_setting(*c, "supplier").object_items();
    supplier["email"] = "iroda@example.com";
    ASSERT_TRUE(c->save_record({{"recordName", "supplier"}, {"value", Json(supplier).dump()}, {"synced", 0}}, "settings"));
    set_city(*c, client, "Eger");
    at(clock += 60);
    sync_pass(*b);
    b->take_sync_notices();
    sync_pass(*c);
    const Core::SyncNotices told_c = c->take_sync_notices();
    sync_pass(*b);
    const Core::SyncNotices told_b = b->take_sync_notices();
    for (Core* core : {b.get(), c.get()}) {
        EXPECT_EQ(stored_setting(*core, "supplier")["email"], "iroda@example.com");
        EXPECT_EQ(row_of(*core, "clients", client)["city"].string_value(), "Eger");
        EXPECT_TRUE(pending(*core).empty());
    }
    EXPECT_EQ(Json::parse(cloud.row(kAccount, "supplier")["value"].string_value())["email"], "iroda@example.com");
    EXPECT_EQ(cloud.row(kAccount, client)["city"].string_value(), "Eger");
    EXPECT_EQ(std::multiset<std::string>(told_b.gave_way.begin(), told_b.gave_way.end()),
              (std::multiset<std::string>{"Két Kft."}));
    EXPECT_EQ(told_b.settings_gave_way, std::vector<std::string>{"supplier"});
    EXPECT_TRUE(told_c.gave_way.empty() && told_c.settings_gave_way.empty());
}

// Two installations number documents alike while one cannot reach the cloud: both documents stay, in
// both stores and the cloud. The one made offline takes the next number (a reported invoice keeps its
// number under another record name), and its maker is told once.
TEST_F(Sync, DocumentsNumberedAlikeApartAreBothKept) {
    auto a = installation("a");
    auto b = installation("b");
    auto make = [&](Core& core, const std::string& type, const std::string& text, std::time_t at, const char* nav = "") {
        set_clock([at] { return at; });
        return core.save_document({line(core, text, 1, 100)}, false,
                                  {{"type", type}, {"number", stored_value(core.read_next_number(type), "number")}, {"issue_date", "2026-03-01"},
                                   {"number_formatted", stored_value(core.read_next_number_formatted(type), "number")}, {"nav_transaction_id", nav}});
    };
    // "recordName number_formatted first line" of each document, here and in the cloud.
    auto documents = [](Core& core) {
        std::set<std::string> found;
        for (const Json::object& row : stored_rows(core, "SELECT d.recordName, d.number_formatted, l.name FROM documents d "
                                                         "JOIN document_lines l ON l.documentRecordName = d.recordName")) {
            const Json document(row);
            found.insert(document["recordName"].string_value() + " " + document["number_formatted"].string_value() + " " +
                         document["name"].string_value());
        }
        return found;
    };
    auto in_cloud = [&] {
        std::set<std::string> found;
        for (const CloudStore::Record& record : cloud.records(kAccount)) {
            const Json document = cloud.row(kAccount, record.name);
            if (record.type == "Documents")
                found.insert(record.name + " " + document["number_formatted"].string_value() + " " +
                             document["lines"][0]["name"].string_value());
        }
        return found;
    };

    const std::string estimate = make(*a, "ESTIMATE", "A terve", kNow + 10);
    const std::string invoice = make(*a, "INVOICE", "A számlája", kNow + 10, "TX-A");
    ASSERT_EQ(make(*b, "ESTIMATE", "B terve", kNow + 20), estimate);
    ASSERT_EQ(make(*b, "INVOICE", "B számlája", kNow + 20, "TX-B"), invoice);
    const Json offline = row_of(*b, "documents", estimate);
    const std::string invoice_number = row_of(*b, "documents", invoice)["number_formatted"].string_value();
    // A's uploads land between B's download and B's upload: B's creates find the names taken in the
    // cloud, which words its refusal of the creates as a conflict.
    cloud.answer_exists_as_conflict();
    cloud.hold("records/modify");
    std::thread b_pass([&] { sync_pass(*b); });
    ASSERT_TRUE(cloud.wait_held(std::chrono::seconds(20)));
    sync_pass(*a);
    cloud.release();
    b_pass.join();
    EXPECT_FALSE(calls_to(cloud, "records/lookup").empty());
    const Json moved(stored_rows(*b, "SELECT * FROM documents WHERE type = 'ESTIMATE' AND recordName <> ?", {estimate}).at(0));
    EXPECT_EQ(moved["number"].int_value(), offline["number"].int_value() + 1);
    // A page still holding B's estimate under its old name saves it where it went.
    EXPECT_EQ(b->save_document({line(*b, "B terve", 1, 100)}, false, offline.object_items()), moved["recordName"]);
    sync_pass(*b);
    sync_pass(*a);
    const std::set<std::string> both = {
        estimate + " " + offline["number_formatted"].string_value() + " A terve",
        moved["recordName"].string_value() + " " + moved["number_formatted"].string_value() + " B terve",
        invoice + " " + invoice_number + " A számlája", invoice + "-TX-B " + invoice_number + " B számlája"};
    EXPECT_EQ(documents(*a), both);
    EXPECT_EQ(documents(*b), both);
    EXPECT_EQ(in_cloud(), both);
    EXPECT_EQ(b->take_renumbered_documents(),
              Json(Json::array{Json::object{{"type", "ESTIMATE"}, {"created", offline["created"]},
                                            {"old", offline["number_formatted"]}, {"new", moved["number_formatted"]}}}));
    EXPECT_EQ(b->take_renumbered_documents(), Json(Json::array{}));
    EXPECT_TRUE(pending(*a).empty() && pending(*b).empty());

    // So also when B could not reach the cloud and its next download works, and for two estimates
    // of one number made in the same second; cloud records named like this installation's own
    // settings rows change nothing here.
    cloud.set_unreachable("b-session");
    make(*a, "DELIVERY_NOTE", "A szállítója", kNow + 30);
    const std::string same_second = make(*a, "ESTIMATE", "A második terve", kNow + 35);
    sync_pass(*a);
    make(*b, "DELIVERY_NOTE", "B szállítója", kNow + 40);
    ASSERT_EQ(make(*b, "ESTIMATE", "B második terve", kNow + 35), same_second);
    sync_pass(*b);
    cloud.set_unreachable("b-session", false);
    for (const std::string_view name : store::kLocalSettings)
        cloud.put_row(kAccount, "Settings", std::string(name), Json::object{{"value", "[\"FOREIGN\"]"}});
    sync_pass(*b);
    sync_pass(*a);
    std::set<std::string> renumbered_types;
    const Json renumbered = b->take_renumbered_documents();
    for (const Json& entry : renumbered.array_items())
        renumbered_types.insert(entry["type"].string_value());
    EXPECT_EQ(renumbered_types, (std::set<std::string>{"DELIVERY_NOTE", "ESTIMATE"}));
    EXPECT_EQ(count(*b, "SELECT * FROM settings WHERE value LIKE '%FOREIGN%'"), 0u);
    EXPECT_EQ(stored_setting(*b, "local")["syncToken"].string_value(), cloud.token(kAccount));
    EXPECT_EQ(documents(*a), documents(*b));
    EXPECT_EQ(documents(*b), in_cloud());
    EXPECT_EQ(documents(*b).size(), 8u);
    EXPECT_EQ(count(*b, "SELECT 1 FROM document_lines WHERE name = 'B második terve' AND documentRecordName <> '" +
                            same_second + "'"),
              1u);
}

// Two copies of one reported invoice, stored apart under two names and each taking its stock where
// its store saw it, become one on both installations with one take from the layers; each piece of
// the work on either copy is kept by its own time: a paid mark on the copy that goes, made on the
// other installation after the merge deleted it there, and a note edited later on the kept copy,
// whose change after the merge brings the copy's deletion down before it.
TEST_F(Sync, CopiesOfAReportedInvoiceKeepTheLaterWorkAndOneTake) {
    auto a = installation("a");
    auto b = installation("b");
    auto at = [](std::time_t seconds) { set_clock([seconds] { return kNow + seconds; }); };
    auto add_layer = [](Core& core) {
        core.post_inventory({Json::object{{"itemRecordName", "ITEM-M"}, {"item_name", "Raktári"}, {"quantity", 5},
                             {"price", 10}, {"item_type", "INVENTORY_TRACKING"}}},
                            Json::object{{"documentRecordName", ""}, {"reason", "ADD"}});
    };
    auto store_copy = [&](Core& core, const char* name) {
        Json::object sale = line(core, "Raktári", 1, 100).object_items();
        sale["itemRecordName"] = "ITEM-M";
        sale["item_type"] = "INVENTORY_TRACKING";
        Json::object copy{{"type", "INVOICE"}, {"number", 7}, {"issue_date", "2026-03-01"},
                          {"number_formatted", "SZ/2026-0007"}, {"nav_transaction_id", "TX-7"}};
        if (name) copy["recordName"] = name;
        return core.save_document({sale}, false, copy);
    };
    ASSERT_TRUE(a->save_record({{"recordName", "ITEM-M"}, {"name", "Raktári"}, {"type", "INVENTORY_TRACKING"}}, "items"));
    add_layer(*a);
    sync_pass(*a);
    sync_pass(*b);
    // B's copy under a name of an earlier version takes the only layer it knows; A's takes by LIFO
    // from a layer it added since.
    at(10);
    const std::string other = store_copy(*b, "INVOICE-2026-000003");
    sync_pass(*b);
    at(20);
    add_layer(*a);
    at(30);
    const std::string kept = store_copy(*a, nullptr);
    ASSERT_EQ(kept, "INVOICE-2026-000007");
    sync_pass(*a);
    ASSERT_TRUE(cloud.record(kAccount, other)->deleted);
    // B marks its copy paid before it hears of the merge; A edits the kept copy's note later.
    at(40);
    ASSERT_TRUE(store::mark_paid(*b, other, 1));
    at(50);
    Json::object edited = row_of(*a, "documents", kept).object_items();
    edited["header_note"] = "Átutalással fizetve";
    const auto lines = stored_rows(*a, "SELECT * FROM document_lines WHERE documentRecordName = ?", {kept});
    ASSERT_EQ(a->save_document({lines.begin(), lines.end()}, false, edited), kept);
    sync_pass(*a);
    at(60);
    sync_pass(*b);
    sync_pass(*a);

    const std::string invoice_sql = "SELECT recordName, paid, header_note, modified FROM documents WHERE nav_transaction_id = 'TX-7'";
    const std::string stock_sql = "SELECT recordName, documentRecordName, quantity, remaining_fifo, remaining_lifo, "
                                  "remaining_history_fifo, remaining_history_lifo FROM inventory ORDER BY recordName";
    EXPECT_EQ(dump(*a, invoice_sql),
              Json(Json::array{Json::object{{"recordName", kept}, {"paid", 1}, {"header_note", "Átutalással fizetve"},
                                            {"modified", static_cast<double>(kNow + 50) * 1000}}})
                  .dump());
    EXPECT_EQ(dump(*b, invoice_sql), dump(*a, invoice_sql));
    EXPECT_EQ(dump(*b, stock_sql), dump(*a, stock_sql));
    for (Core* core : {a.get(), b.get()}) {
        EXPECT_EQ(dump(*core, "SELECT SUM(quantity) AS stock, SUM(remaining_fifo) AS fifo, SUM(remaining_lifo) AS lifo, "
                              "COUNT(*) AS rows FROM inventory"),
                  Json(Json::array{Json::object{{"stock", 9}, {"fifo", 9}, {"lifo", 9}, {"rows", 3}}}).dump());
        EXPECT_EQ(count(*core, "SELECT 1 FROM inventory WHERE instr(remaining_history_lifo, 'INVOICE') > 0"), 1u);
        EXPECT_TRUE(pending(*core).empty());
    }
    EXPECT_EQ(cloud.row(kAccount, kept)["paid"].number_value(), 1);
    EXPECT_EQ(cloud.row(kAccount, kept)["header_note"], "Átutalással fizetve");

    // In one second B's status query hears DONE for an invoice (as it stores it) and A marks the
    // invoice paid; either goes up first. Both stay everywhere, and no save of a page opened before
    // the status came takes it away.
    std::time_t second = 70;
    for (const bool status_first : {true, false}) {
        at(second);
        const std::string invoice = a->save_document({line(*a, "Szolgáltatás", 1, 500)}, false,
                                                     {{"type", "INVOICE"}, {"issue_date", "2026-03-01"},
                                                      {"nav_transaction_id", status_first ? "TX-8" : "TX-9"}});
        sync_pass(*a);
        sync_pass(*b);
        const Json::object opened = row_of(*b, "documents", invoice).object_items();
        at(second + 10);
        ASSERT_TRUE(store::give_report_status(*b, invoice, "DONE"));
        ASSERT_TRUE(store::mark_paid(*a, invoice, 1));
        for (Core* core : status_first ? std::vector<Core*>{b.get(), a.get(), b.get()}
                                       : std::vector<Core*>{a.get(), b.get(), a.get()})
            sync_pass(*core);
        for (Core* core : {a.get(), b.get()}) {
            EXPECT_EQ(row_of(*core, "documents", invoice)["nav_status"], "DONE") << status_first;
            EXPECT_EQ(row_of(*core, "documents", invoice)["paid"].number_value(), 1) << status_first;
            EXPECT_TRUE(pending(*core).empty());
        }
        EXPECT_EQ(cloud.row(kAccount, invoice)["nav_status"], "DONE") << status_first;
        EXPECT_EQ(cloud.row(kAccount, invoice)["paid"].number_value(), 1) << status_first;
        Json::object edited = opened;
        edited["header_note"] = "Késői megjegyzés";
        const auto invoice_lines = stored_rows(*b, "SELECT * FROM document_lines WHERE documentRecordName = ?", {invoice});
        ASSERT_EQ(b->save_document({invoice_lines.begin(), invoice_lines.end()}, false, edited), invoice);
        EXPECT_EQ(row_of(*b, "documents", invoice)["nav_status"], "DONE");
        sync_pass(*b);
        second += 100;
    }
}

// What only moves forward keeps its later value over a stale copy an earlier version edits and
// uploads, and over a page saved again: a draft used up stays used up, a document keeps its id, and an
// upload owed stays owed whatever value that is no state the copy carries; an invoice keeps its
// transaction and the authority's status over a copy from before its report. The cloud gets them back.
TEST_F(Sync, StatesThatOnlyMoveForwardNeverMoveBack) {
    auto a = installation("a");
    // A draft kept for a refused report, and an invoice owing its accounting upload.
    const std::string draft = a->save_document({line(*a, "Elutasított", 1, 100)}, false, {{"type", "DRAFT"}});
    ASSERT_TRUE(store::run(*a, "UPDATE documents SET nav_status = 'refused', reference_number_formatted = 'SZ/2026-0001' "
                               "WHERE recordName = ?", {Json(draft)}));
    const std::string invoice = a->save_document({line(*a, "Szolgáltatás", 1, 100)}, false,
                                                 {{"type", "INVOICE"}, {"nav_transaction_id", "TX-1"}});
    ASSERT_TRUE(store::run(*a, "UPDATE documents SET cashbook_owed = 1, nav_status = 'DONE' WHERE recordName = ?",
                           {Json(invoice)}));
    sync_pass(*a);
    // The copy an earlier version holds: without what it knows nothing of.
    auto earlier = [&](const std::string& name) {
        Json::object row = cloud.row(kAccount, name).object_items();
        for (const char* unknown : {"document_id", "piece_modified", "cashbook_owed"}) row.erase(unknown);
        return row;
    };
    const Json::object stale = earlier(draft);
    // An invoice is issued from the draft: it is used up.
    ASSERT_TRUE(store::run(*a, "UPDATE documents SET reference_recordName = ?, reference_number_formatted = 'SZ/2026-0002', "
                               "synced = 0 WHERE recordName = ?", {Json(invoice), Json(draft)}));
    sync_pass(*a);
    ASSERT_EQ(Core::draft_keeping(cloud.row(kAccount, draft)).state, DraftKeeping::State::issued);

    // A copy edited later elsewhere comes down: its edit goes on here.
    auto edited_elsewhere = [&](const std::string& name, Json::object copy, const char* note, std::time_t at) {
        copy["header_note"] = note;
        copy["modified"] = static_cast<double>(at) * 1000;
        cloud.put_row(kAccount, "Documents", name, copy);
        sync_pass(*a);
        const Json row = row_of(*a, "documents", name);
        EXPECT_EQ(row["header_note"], note);
        return row;
    };
    // The earlier version's user edits its stale copy later.
    set_clock([] { return kNow + 60; });
    const Json kept = edited_elsewhere(draft, stale, "Régi változat", kNow + 60);
    EXPECT_EQ(stored_value(a->draft_keeping_of(draft), "report").state, DraftKeeping::State::issued);
    EXPECT_EQ(kept["reference_number_formatted"], "SZ/2026-0002");
    EXPECT_FALSE(kept["document_id"].string_value().empty());
    const Json uploaded = cloud.row(kAccount, draft);
    EXPECT_EQ(Core::draft_keeping(uploaded).state, DraftKeeping::State::issued);
    EXPECT_EQ(uploaded["reference_recordName"], invoice);
    EXPECT_EQ(uploaded["document_id"], kept["document_id"]);
    // Its page saved again: still used up.
    const auto draft_lines = stored_rows(*a, "SELECT * FROM document_lines WHERE documentRecordName = ?", {draft});
    ASSERT_EQ(a->save_document({draft_lines.begin(), draft_lines.end()}, false, kept.object_items()), draft);
    EXPECT_EQ(stored_value(a->draft_keeping_of(draft), "report").state, DraftKeeping::State::issued);

    // Values of the upload owed that are no state: none counts as later than owed.
    for (const Json& odd : {Json(3), Json(2.5), Json(1e300), Json("x")}) {
        Json::object copy = cloud.row(kAccount, invoice).object_items();
        copy["cashbook_owed"] = odd;
        cloud.put_row(kAccount, "Documents", invoice, copy);
        sync_pass(*a);
        EXPECT_EQ(a->cashbook_pending(), std::vector<std::string>{invoice}) << odd.dump();
        EXPECT_EQ(cloud.row(kAccount, invoice)["cashbook_owed"].number_value(), 1) << odd.dump();
    }
    // A copy of the invoice from before the authority named its transaction, edited later elsewhere:
    // its edit goes on, its transaction and status stay.
    Json::object before_report = cloud.row(kAccount, invoice).object_items();
    before_report["nav_transaction_id"] = "";
    before_report["nav_status"] = "";
    const Json reported = edited_elsewhere(invoice, before_report, "Bejelentés előtt", kNow + 120);
    EXPECT_EQ(reported["nav_transaction_id"], "TX-1");
    EXPECT_EQ(reported["nav_status"], "DONE");
    EXPECT_EQ(cloud.row(kAccount, invoice)["nav_transaction_id"], "TX-1");
    EXPECT_TRUE(pending(*a).empty());
    EXPECT_EQ(Core::draft_keeping(cloud.row(kAccount, draft)).state, DraftKeeping::State::issued);
}

}  // namespace
