// Cloud sync against later work: the cloud's copy of an own upload or an upload of unknown fate never
// undoes a later edit, and a deletion removes only the document it was made on.
#include "tests/sync_test/fixture.h"

namespace {

TEST_F(Sync, TheCloudsCopyOfOwnUploadNeverUndoesALaterLocalChange) {
    auto a = installation("a");
    auto b = installation("b");
    const std::string client = add_client(*a, "Visszhang Kft.", "Vác");
    const std::string item = new_record_name();
    ASSERT_TRUE(a->save_record({{"recordName", item}, {"name", "Tipli"}, {"price_type", "GROSS"}}, "items"));
    sync_pass(*a);
    sync_pass(*b);

    // The upload reaches the cloud but the closing download fails: the stored token stays before it.
    set_city(*a, client, "Vác 1");
    const std::string estimate = a->save_document({line(*a, "Terv", 1, 100)}, false, {{"type", "ESTIMATE"}});
    ASSERT_FALSE(estimate.empty());
    cloud.fail("changes/zone", CloudStore::Fault::status_500, 1);
    sync_pass(*a);
    EXPECT_EQ(cloud.row(kAccount, client)["city"].string_value(), "Vác 1");
    ASSERT_FALSE(cloud.row(kAccount, estimate).is_null());

    // Meanwhile the user edits the client again and deletes the document and the item.
    set_city(*a, client, "Vác 2");
    delete_row(*a, "documents", estimate);
    delete_row(*a, "items", item);
    const std::size_t before = cloud.calls().size();
    sync_pass(*a);
    EXPECT_EQ(row_of(*a, "clients", client)["city"].string_value(), "Vác 2");
    EXPECT_EQ(cloud.row(kAccount, client)["city"].string_value(), "Vác 2");
    EXPECT_TRUE(row_of(*a, "documents", estimate).is_null());
    EXPECT_EQ(count(*a, "SELECT * FROM document_lines WHERE documentRecordName = '" + estimate + "'"), 0u);
    EXPECT_TRUE(row_of(*a, "items", item).is_null());
    EXPECT_TRUE(cloud.record(kAccount, estimate)->deleted);
    EXPECT_TRUE(cloud.record(kAccount, item)->deleted);
    EXPECT_TRUE(pending(*a).empty());
    // Each record went up once: the client's new city and the two deletions, each with its record.
    auto modify = calls_to(cloud, "records/modify", before);
    ASSERT_EQ(modify.size(), 1u);
    std::multiset<std::string> sent;
    for (const Json& op : modify[0].body["operations"].array_items())
        sent.insert(op["operationType"].string_value() + " " + op["record"]["recordName"].string_value());
    EXPECT_EQ(sent, (std::multiset<std::string>{"forceReplace " + client, "delete " + estimate, "forceDelete " + item,
                                                "forceReplace deleted." + estimate, "forceReplace deleted." + item}));

    // The reply of an upload is lost and the closing download fails too; the client is edited again
    // and the program restarts before the next pass.
    set_city(*a, client, "Vác 3");
    cloud.fail("records/modify", CloudStore::Fault::close_connection, 0, true);
    cloud.fail("changes/zone", CloudStore::Fault::close_connection, 1);
    sync_pass(*a);
    EXPECT_EQ(cloud.row(kAccount, client)["city"].string_value(), "Vác 3");
    EXPECT_EQ(row_of(*a, "clients", client)["synced"].number_value(), 0);
    set_city(*a, client, "Vác 4");
    a.reset();
    a = installation("a");
    sync_pass(*a);
    EXPECT_EQ(row_of(*a, "clients", client)["city"].string_value(), "Vác 4");
    EXPECT_EQ(cloud.row(kAccount, client)["city"].string_value(), "Vác 4");
    EXPECT_TRUE(pending(*a).empty());

    // The other installation ends with the same rows.
    sync_pass(*b);
    for (const std::string table : {"clients", "items", "documents", "document_lines"})
        EXPECT_EQ(dump(*a, "SELECT * FROM " + table + " ORDER BY 1"), dump(*b, "SELECT * FROM " + table + " ORDER BY 1"))
            << table;
    EXPECT_EQ(row_of(*b, "clients", client)["city"].string_value(), "Vác 4");
}

TEST_F(Sync, AnUploadOfUnknownFateIsNotSentAgainOverTheOtherInstallationsEdit) {
    auto a = installation("a");
    auto b = installation("b");
    const std::string client = add_client(*b, "Kétes Kft.", "Eger");
    sync_pass(*b);
    sync_pass(*a);

    // B's upload reaches the cloud, its reply is lost, and the closing download fails.
    set_city(*b, client, "Eger B");
    cloud.fail("records/modify", CloudStore::Fault::drop, 0, true);
    cloud.fail("changes/zone", CloudStore::Fault::status_500, 1);
    sync_pass(*b);
    EXPECT_EQ(row_of(*b, "clients", client)["synced"].number_value(), 0);

    // A takes B's change and edits it.
    sync_pass(*a);
    ASSERT_EQ(row_of(*a, "clients", client)["city"].string_value(), "Eger B");
    set_city(*a, client, "Eger A");

    // B's next download fails: B cannot tell whether the cloud has its row, and does not send it again.
    cloud.fail("changes/zone", CloudStore::Fault::status_500, 0);
    std::size_t before = cloud.calls().size();
    EXPECT_TRUE(sync_pass(*b).is_null());
    EXPECT_TRUE(calls_to(cloud, "records/modify", before).empty());
    // A completed download shows the cloud has it.
    before = cloud.calls().size();
    EXPECT_TRUE(sync_pass(*b).is_null());
    EXPECT_TRUE(calls_to(cloud, "records/modify", before).empty());
    EXPECT_TRUE(pending(*b).empty());

    // A's edit, made on B's change, stands everywhere.
    sync_pass(*a);
    sync_pass(*b);
    for (Core* core : {a.get(), b.get()}) EXPECT_EQ(row_of(*core, "clients", client)["city"].string_value(), "Eger A");
    EXPECT_EQ(cloud.row(kAccount, client)["city"].string_value(), "Eger A");

    // Nor is a deletion of unknown fate sent again.
    delete_row(*b, "clients", client);
    cloud.fail("records/modify", CloudStore::Fault::drop, 0, true);
    cloud.fail("changes/zone", CloudStore::Fault::drop, 1);
    sync_pass(*b);
    ASSERT_EQ(count(*b, "SELECT * FROM deleted"), 1u);
    cloud.fail("changes/zone", CloudStore::Fault::drop, 0);
    before = cloud.calls().size();
    sync_pass(*b);
    EXPECT_TRUE(calls_to(cloud, "records/modify", before).empty());
    sync_pass(*b);
    EXPECT_EQ(count(*b, "SELECT * FROM deleted"), 0u);
    EXPECT_TRUE(cloud.record(kAccount, client)->deleted);

    // A's new client lands, its reply lost; B edits it and deletes it. A's next download lists the
    // zone from its start and finds only the record of the deletion, made after B saw A's copy: that
    // copy goes, told, and is not sent up again. An edit A made since its upload stays, told kept.
    for (const bool edited_since : {false, true}) {
        const std::string made = add_client(*a, "Elveszett Kft.", "Vác");
        cloud.fail("records/modify", CloudStore::Fault::drop, 0, true);
        cloud.fail("changes/zone", CloudStore::Fault::status_500, 1);
        sync_pass(*a);
        ASSERT_EQ(row_of(*a, "clients", made)["synced"].number_value(), 0);
        sync_pass(*b);
        set_city(*b, made, "Vác B");
        sync_pass(*b);
        delete_row(*b, "clients", made);
        sync_pass(*b);
        if (edited_since) set_city(*a, made, "Vác A");
        cloud.forget_tokens(kAccount);
        a->take_sync_notices();
        sync_pass(*a);
        const SyncNotices told = a->take_sync_notices();
        EXPECT_EQ(told.removed, edited_since ? 0 : 1);
        EXPECT_EQ(told.kept_edited, edited_since ? 1 : 0);
        EXPECT_EQ(row_of(*a, "clients", made).is_null(), !edited_since);
        EXPECT_EQ(cloud.row(kAccount, made).is_null(), !edited_since);
    }
}

// A deletion removes the document it was made on, never another one under the same name: not one made
// elsewhere with the deleted one's number, nor one made in the place of one deleted here, whatever
// happens to the uploads and downloads between.
TEST_F(Sync, ADeletionRemovesOnlyTheDocumentItWasMadeOn) {
    auto a = installation("a");
    auto b = installation("b");
    auto make = [&](Core& core, const std::string& text) {
        return core.save_document({line(core, text, 1, 100)}, false, {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
    };
    // "recordName first line" of each document, here and in the cloud.
    auto documents = [](Core& core) {
        std::set<std::string> found;
        for (const Json::object& row : stored_rows(core, "SELECT d.recordName, l.name FROM documents d "
                                                         "JOIN document_lines l ON l.documentRecordName = d.recordName"))
            found.insert(Json(row)["recordName"].string_value() + " " + Json(row)["name"].string_value());
        return found;
    };
    auto in_cloud = [&] {
        std::set<std::string> found;
        for (const CloudStore::Record& record : cloud.records(kAccount))
            if (record.type == "Documents")
                found.insert(record.name + " " + cloud.row(kAccount, record.name)["lines"][0]["name"].string_value());
        return found;
    };
    // The installations named and the cloud hold the same documents: `held`.
    auto expect_held = [&](std::initializer_list<Core*> cores, const std::set<std::string>& held) {
        for (Core* core : cores) EXPECT_EQ(documents(*core), held);
        EXPECT_EQ(in_cloud(), held);
    };
    // An installation told of one removal alone, nothing renumbered, sent again or left to send.
    auto expect_one_removal_told = [](Core& core) {
        EXPECT_TRUE(pending(core).empty());
        EXPECT_EQ(core.take_renumbered_documents(), Json(Json::array{}));
        const Core::SyncNotices told = core.take_sync_notices();
        EXPECT_EQ(told.removed, 1);
        EXPECT_EQ(told.resent, 0);
    };

    // A uploads an estimate, deletes it and makes another, which takes the same number before the
    // deletion went up. A's passes meet a download cut short, an upload dropped and one carried out
    // with its reply lost; the deleted estimate never comes back.
    const std::string replaced = make(*a, "A első terve");
    sync_pass(*a);
    sync_pass(*b);
    set_clock([] { return kNow + 10; });
    delete_row(*a, "documents", replaced);
    ASSERT_EQ(make(*a, "A második terve"), replaced);
    cloud.fail("changes/zone", CloudStore::Fault::close_connection);
    cloud.fail("records/modify", CloudStore::Fault::drop);
    sync_pass(*a);
    cloud.fail("records/modify", CloudStore::Fault::status_500, 0, true);
    sync_pass(*a);
    sync_pass(*a);
    sync_pass(*b);
    std::set<std::string> expected = {replaced + " A második terve"};
    expect_held({a.get(), b.get()}, expected);
    EXPECT_TRUE(pending(*a).empty() && pending(*b).empty());

    // B makes an estimate and deletes it while A cannot reach the cloud; A makes its own estimate,
    // which takes the same number. B's deletion leaves A's estimate alone.
    cloud.set_unreachable("a-session");
    set_clock([] { return kNow + 20; });
    const std::string estimate = make(*b, "B terve");
    sync_pass(*b);
    set_clock([] { return kNow + 30; });
    ASSERT_EQ(make(*a, "A harmadik terve"), estimate);
    sync_pass(*a);
    delete_row(*b, "documents", estimate);
    sync_pass(*b);
    ASSERT_TRUE(cloud.record(kAccount, estimate)->deleted);
    cloud.set_unreachable("a-session", false);
    sync_pass(*a);
    sync_pass(*b);
    expected.insert(estimate + " A harmadik terve");
    expect_held({a.get(), b.get()}, expected);
    EXPECT_TRUE(pending(*a).empty() && pending(*b).empty());
    for (const std::string& name : {replaced, estimate})
        EXPECT_EQ(row_of(*a, "documents", name)["recordChangeTag"], row_of(*b, "documents", name)["recordChangeTag"]);

    // A deletes the second estimate and makes another under its number, while B's edit of the deleted
    // one reaches the cloud before A's upload: the cloud refuses the deletion and the create. A keeps
    // B's edit under the name and its own estimate under the next number.
    set_clock([] { return kNow + 40; });
    ASSERT_FALSE(b->save_document({line(*b, "B javítása", 1, 200)}, false, row_of(*b, "documents", estimate).object_items())
                     .empty());
    set_clock([] { return kNow + 50; });
    delete_row(*a, "documents", estimate);
    ASSERT_EQ(make(*a, "A negyedik terve"), estimate);
    cloud.hold("records/modify");
    std::thread racing([&] { sync_pass(*a); });
    ASSERT_TRUE(cloud.wait_held(std::chrono::seconds(20)));
    sync_pass(*b);
    cloud.release();
    racing.join();
    sync_pass(*b);
    const std::string moved = Json(stored_rows(*a, "SELECT documentRecordName FROM document_lines WHERE name = ?",
                                               {"A negyedik terve"}).at(0))["documentRecordName"].string_value();
    EXPECT_NE(moved, estimate);
    expected.erase(estimate + " A harmadik terve");
    expected.insert({estimate + " B javítása", moved + " A negyedik terve"});
    expect_held({a.get(), b.get()}, expected);
    EXPECT_TRUE(pending(*a).empty() && pending(*b).empty());
    // A is told once that its deletion did not happen.
    const std::vector<std::string> overtaken{estimate};  // an estimate without a number is known by its name
    EXPECT_EQ(a->take_sync_notices().overtaken, overtaken);
    EXPECT_TRUE(a->take_sync_notices().overtaken.empty());

    // A deletes an estimate as an earlier version did (the deletion knows no change tag) and makes
    // another under its number; the upload is answered 500, or dropped, and looked up, which finds the
    // deleted copy. It never comes back: the deletion and the new estimate go up, and the new one is
    // everywhere.
    for (const CloudStore::Fault fault : {CloudStore::Fault::status_500, CloudStore::Fault::drop}) {
        set_clock([] { return kNow + 60; });
        const std::string remade = make(*a, "A régi terve");
        sync_pass(*a);
        sync_pass(*b);
        ASSERT_TRUE(store::run(*a, "INSERT INTO deleted(recordName) VALUES (?)", {remade}));
        ASSERT_TRUE(store::run(*a, "DELETE FROM documents WHERE recordName = ?", {remade}));
        ASSERT_TRUE(store::run(*a, "DELETE FROM document_lines WHERE documentRecordName = ?", {remade}));
        set_clock([] { return kNow + 70; });
        ASSERT_EQ(make(*a, "A új terve"), remade);
        const std::size_t before = cloud.calls().size();
        cloud.fail("records/modify", fault);
        sync_pass(*a);
        EXPECT_EQ(calls_to(cloud, "records/lookup", before).size(), 1u);
        for (Core* core : {b.get(), a.get(), b.get()}) sync_pass(*core);
        expected.insert(remade + " A új terve");
        expect_held({a.get(), b.get()}, expected);
        EXPECT_TRUE(pending(*a).empty() && pending(*b).empty());
        delete_row(*a, "documents", remade);
        sync_pass(*a);
        sync_pass(*b);
        expected.erase(remade + " A új terve");
    }

    // C's first listing is cut after the page that brings a new estimate of A; A deletes it and makes
    // another under its number. The listing goes on: the record of the deletion names the very copy C
    // brought, which goes, and the new estimate takes its name. Nothing is renumbered nor sent again.
    set_clock([] { return kNow + 80; });
    const std::string listed = make(*a, "A listázott terve");
    sync_pass(*a);
    auto c = installation("c");
    cloud.set_page_limit(static_cast<int>(cloud.records(kAccount).size()));
    add_client(*a, "Később jött");
    sync_pass(*a);
    cloud.fail("changes/zone", CloudStore::Fault::close_connection, 1);
    sync_pass(*c);
    ASSERT_EQ(row_of(*c, "documents", listed)["recordChangeTag"], row_of(*a, "documents", listed)["recordChangeTag"]);
    cloud.set_page_limit(0);
    set_clock([] { return kNow + 90; });
    delete_row(*a, "documents", listed);
    ASSERT_EQ(make(*a, "A helyette készült terve"), listed);
    sync_pass(*a);
    sync_pass(*c);
    for (Core* core : {a.get(), b.get(), c.get()}) sync_pass(*core);
    expected.insert(listed + " A helyette készült terve");
    expect_held({c.get(), a.get()}, expected);
    expect_one_removal_told(*c);

    // C makes an estimate while it cannot reach the cloud, and B makes one under the same number and
    // sends it up. C's listing (its token lapsed), cut after the page that brings B's, moves C's own,
    // never confirmed, to the next free number, told as made here. B deletes its estimate, and C lists
    // the zone again: the record of the deletion names B's copy (name and change tag), which goes, told
    // deleted on another computer. C's own estimate stays, and goes up.
    cloud.set_unreachable("c-session");
    set_clock([] { return kNow + 100; });
    const std::string made_here = make(*c, "C terve");
    ASSERT_EQ(make(*b, "B újabb terve"), made_here);
    sync_pass(*b);
    add_client(*b, "Utána jött");
    sync_pass(*b);
    cloud.set_unreachable("c-session", false);
    cloud.forget_tokens(kAccount);
    cloud.set_page_limit(static_cast<int>(cloud.records(kAccount).size()) - 1);
    cloud.fail("changes/zone", CloudStore::Fault::close_connection, 2);
    sync_pass(*c);
    cloud.set_page_limit(0);
    ASSERT_EQ(row_of(*c, "documents", made_here)["recordChangeTag"], row_of(*b, "documents", made_here)["recordChangeTag"]);
    const std::string moved_here = Json(stored_rows(*c, "SELECT documentRecordName FROM document_lines WHERE name = ?",
                                                    {"C terve"}).at(0))["documentRecordName"].string_value();
    ASSERT_NE(moved_here, made_here);
    ASSERT_TRUE(cloud.row(kAccount, moved_here).is_null());
    delete_row(*b, "documents", made_here);
    sync_pass(*b);
    cloud.forget_tokens(kAccount);
    for (Core* core : {c.get(), a.get(), b.get(), c.get()}) sync_pass(*core);
    expected.insert(moved_here + " C terve");
    expect_held({a.get(), b.get(), c.get()}, expected);
    EXPECT_TRUE(pending(*c).empty());
    const Json renumbered = c->take_renumbered_documents();
    ASSERT_EQ(renumbered.array_items().size(), 1u);
    EXPECT_EQ(renumbered[0]["new"], row_of(*c, "documents", moved_here)["number_formatted"]);
    EXPECT_FALSE(renumbered[0]["from_cloud"].bool_value());
    const Core::SyncNotices told_moved = c->take_sync_notices();
    EXPECT_EQ(told_moved.removed, 1);
    EXPECT_EQ(told_moved.resent, 0);
    EXPECT_TRUE(told_moved.kept_unconfirmed.empty());

    // C holds an estimate of A's as confirmed; A edits it (its upload replaces C's copy in the cloud),
    // then deletes it and makes another under its number. C's listing brings the new one under the
    // name: the record of the deletion names A's edited copy and the one it was made on, C's, which
    // goes, told deleted on another computer. Nothing is renumbered nor sent again.
    set_clock([] { return kNow + 110; });
    const std::string edited = make(*a, "A szerkesztett terve");
    sync_pass(*a);
    sync_pass(*c);
    set_clock([] { return kNow + 120; });
    ASSERT_FALSE(a->save_document({line(*a, "A javított terve", 1, 300)}, false,
                                  row_of(*a, "documents", edited).object_items())
                     .empty());
    sync_pass(*a);
    delete_row(*a, "documents", edited);
    ASSERT_EQ(make(*a, "A utolsó terve"), edited);
    sync_pass(*a);
    cloud.forget_tokens(kAccount);
    sync_pass(*c);
    for (Core* core : {a.get(), b.get(), c.get()}) sync_pass(*core);
    expected.insert(edited + " A utolsó terve");
    expect_held({a.get(), c.get()}, expected);
    expect_one_removal_told(*c);

    // A deletes an estimate that never went up and makes another under its number, whose upload is
    // carried out with its reply lost, its look-up dropped and the closing download cut: A deletes it
    // knowing no change tag. The next download brings A's own upload, the very copy deleted, which goes
    // from the cloud and never comes back to A.
    set_clock([] { return kNow + 130; });
    const std::string unsent = make(*a, "A el nem küldött terve");
    delete_row(*a, "documents", unsent);
    ASSERT_EQ(make(*a, "A válasz nélküli terve"), unsent);
    cloud.fail("records/modify", CloudStore::Fault::drop, 0, true);
    cloud.fail("records/lookup", CloudStore::Fault::drop);
    cloud.fail("changes/zone", CloudStore::Fault::close_connection, 1);
    sync_pass(*a);
    ASSERT_FALSE(cloud.row(kAccount, unsent).is_null());
    ASSERT_EQ(row_of(*a, "documents", unsent)["recordChangeTag"], "");
    delete_row(*a, "documents", unsent);
    for (Core* core : {a.get(), b.get(), a.get()}) sync_pass(*core);
    expect_held({a.get(), b.get()}, expected);
    EXPECT_TRUE(pending(*a).empty());
}

}  // namespace
