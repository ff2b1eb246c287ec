// Cloud sync and the company's zone: a zone made anew takes up the rows of the old one, a zone put back
// to an older state gets back the rows it lost, and a zone identity of any shape is learnt as it stands.
#include "tests/sync_test/fixture.h"

namespace {

// The company's zone is deleted and made anew, and later deleted and left so: each installation takes a
// zone made anew for another zone than the one it knew and makes a missing one anew, sends up every
// row and setting it held (a long list of them in one pass), and says so once; a new installation
// finds every row and setting there.
TEST_F(Sync, AZoneMadeAnewTakesUpTheRowsOfTheOldOne) {
    cloud.put_accounts(Json::array{Json::object{{"id", kAccount}, {"name", "Fő cég"}}});
    auto a = installation("a");
    auto b = installation("b");
    const std::string client = add_client(*a, "Újra Kft.");
    for (int index = 0; index < 230; ++index) add_client(*a, "Ügyfél " + std::to_string(index));
    Json::object supplier = stored_setting(*a, "supplier").object_items();
    supplier["name"] = "Felhő Bt.";
    ASSERT_TRUE(a->save_record({{"recordName", "supplier"}, {"value", Json(supplier).dump()}}, "settings"));
    const std::string estimate = a->save_document({line(*a, "Terv", 1, 100)}, false,
                                                  {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
    sync_pass(*a);
    EXPECT_TRUE(pending(*a).empty());
    const std::string invoice = b->save_document({line(*b, "Számla", 2, 300)}, false,
                                                 {{"type", "INVOICE"}, {"issue_date", "2026-03-01"}});
    sync_pass(*b);
    sync_pass(*a);
    const auto zone_operation = [](const std::string& operation) {
        return Json::object{{"operations", Json::object{{"operationType", operation},
                                                        {"zone", Json::object{{"zoneID", Json::object{
                                                                                             {"zoneName", kAccount}}}}}}}};
    };
    const std::string settings_sql =
        "SELECT recordName, value FROM settings WHERE synced >= 0 AND recordName <> 'local' ORDER BY recordName";
    // Every row and setting of the installation is in the cloud, as it holds them.
    const auto all_in_cloud = [&](Core& core) {
        std::size_t rows = 0;
        for (const std::string table : {"settings", "clients", "documents"})
            for (const Json::object& row : stored_rows(core, "SELECT recordName FROM " + table + " WHERE synced >= 0")) {
                EXPECT_FALSE(cloud.row(kAccount, Json(row)["recordName"].string_value()).is_null())
                    << table << " " << Json(row)["recordName"].string_value();
                ++rows;
            }
        return rows > 240;
    };
    std::time_t second = 60;
    for (const bool made_anew : {true, false}) {
        SCOPED_TRACE(made_anew ? "the zone made anew" : "the zone deleted");
        a->cloudkit_request("zones/modify", zone_operation("delete"), empty_completion());
        if (made_anew) a->cloudkit_request("zones/modify", zone_operation("create"), empty_completion());
        ASSERT_TRUE(cloud.records(kAccount).empty());
        ASSERT_EQ(cloud.has_zone(kAccount), made_anew);

        set_clock([second] { return kNow + second; });
        sync_pass(*b);
        if (!made_anew) {
            // Missing while still listed, the zone is made again only once it stays so a while.
            EXPECT_FALSE(cloud.has_zone(kAccount));
            set_clock([second] { return kNow + second + 300; });
            sync_pass(*b);
        }
        EXPECT_TRUE(pending(*b).empty());
        EXPECT_TRUE(all_in_cloud(*b));
        for (Core* core : {a.get(), b.get()}) {
            sync_pass(*core);
            EXPECT_TRUE(pending(*core).empty());
        }
        EXPECT_TRUE(all_in_cloud(*a));
        EXPECT_TRUE(a->take_sync_notices().zone_made_anew);
        EXPECT_TRUE(b->take_sync_notices().zone_made_anew);
        EXPECT_FALSE(b->take_sync_notices().zone_made_anew);
        for (const std::string& name : {client, estimate, invoice}) EXPECT_FALSE(cloud.row(kAccount, name).is_null()) << name;
        EXPECT_EQ(Json::parse(cloud.row(kAccount, "supplier")["value"].string_value())["name"], "Felhő Bt.");
        auto c = installation(made_anew ? "c" : "d");
        sync_pass(*c);
        for (const std::string sql : {"SELECT * FROM clients", "SELECT * FROM documents ORDER BY recordName",
                                      "SELECT * FROM document_lines ORDER BY id"}) {
            EXPECT_EQ(dump(*a, sql), dump(*b, sql)) << sql;
            EXPECT_EQ(count(*c, sql), count(*a, sql)) << sql;
        }
        EXPECT_EQ(dump(*c, settings_sql), dump(*a, settings_sql));
        EXPECT_EQ(stored_setting(*c, "supplier")["name"], "Felhő Bt.");
        EXPECT_FALSE(c->take_sync_notices().zone_made_anew);
        second += 600;
    }
}

// An installation whose downloads fail still uploads a client, which the cloud confirms. The zone is
// deleted and made anew, and another installation sends its own rows and a new identity record up to
// it, and a record that cannot be read. The first listing that works finds no deletion written for the
// client: it keeps it and sends it again, told so, and the other installation gets it.
// A third installation's listing of the new zone is cut after its first page, while the second, which
// never saw the estimate the third had confirmed in the old zone, makes one under its number and
// deletes it: the listing's next pages bring that deletion of the number and its record, which names
// the other copy, so the estimate stays, and the listing's end sends it again for every installation.
// An estimate the first sends up before a download fails comes back to it under its number after a
// listing moved it aside: it is stored once.
TEST_F(Sync, AZoneMadeAnewUnderAnInstallationWhoseDownloadsFailedKeepsItsRows) {
    auto a = installation("a");
    auto b = installation("b");
    auto c = installation("c");
    const std::string own = add_client(*b, "Saját Kft.");
    sync_pass(*b);
    const std::string estimate = c->save_document({line(*c, "Terv", 1, 100)}, false,
                                                  {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
    sync_pass(*c);
    ASSERT_FALSE(cloud.row(kAccount, estimate).is_null());
    std::atomic<bool> a_downloads_fail = true;
    // While not negative, how many change requests are still answered before the rest fail.
    std::atomic<int> answered_before_cut = -1;
    cloud.set_fault_policy([&](const std::string& endpoint) -> std::optional<CloudStore::FaultChoice> {
        if (endpoint != "changes/zone") return std::nullopt;
        if (a_downloads_fail || answered_before_cut == 0) return CloudStore::FaultChoice{CloudStore::Fault::drop, false};
        if (answered_before_cut > 0) --answered_before_cut;
        return std::nullopt;
    });
    const std::string client = add_client(*a, "Feltöltött Kft.");
    sync_pass(*a);
    ASSERT_FALSE(cloud.row(kAccount, client).is_null());
    ASSERT_TRUE(pending(*a).empty());
    a_downloads_fail = false;

    cloud.remake_zone(kAccount);
    set_clock([] { return kNow + 60; });
    sync_pass(*b);
    ASSERT_FALSE(cloud.row(kAccount, own).is_null());
    EXPECT_TRUE(b->take_sync_notices().zone_made_anew);
    // A record in the new zone that cannot be read proves nothing of the rows it does not name.
    cloud.put_record(kAccount, "Items", "ITEM-BAD", Json::object{{"data", Json::object{{"value", "[1, 2]"}}}});
    // The refused token and the listing's first page are answered, the rest is not.
    cloud.set_page_limit(1);
    answered_before_cut = 2;
    sync_pass(*c);
    answered_before_cut = -1;
    cloud.set_page_limit(0);
    ASSERT_TRUE(stored_value(sync_state::read_stored(*c), "the sync state").listing.under_way);
    const std::string other = b->save_document({line(*b, "Másik terv", 1, 200)}, false,
                                               {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
    ASSERT_EQ(other, estimate);
    sync_pass(*b);
    delete_row(*b, "documents", other);
    sync_pass(*b);
    ASSERT_TRUE(cloud.row(kAccount, other).is_null());
    sync_pass(*c);
    const Core::SyncNotices told_c = c->take_sync_notices();
    EXPECT_EQ(told_c.removed, 0);
    EXPECT_TRUE(told_c.zone_made_anew);
    sync_pass(*a);
    sync_pass(*b);
    EXPECT_EQ(a->take_set_aside_records(), Json(Json::array{Json::object{{"recordName", "ITEM-BAD"}, {"recordType", "Items"}}}));
    const Core::SyncNotices told = a->take_sync_notices();
    EXPECT_EQ(told.removed, 0);
    EXPECT_EQ(told.resent, 1);
    for (Core* core : {a.get(), b.get()}) {
        EXPECT_EQ(row_of(*core, "clients", client)["name"], "Feltöltött Kft.");
        EXPECT_EQ(row_of(*core, "clients", own)["name"], "Saját Kft.");
        EXPECT_TRUE(pending(*core).empty());
    }
    EXPECT_EQ(cloud.row(kAccount, client)["name"], "Feltöltött Kft.");
    // The third installation's estimate, under its number, with its own line.
    sync_pass(*c);
    for (Core* core : {a.get(), b.get(), c.get()}) {
        const auto lines = stored_rows(*core, "SELECT name FROM document_lines WHERE documentRecordName = ?", {estimate});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(Json(lines.front())["name"], "Terv");
        EXPECT_TRUE(pending(*core).empty());
    }

    // A sends up an estimate, which the cloud confirms, and the download after it fails; the zone is
    // backed up. Made anew, it gets B's estimate under the same number. A's listing, cut after each
    // page, brings B's and moves A's own to the next number to wait for the listing's end; then the cloud
    // is put back to the backup, and A's next listing brings A's estimate, its own upload, back under its
    // number: that is the copy moved aside, which goes, and no copy of the estimate goes up as new. A is
    // told nothing of it: the estimate stands under its number, and nobody deleted it. So it does
    // where another computer sent the estimate up again unchanged before the backup (as a listing's end
    // does after the zone was made anew): the cloud put back gives it a change tag A's copy never had.
    // And where A edited its estimate after the backup, the listing moving the edit aside: the edit goes
    // on under the number, and the estimate stays one document. Where no put-back comes and A's listing
    // is given up for a download of changes (from a token not the listing's), the estimate moved aside
    // goes up under its new number, told as sent again, and B gets it. And where C had made an estimate
    // under the next number before the backup: the listing after the put-back brings C's first, moving
    // A's copy aside again, and then A's own under its number: the copy moved aside goes all the same.
    struct Step {
        bool sent_again_unchanged;
        bool edited_after_backup;
        bool listing_given_up;
        bool another_under_next_number = false;
    };
    for (const Step step : {Step{false, false, false}, Step{true, false, false}, Step{false, true, false},
                            Step{false, false, true}, Step{true, false, false, true}}) {
        std::atomic<bool> uploaded = false;
        cloud.set_fault_policy([&](const std::string& endpoint) -> std::optional<CloudStore::FaultChoice> {
            if (endpoint == "records/modify") uploaded = true;
            if (uploaded && endpoint == "changes/zone") return CloudStore::FaultChoice{CloudStore::Fault::drop, false};
            return std::nullopt;
        });
        const std::string a_number = a->save_document({line(*a, "A terve", 1, 100)}, false,
                                                      {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
        const Json own_estimate = row_of(*a, "documents", a_number)["document_id"];
        sync_pass(*a);
        ASSERT_FALSE(row_of(*a, "documents", a_number)["recordChangeTag"].string_value().empty());
        Json next_estimate;
        if (step.another_under_next_number) {
            cloud.set_fault_policy({});
            sync_pass(*c);
            const std::string next = c->save_document({line(*c, "C terve", 1, 300)}, false,
                                                      {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
            ASSERT_NE(next, a_number);
            next_estimate = row_of(*c, "documents", next)["document_id"];
            sync_pass(*c);
        }
        if (step.sent_again_unchanged) cloud.put_record(kAccount, "Documents", a_number, cloud.record(kAccount, a_number)->fields);
        const auto backup = cloud.back_up(kAccount);
        cloud.remake_zone(kAccount);
        set_clock([] { return kNow + 120; });
        if (step.edited_after_backup) {
            set_clock([] { return kNow + 180; });
            Json::object edited = row_of(*a, "documents", a_number).object_items();
            edited["header_note"] = "Módosított terv";
            const auto lines = stored_rows(*a, "SELECT * FROM document_lines WHERE documentRecordName = ?", {a_number});
            ASSERT_EQ(a->save_document({lines.begin(), lines.end()}, false, edited), a_number);
        }
        ASSERT_EQ(b->save_document({line(*b, "B terve", 1, 200)}, false,
                                   {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}}),
                  a_number);
        const Json other_estimate = row_of(*b, "documents", a_number)["document_id"];
        cloud.set_fault_policy({});
        sync_pass(*b);
        std::atomic<int> downloads = 0;
        cloud.set_page_limit(1);
        cloud.set_fault_policy([&](const std::string& endpoint) -> std::optional<CloudStore::FaultChoice> {
            if (endpoint == "changes/zone" && ++downloads > 2)
                return CloudStore::FaultChoice{CloudStore::Fault::drop, false};
            return std::nullopt;
        });
        for (int pass = 0; pass < 20 && row_of(*a, "documents", a_number)["document_id"] == own_estimate; ++pass) {
            downloads = 0;
            sync_pass(*a);
        }
        ASSERT_EQ(row_of(*a, "documents", a_number)["document_id"], other_estimate);
        cloud.set_fault_policy({});
        cloud.set_page_limit(0);
        // A's edit moved aside for B's estimate under the number: A's upload was answered, so A is told
        // that another computer's document stands there and its own went up under the next number,
        // never that it may have been deleted elsewhere. Nothing is told after the put-back.
        EXPECT_TRUE(a->take_sync_notices().kept_unconfirmed.empty());
        if (step.edited_after_backup) {
            const Json moved_aside = stored_setting(*a, store::kRenumberedRow);
            ASSERT_EQ(moved_aside.array_items().size(), 1u) << moved_aside.dump();
            EXPECT_TRUE(moved_aside[0]["from_cloud"].bool_value()) << moved_aside.dump();
        }
        if (step.listing_given_up) {
            a->fetch_zone_changes(Json::object{{"zoneID", Json::object{{"zoneName", kAccount}}},
                                               {"syncToken", cloud.token(kAccount)}},
                                  [](Json) {});
            ASSERT_FALSE(stored_value(sync_state::read_stored(*a), "the sync state").listing.under_way);
            for (Core* core : {a.get(), b.get()}) sync_pass(*core);
            EXPECT_EQ(a->take_sync_notices().resent, 1);
            EXPECT_EQ(a->take_renumbered_documents().array_items().size(), 1u);
            EXPECT_EQ(row_of(*b, "documents", a_number)["document_id"], other_estimate);
        } else {
            cloud.restore(kAccount, *backup, false);
            for (Core* core : {a.get(), b.get(), a.get(), b.get()}) sync_pass(*core);
            EXPECT_EQ(a->take_renumbered_documents(), Json(Json::array{}));
            EXPECT_TRUE(a->take_sync_notices().kept_unconfirmed.empty());
            EXPECT_EQ(row_of(*a, "documents", a_number)["document_id"], own_estimate);
        }
        if (step.edited_after_backup) {
            EXPECT_EQ(cloud.row(kAccount, a_number)["header_note"], "Módosított terv");
            for (Core* core : {a.get(), b.get()}) EXPECT_EQ(row_of(*core, "documents", a_number)["header_note"], "Módosított terv");
        }
        const auto copies = [](const std::vector<Json>& documents, const Json& id) {
            return std::count_if(documents.begin(), documents.end(),
                                 [&id](const Json& document) { return document["document_id"] == id; });
        };
        std::vector<Json> in_cloud;
        for (const CloudStore::Record& record : cloud.records(kAccount))
            if (record.type == "Documents") in_cloud.push_back(Json::parse(record.fields["data"]["value"].string_value()));
        for (const Json& id : {own_estimate, other_estimate, next_estimate}) {
            if (id.is_null()) continue;
            EXPECT_EQ(copies(in_cloud, id), 1) << id.dump();
            for (Core* core : {a.get(), b.get()}) {
                const auto held = stored_rows(*core, "SELECT document_id FROM documents");
                EXPECT_EQ(copies(std::vector<Json>(held.begin(), held.end()), id), 1) << id.dump();
                EXPECT_TRUE(pending(*core).empty());
            }
        }
    }
}

// The cloud is put back to a backup older than an invoice the authority accepted, once with the old
// change tokens refused and once with them still taken (there the cloud's answer that it holds no copy
// of a document deleted here tells that it lost records). The invoice stays in every store, goes up
// again (told so, nothing told deleted), and the next invoice takes the next number. A client deleted
// before the backup stays deleted on an installation that never saw the deletion: the backup holds the
// record of it. A document deleted after the backup is deleted again where its deleter lists the zone,
// and a client is kept, told. A deletion of a document that never left its installation leaves the
// record of another installation's deletion under the number standing. A document deleted on an
// installation that never saw the put-back, whose change tag the cloud gave again to another document of
// its name, goes from every store, and that other document stays in the cloud and everywhere.
TEST_F(Sync, ACloudPutBackToAnOlderBackupGetsBackTheRowsItLost) {
    std::time_t second = 0;
    for (const bool keep_tokens : {false, true}) {
        SCOPED_TRACE(keep_tokens ? "old tokens still taken" : "old tokens refused");
        const std::string account = keep_tokens ? "PUT-BACK-KEPT" : "PUT-BACK";
        cloud.create_zone(account);
        auto a = installation("a" + account, account);
        auto b = installation("b" + account, account);
        auto c = installation("c" + account, account);
        auto invoice = [&](Core& core) {
            set_clock([&second] { return kNow + ++second; });
            return core.save_document({line(core, "Szolgáltatás", 1, 500)}, false,
                                      {{"type", "INVOICE"}, {"number", stored_value(core.read_next_number("INVOICE"), "number")},
                                       {"issue_date", "2026-03-01"},
                                       {"number_formatted", stored_value(core.read_next_number_formatted("INVOICE"), "number")}});
        };
        const std::string first = invoice(*a);
        const std::string gone = add_client(*a, "Törölt Kft.");
        sync_pass(*a);
        sync_pass(*c);
        delete_row(*a, "clients", gone);
        const std::string estimate = a->save_document({line(*a, "Régi terv", 1, 100)}, false,
                                                      {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
        const std::string deleted_client = add_client(*a, "Visszatérő Kft.");
        sync_pass(*a);
        const auto backup = cloud.back_up(account);
        // An estimate A makes after the backup; B holds it.
        const std::string older = a->save_document({line(*a, "Elavult terv", 1, 100)}, false,
                                                   {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
        sync_pass(*a);
        sync_pass(*b);
        const std::string older_tag = row_of(*b, "documents", older)["recordChangeTag"].string_value();
        Json::object other = cloud.row(account, older).object_items();
        const Json older_id = other["document_id"];
        other["document_id"] = "MASIK-" + account;
        other["created"] = other["created"].number_value() + 1000;
        const std::string accepted = invoice(*a);
        ASSERT_TRUE(store::give_report_status(*a, accepted, "DONE"));
        const std::string draft = a->save_document({line(*a, "Terv", 1, 100)}, false,
                                                   {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
        sync_pass(*a);
        sync_pass(*b);
        ASSERT_EQ(row_of(*b, "documents", accepted)["nav_status"], "DONE");
        // A deletes the estimate and the client after the backup; the cloud takes both deletions.
        delete_row(*a, "documents", estimate);
        delete_row(*a, "clients", deleted_client);
        sync_pass(*a);
        sync_pass(*b);
        ASSERT_TRUE(row_of(*b, "documents", estimate).is_null());

        // Put back, the cloud gives change tags out again: C's proformas take them until one has the
        // accepted invoice's, and C deletes it. The record of that deletion names the estimate alone.
        cloud.restore(account, *backup, keep_tokens, true);
        ASSERT_TRUE(cloud.row(account, accepted).is_null());
        // Another document comes under the older estimate's name until it has that estimate's tag;
        // B, which never saw the put-back, deletes the estimate below. The other document stays
        // everywhere.
        std::string other_tag;
        for (int written = 0; written < 20 && other_tag != older_tag; ++written)
            other_tag = cloud.put_row(account, "Documents", older, Json(other));
        ASSERT_EQ(other_tag, older_tag);
        const Json accepted_tag = row_of(*b, "documents", accepted)["recordChangeTag"];
        std::string twice;
        for (int made = 0; made < 6 && twice.empty(); ++made) {
            const std::string proforma = c->save_document({line(*c, "C díjbekérője", 1, 100)}, false,
                                                          {{"type", "PROFORMA"}, {"issue_date", "2026-03-01"}});
            sync_pass(*c);
            if (row_of(*c, "documents", proforma)["recordChangeTag"] == accepted_tag) twice = proforma;
        }
        ASSERT_FALSE(twice.empty());
        delete_row(*c, "documents", twice);
        sync_pass(*c);
        delete_row(*b, "documents", older);
        delete_row(*b, "documents", draft);
        for (Core* core : {b.get(), c.get(), a.get(), b.get(), c.get()}) sync_pass(*core);
        const Core::SyncNotices told = b->take_sync_notices();
        EXPECT_EQ(told.removed, 0);
        EXPECT_GE(told.resent, 1);
        // With the tokens refused a listing proves the client's deletion; with them taken the
        // deletion itself comes down.
        EXPECT_EQ(c->take_sync_notices().removed, keep_tokens ? 0 : 1);
        EXPECT_EQ(cloud.row(account, accepted)["nav_status"], "DONE");
        const std::string next = invoice(*b);
        EXPECT_NE(row_of(*b, "documents", next)["number_formatted"], row_of(*b, "documents", accepted)["number_formatted"]);
        EXPECT_NE(row_of(*b, "documents", next)["number_formatted"], row_of(*b, "documents", first)["number_formatted"]);
        for (Core* core : {a.get(), b.get(), c.get()}) {
            sync_pass(*core);
            EXPECT_EQ(row_of(*core, "documents", accepted)["nav_status"], "DONE");
            EXPECT_TRUE(row_of(*core, "clients", gone).is_null());
            EXPECT_TRUE(row_of(*core, "documents", draft).is_null());
            EXPECT_EQ(row_of(*core, "documents", older)["document_id"], other["document_id"]);
            EXPECT_TRUE(stored_rows(*core, "SELECT 1 FROM documents WHERE document_id = ?", {older_id}).empty());
        }
        EXPECT_EQ(cloud.row(account, older)["document_id"], other["document_id"]);
        EXPECT_TRUE(cloud.row(account, gone).is_null());
        EXPECT_TRUE(cloud.row(account, draft).is_null());
        // Put back, the cloud holds the estimate and the client again. With the tokens refused, A's
        // listing knows the very copies it deleted, and deletes them again everywhere, told.
        if (keep_tokens) continue;
        EXPECT_EQ(a->take_sync_notices().deleted_again, 2);
        EXPECT_TRUE(cloud.row(account, estimate).is_null());
        EXPECT_TRUE(cloud.row(account, deleted_client).is_null());
        for (Core* core : {a.get(), b.get(), c.get()}) {
            EXPECT_TRUE(row_of(*core, "documents", estimate).is_null());
            EXPECT_TRUE(row_of(*core, "clients", deleted_client).is_null());
        }
        // B numbers an estimate as C's next one before it sees C's, and deletes it unsent; A deletes
        // C's while the cloud's tokens are refused. B's deletion names no copy the cloud held, so it
        // leaves the record of A's standing, and C's listing deletes its copy on that record, told,
        // rather than send it up again.
        c->take_sync_notices();
        const std::string unsent = b->save_document({line(*b, "B terve", 1, 100)}, false,
                                                    {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
        delete_row(*b, "documents", unsent);
        const std::string numbered = c->save_document({line(*c, "C terve", 1, 100)}, false,
                                                      {{"type", "ESTIMATE"}, {"issue_date", "2026-03-01"}});
        ASSERT_EQ(numbered, unsent);
        sync_pass(*c);
        sync_pass(*a);
        cloud.forget_tokens(account);
        delete_row(*a, "documents", numbered);
        for (Core* core : {a.get(), b.get(), c.get()}) sync_pass(*core);
        EXPECT_EQ(c->take_sync_notices().removed, 1);
        EXPECT_TRUE(cloud.row(account, numbered).is_null());
        for (Core* core : {a.get(), b.get(), c.get()}) {
            sync_pass(*core);
            EXPECT_TRUE(row_of(*core, "documents", numbered).is_null());
        }
    }
}

// A zone's identity record of any shape (this program's text, another client's object, number or empty
// text) is learnt as it stands: from the listing that brings it, or read after the create of one met it
// (an older version's file, its token past the record). No pass after it asks again, and a lapsed
// token's listing knows the zone: the rows deleted elsewhere go here too, told, and nothing goes back.
TEST_F(Sync, AZoneIdentityOfAnyShapeIsLearntAsItStands) {
    int index = 0;
    for (const Json& value : {Json(), Json(Json::object{{"made", "elsewhere"}}), Json(42), Json("")}) {
        SCOPED_TRACE(value.dump());
        const std::string account = "ZONE-" + std::to_string(index);
        const std::string suffix = std::to_string(index++);
        cloud.create_zone(account);
        if (!value.is_null()) cloud.put_zone_identity(account, value);
        auto a = installation("a" + suffix, account);
        auto b = installation("b" + suffix, account);
        const std::string client = add_client(*a, "Régi Kft.");
        sync_pass(*a);
        sync_pass(*b);
        const std::string identity = stored_value(sync_state::read_stored(*a), "the sync state").zone_identity;
        ASSERT_FALSE(identity.empty());
        EXPECT_EQ(stored_value(sync_state::read_stored(*b), "the sync state").zone_identity, identity);
        if (!value.is_null()) {
            EXPECT_EQ(cloud.record(account, kZoneIdentityName)->fields["data"]["value"], value);
        }

        Json::object local = stored_setting(*b, "local").object_items();
        local.erase("zone_identity");
        ASSERT_TRUE(b->save_record({{"recordName", "local"}, {"value", Json(local).dump()}, {"synced", -1}}, "settings"));
        std::size_t before = cloud.calls().size();
        for (int round = 0; round < 2; ++round) sync_pass(*b);
        EXPECT_EQ(stored_value(sync_state::read_stored(*b), "the sync state").zone_identity, identity);
        EXPECT_EQ(calls_to(cloud, "records/lookup", before).size(), 1u);
        before = cloud.calls().size();
        sync_pass(*a);
        sync_pass(*b);
        EXPECT_EQ(cloud.calls().size(), before + 2);  // one change request each

        delete_row(*a, "clients", client);
        sync_pass(*a);
        cloud.forget_tokens(account);
        sync_pass(*b);
        EXPECT_EQ(b->take_sync_notices().removed, 1);
        EXPECT_TRUE(row_of(*b, "clients", client).is_null());
        EXPECT_TRUE(cloud.row(account, client).is_null());
    }
}

}  // namespace
