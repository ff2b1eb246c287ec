// Work installations share through leases in the cloud: an invoice's accounting upload, owed by every
// installation that holds the invoice and sent once by whoever holds its mark; installations that
// stop, vanish, restart, are copied or moved; and records whose moments are no times.
#include "core/nav/report_internal.h"
#include "core/net/lease.h"
#include "core/store/store_internal.h"
#include "tests/fakes/cashbook_fake.h"
#include "tests/fakes/cloud_store.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

using json11::Json;

namespace {

const std::string kAccount = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
constexpr std::time_t kNow = 1772362800;  // 2026-03-01 12:00 in Budapest

class SharedLease : public ::testing::Test {
protected:
    void SetUp() override {
        set_clock([] { return kNow; });
        ScopedEnv::Values values = cloud.env();
        for (const auto& value : cashbook.env()) values.push_back(value);
        values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:1");
        // The roads move the boot clock past a mark's bound; in real time the bound outlasts the cloud
        // rounds between taking a mark and the upload leaving under it, however busy the machine.
        values.emplace_back("TAVRIN_CASHBOOK_REQUEST_SECONDS", "30");
        env.emplace(values);
        cloud.create_zone(kAccount);
        first = open("first");
        second = open("second");
    }
    void TearDown() override { set_clock({}); }

    std::unique_ptr<Core> open(const std::string& folder) {
        auto core = make_core(dir.path() + folder + "/", "hu");
        core->current_account = kAccount;
        core->open_database();
        core->save_web_auth_token("session");
        return core;
    }

    // An invoice stored on `core` while the uploads are on: it owes its upload with itself.
    std::string owed_invoice(Core& core, int number) {
        core.save_record({{"recordName", "defaults"},
                          {"value", Json(Json::object{{"accounting", "cashbook_tok-123_0001"}}).dump()},
                          {"synced", 0}},
                         "settings");
        const std::string name = core.save_document(
            {Json::object{{"name", "Alma"}, {"quantity", 1}, {"price", 100}}}, false,
            Json::object{{"type", "INVOICE"}, {"number", number}, {"number_formatted", "SZ-" + std::to_string(number)},
                         {"issue_date", "2026-03-01"}, {"currency_code", "HUF"}});
        EXPECT_TRUE(store::run(core, "UPDATE documents SET cashbook_owed = 1 WHERE recordName = ?", {Json(name)}));
        return name;
    }

    // Sends the upload as the program does: the mark first, then the request under it.
    Core::UploadTurn send(Core& core, const std::string& name, Core::UploadTurn turn) {
        const auto rows = stored_rows(core, "SELECT * FROM documents WHERE recordName = ?", {Json(name)});
        if (rows.empty() || turn.mark != Core::UploadMark::send) return turn;
        const std::string reply = core.cashbook_upload({}, rows.front(), "tok-123", "", &turn);
        if (Core::cashbook_accepted(reply)) core.cashbook_upload_accepted(name, turn);
        return turn;
    }

    // The rows of sightings the store keeps for one lease.
    static std::size_t sighting_rows(Core& core, const std::string& lease_key) {
        return stored_rows(core, "SELECT holding FROM lease_sightings WHERE lease = ?", {Json(lease_key)}).size();
    }

    static bool owes(Core& core, const std::string& name) {
        const std::vector<std::string> owed = core.cashbook_pending();
        return std::find(owed.begin(), owed.end(), name) != owed.end();
    }

    // The mark's lifetime, and a little more, let pass on the boot clock (a computer asleep, a stop).
    static void let_the_mark_lapse() {
        nav_report::advance_boot_clock(static_cast<double>(Core::cashbook_mark_seconds()) + 1);
    }

    TempDir dir;
    CloudStore cloud;
    CashbookFake cashbook{"tok-123"};
    std::optional<ScopedEnv> env;
    std::unique_ptr<Core> first;
    std::unique_ptr<Core> second;
};

TEST_F(SharedLease, AnUploadIsSentOnceByWhoeverHoldsItsMarkWhateverItsSenderDoes) {
    // The storer's upload fails (the service down) and it never runs again: the invoice reached the
    // other installation by download, and the upload it owes with it. That one waits out the mark's
    // moment and sends it, once.
    cashbook.set_down(true);
    const std::string lost = owed_invoice(*first, 1);
    first->sync_start(empty_completion());
    EXPECT_EQ(send(*first, lost, first->cashbook_mark_upload(lost)).mark, Core::UploadMark::send);
    first.reset();
    cashbook.set_down(false);
    second->sync_start(empty_completion());
    ASSERT_TRUE(owes(*second, lost)) << "the obligation travelled with the invoice";
    EXPECT_EQ(second->cashbook_mark_upload(lost).mark, Core::UploadMark::wait);
    // A short start: closed and opened again before the moment; first sight is kept, so the next
    // start after the moment sends it at once.
    second.reset();
    let_the_mark_lapse();
    second = open("second");
    send(*second, lost, second->cashbook_mark_upload(lost));
    EXPECT_FALSE(owes(*second, lost));
    EXPECT_EQ(cashbook.taken().size(), 1u);

    // The sender stops between taking the mark and its request (a laptop asleep) past the mark's
    // moment: the other takes the mark over and sends; the sender, resumed, sends nothing, reads the
    // mark again and finds it done.
    first = open("first");
    const std::string slept = owed_invoice(*first, 2);
    first->sync_start(empty_completion());
    second->sync_start(empty_completion());
    const Core::UploadTurn taken = first->cashbook_mark_upload(slept);
    ASSERT_EQ(taken.mark, Core::UploadMark::send);
    EXPECT_EQ(second->cashbook_mark_upload(slept).mark, Core::UploadMark::wait);
    let_the_mark_lapse();
    send(*second, slept, second->cashbook_mark_upload(slept));
    EXPECT_FALSE(owes(*second, slept));
    EXPECT_EQ(send(*first, slept, taken).mark, Core::UploadMark::lapsed) << "nothing left after the moment";
    EXPECT_EQ(first->cashbook_mark_upload(slept).mark, Core::UploadMark::done);
    EXPECT_FALSE(owes(*first, slept));
    EXPECT_EQ(cashbook.taken().size(), 2u);

    // A sender whose uploads keep failing renews its mark each time: it holds it no longer than a
    // mark's bound in all, and the other takes it over then.
    const std::string stuck = owed_invoice(*first, 3);
    first->sync_start(empty_completion());
    second->sync_start(empty_completion());
    cashbook.set_down(true);
    send(*first, stuck, first->cashbook_mark_upload(stuck));
    EXPECT_EQ(second->cashbook_mark_upload(stuck).mark, Core::UploadMark::wait);
    const double half = static_cast<double>(Core::cashbook_mark_seconds()) / 2 + 1;
    nav_report::advance_boot_clock(half);
    send(*first, stuck, first->cashbook_mark_upload(stuck));
    const Core::UploadTurn renewed = second->cashbook_mark_upload(stuck);
    EXPECT_EQ(renewed.mark, Core::UploadMark::wait);
    EXPECT_LT(renewed.wait_seconds, half) << "counted from the first sight of its holding";
    cashbook.set_down(false);
    nav_report::advance_boot_clock(half);
    send(*second, stuck, second->cashbook_mark_upload(stuck));
    EXPECT_FALSE(owes(*second, stuck));
    EXPECT_EQ(cashbook.taken().size(), 3u);
}

TEST_F(SharedLease, ADoneWriteLeftUnansweredIsTriedAgainAndTheUploadGoesOnce) {
    // The service takes the upload; the mark's "done" write gets no answer, and the program closes
    // right after. Written again while the mark holds, it says done: the other installation, once the
    // mark's bound has passed, finds it done and uploads nothing.
    const std::string name = owed_invoice(*first, 1);
    first->sync_start(empty_completion());
    second->sync_start(empty_completion());
    const Core::UploadTurn turn = first->cashbook_mark_upload(name);
    ASSERT_EQ(turn.mark, Core::UploadMark::send);
    cloud.fail("records/modify", CloudStore::Fault::drop);
    send(*first, name, turn);
    EXPECT_FALSE(owes(*first, name));
    first.reset();
    let_the_mark_lapse();
    EXPECT_EQ(send(*second, name, second->cashbook_mark_upload(name)).mark, Core::UploadMark::done);
    EXPECT_FALSE(owes(*second, name));
    EXPECT_EQ(cashbook.taken().size(), 1u);
}

TEST_F(SharedLease, MarksOfUploadsNotSentAreFreedAsTheProgramClosesAndSentAtOnceAfter) {
    // The service is down: it refuses the uploads sent under the marks this installation took, and the
    // program closes normally. At its next start, and on the other installation, they go at once,
    // without waiting out the closed run's holding. Two more the service took, their answers lost on
    // the way back (the connection closed, a gateway's 504): their marks are not freed at the close,
    // and no other installation sends them again while they hold.
    cashbook.set_down(true);
    std::vector<std::string> names;
    for (int number = 1; number <= 5; ++number) names.push_back(owed_invoice(*first, number));
    first->sync_start(empty_completion());
    second->sync_start(empty_completion());
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_EQ(send(*first, names[index], first->cashbook_mark_upload(names[index])).mark, Core::UploadMark::send);
    cashbook.set_down(false);
    cashbook.lose_next_answer(CashbookFake::LostAnswer::dropped);
    cashbook.lose_next_answer(CashbookFake::LostAnswer::gateway);
    for (std::size_t index = 3; index < 5; ++index)
        EXPECT_EQ(send(*first, names[index], first->cashbook_mark_upload(names[index])).mark, Core::UploadMark::send);
    EXPECT_EQ(cashbook.taken().size(), 2u);
    EXPECT_EQ(second->cashbook_mark_upload(names.front()).mark, Core::UploadMark::wait) << "held while it runs";
    first->cashbook_release_marks();
    first.reset();
    first = open("first");
    EXPECT_EQ(send(*first, names[0], first->cashbook_mark_upload(names[0])).mark, Core::UploadMark::send);
    EXPECT_EQ(send(*first, names[1], first->cashbook_mark_upload(names[1])).mark, Core::UploadMark::send);
    EXPECT_EQ(send(*second, names[2], second->cashbook_mark_upload(names[2])).mark, Core::UploadMark::send);
    for (std::size_t index = 3; index < 5; ++index)
        EXPECT_EQ(second->cashbook_mark_upload(names[index]).mark, Core::UploadMark::wait) << "its answer was lost";
    EXPECT_EQ(cashbook.taken().size(), 5u);
    // Each sent is done for both, from its mark.
    EXPECT_EQ(first->cashbook_mark_upload(names[2]).mark, Core::UploadMark::done);
    EXPECT_EQ(second->cashbook_mark_upload(names[0]).mark, Core::UploadMark::done);
    EXPECT_EQ(second->cashbook_mark_upload(names[1]).mark, Core::UploadMark::done);
    const std::vector<std::string> unanswered{names[3], names[4]};
    EXPECT_EQ(first->cashbook_pending(), unanswered);
    EXPECT_EQ(second->cashbook_pending(), unanswered);
}

TEST_F(SharedLease, TheHolderCountsItsMarkAsEveryOtherDoesRenewedTakenBackOrSlow) {
    // The sender's upload fails and it keeps the mark; the other installation sees it from then.
    const double request = static_cast<double>(Core::cashbook_request_seconds());
    const double bound = static_cast<double>(Core::cashbook_mark_seconds());
    const std::string renewed = owed_invoice(*first, 1);
    first->sync_start(empty_completion());
    second->sync_start(empty_completion());
    cashbook.set_down(true);
    send(*first, renewed, first->cashbook_mark_upload(renewed));
    EXPECT_EQ(second->cashbook_mark_upload(renewed).mark, Core::UploadMark::wait);
    cashbook.set_down(false);

    // It tries again in the last request limit of the other's count: the request could outlast the
    // mark as the other counts it, so it sends nothing; the other takes it over then, the upload slow.
    nav_report::advance_boot_clock(bound - request + 1);
    const Core::UploadTurn late = first->cashbook_mark_upload(renewed);
    EXPECT_EQ(late.mark, Core::UploadMark::wait);
    EXPECT_LE(late.wait_seconds, request);
    cashbook.hold();
    std::thread holder([&] { send(*first, renewed, late); });
    // Had it sent, its upload would be under way, slow, as the other's count ends.
    const bool in_flight = late.mark == Core::UploadMark::send && cashbook.wait_held(std::chrono::seconds(30));
    nav_report::advance_boot_clock(request);
    const Core::UploadTurn over = second->cashbook_mark_upload(renewed);
    std::thread watcher([&] { send(*second, renewed, over); });
    ASSERT_TRUE(in_flight || cashbook.wait_held(std::chrono::seconds(30)));
    cashbook.release();
    holder.join();
    watcher.join();
    EXPECT_EQ(cashbook.taken().size(), 1u);
    EXPECT_EQ(first->cashbook_mark_upload(renewed).mark, Core::UploadMark::done);

    // Its mark lapsed, the sender takes it back before the other does: a new holding, which the other
    // counts from now while the upload is slow, however long it saw the sender hold the mark before.
    const std::string taken_back = owed_invoice(*first, 2);
    first->sync_start(empty_completion());
    second->sync_start(empty_completion());
    cashbook.set_down(true);
    send(*first, taken_back, first->cashbook_mark_upload(taken_back));
    EXPECT_EQ(second->cashbook_mark_upload(taken_back).mark, Core::UploadMark::wait);
    cashbook.set_down(false);
    nav_report::advance_boot_clock(bound + 1);
    const Core::UploadTurn back = first->cashbook_mark_upload(taken_back);
    ASSERT_EQ(back.mark, Core::UploadMark::send);
    cashbook.hold();
    std::thread slow([&] { send(*first, taken_back, back); });
    ASSERT_TRUE(cashbook.wait_held(std::chrono::seconds(30)));
    nav_report::advance_boot_clock(request);
    const Core::UploadTurn meanwhile = second->cashbook_mark_upload(taken_back);
    EXPECT_EQ(meanwhile.mark, Core::UploadMark::wait);
    EXPECT_GT(meanwhile.wait_seconds, request - 1);
    send(*second, taken_back, meanwhile);
    cashbook.release();
    slow.join();
    EXPECT_EQ(second->cashbook_mark_upload(taken_back).mark, Core::UploadMark::done);
    EXPECT_EQ(cashbook.taken().size(), 2u);
}

TEST_F(SharedLease, AThousandMarksOfAVanishedSenderAndItsReportAreEachTakenOverOnce) {
    // A sender vanished with a backlog of uploads it had marked, and the company's report record
    // beside them: every one is waited on at once, counted from its first sight, kept in one write.
    constexpr int kMarks = 1000;
    std::vector<std::string> names;
    {
        store::Transaction transaction(*second);
        for (int number = 1; number <= kMarks; ++number) names.push_back(owed_invoice(*second, number));
        ASSERT_TRUE(transaction.commit());
    }
    const Json::object vanished{{"sender", "vanished"}, {"holding", "H"}, {"written", static_cast<double>(kNow)},
                                {"until", static_cast<double>(kNow + Core::cashbook_mark_seconds())}};
    for (const std::string& name : names)
        cloud.put_record(kAccount, "AccountingUpload", "cashbook_upload_" + name,
                         Json::object{{"data", Json::object{{"value", Json(vanished).dump()}}}});
    Json::object report{{"request_id", "TVVANISHED"}, {"number_formatted", "SZ-9000"}, {"installation", "vanished"},
                        {"machine", "another computer"}, {"written", static_cast<double>(kNow)},
                        {"deadline", static_cast<double>(kNow + nav_report::send_deadline())}};
    const NavReportRecord record = *NavReportRecord::read(report);
    auto round_of_reading = [&](Core::UploadMark expected) {
        lease::Round round(*second);
        int as_expected = 0;
        for (const std::string& name : names) {
            const Core::UploadTurn turn = second->cashbook_mark_upload(name);
            as_expected += turn.mark == expected;
        }
        return as_expected;
    };
    const std::size_t written = lease::sighting_writes();
    EXPECT_EQ(round_of_reading(Core::UploadMark::wait), kMarks);
    EXPECT_EQ(lease::sighting_writes() - written, 1u) << "one write for the round";
    EXPECT_FALSE(nav_report::free_from(*second, record).passed);

    // A short start: first sights are kept, each of them.
    second.reset();
    second = open("second");
    nav_report::advance_boot_clock(lease::bound_seconds(lease::Kind::report) + 61);
    EXPECT_TRUE(nav_report::free_from(*second, record).passed) << "the company reports again";
    EXPECT_EQ(round_of_reading(Core::UploadMark::send), kMarks);
    const std::string taker = nav_report::installation_id(*second);
    const auto taken_over = std::count_if(names.begin(), names.end(), [&](const std::string& name) {
        return cloud.row(kAccount, "cashbook_upload_" + name)["sender"].string_value() == taker;
    });
    EXPECT_EQ(taken_over, kMarks);
    // Each sent once: the last of them, its mark taken already, goes now (the first may no longer
    // cover a request's limit after a slow round: it is then waited out, as every other counts it).
    send(*second, names.back(), second->cashbook_mark_upload(names.back()));
    EXPECT_EQ(cashbook.taken().size(), 1u);
    // Its sightings go with it; those of the marks still standing stay, through a restart, one row
    // a holding: a round that saw one lease anew writes that lease's rows alone.
    second.reset();
    second = open("second");
    EXPECT_EQ(sighting_rows(*second, "upload/cashbook_upload_" + names.back()), 0u);
    EXPECT_EQ(sighting_rows(*second, "upload/cashbook_upload_" + names.front()), 2u) << "the vanished's and its own";
    EXPECT_EQ(sighting_rows(*second, "report/invoice_report"), 1u);
}

TEST_F(SharedLease, ASightingReadBackOutOfThisBootsSpanIsNoReadingAndFreesNothingEarly) {
    // Sightings kept by an earlier version's single row (reports) and in the table (marks), whose boot
    // readings are no moments of this boot so far: each lease is counted from now, as a first sight.
    const std::vector<double> readings = {-1, -1e9, -1e300, std::nan(""), lease::clock() + 1e6};
    const Json::object vanished{{"sender", "vanished"}, {"holding", "H"}, {"written", static_cast<double>(kNow)},
                                {"until", static_cast<double>(kNow + Core::cashbook_mark_seconds())}};
    const double long_ago = static_cast<double>(kNow - 100000);
    Json::array watches;
    std::vector<NavReportRecord> records;
    std::vector<std::string> names;
    // The table is made as the first lease is asked about.
    EXPECT_FALSE(lease::holding_began(*second, lease::Kind::upload_mark, "none", "none"));
    for (std::size_t index = 0; index < readings.size(); ++index) {
        const std::string id = "TVDAMAGED_" + std::to_string(index);
        Json::object report{{"request_id", id}, {"number_formatted", "SZ-1"}, {"installation", "vanished"},
                            {"machine", "another computer"}, {"written", static_cast<double>(kNow)},
                            {"deadline", static_cast<double>(kNow + nav_report::send_deadline())}};
        records.push_back(*NavReportRecord::read(report));
        watches.push_back(
            Json::array{"report/invoice_report", id, readings[index], long_ago, id, readings[index], long_ago});
        names.push_back(owed_invoice(*second, static_cast<int>(20 + index)));
        const std::string tag =
            cloud.put_record(kAccount, "AccountingUpload", "cashbook_upload_" + names.back(),
                             Json::object{{"data", Json::object{{"value", Json(vanished).dump()}}}});
        const Json reading(readings[index]);
        EXPECT_TRUE(store::run(*second,
                               "INSERT INTO lease_sightings (lease, holding, boot, holding_seen, holding_wall, "
                               "version, version_seen, version_wall) VALUES (?, 'vanished/H', ?, ?, ?, ?, ?, ?)",
                               {Json("upload/cashbook_upload_" + names.back()), Json(nav_report::boot_id()), reading,
                                Json(long_ago), Json(tag), reading, Json(long_ago)}))
            << index;
    }
    ASSERT_TRUE(second->save_record(
        {{"recordName", store::kLeaseSightingsRow},
         {"value", Json(Json::object{{"boot", nav_report::boot_id()}, {"watches", watches}}).dump()},
         {"synced", -1}},
        "settings"));
    second.reset();
    second = open("second");
    for (std::size_t index = 0; index < readings.size(); ++index) {
        const nav_report::Lapse lapse = nav_report::free_from(*second, records[index]);
        EXPECT_FALSE(lapse.passed) << index;
        EXPECT_GT(lapse.until, kNow + 60) << index;
        const Core::UploadTurn turn = second->cashbook_mark_upload(names[index]);
        EXPECT_EQ(turn.mark, Core::UploadMark::wait) << index;
        EXPECT_GT(turn.wait_seconds, static_cast<double>(Core::cashbook_mark_seconds()) - 2) << index;
    }
    EXPECT_TRUE(stored_setting(*second, store::kLeaseSightingsRow).is_null()) << "the earlier row was moved, once";
    // Counted from now, they end as a first sight's would.
    nav_report::advance_boot_clock(lease::bound_seconds(lease::Kind::report) + 61);
    for (std::size_t index = 0; index < readings.size(); ++index) {
        EXPECT_TRUE(nav_report::free_from(*second, records[index]).passed) << index;
        EXPECT_EQ(second->cashbook_mark_upload(names[index]).mark, Core::UploadMark::send) << index;
    }
}

TEST_F(SharedLease, MarksOfEarlierVersionsAndMarksWhoseMomentsAreNoTimesLastTheBound) {
    // An earlier version's mark names no moment; others name moments that are no times, or one in the
    // year 9999. Each holds its upload one mark's bound from first sight, never longer.
    const std::vector<Json::object> marks = {
        {{"sender", "earlier"}},
        {{"sender", "far"}, {"written", static_cast<double>(kNow)}, {"until", 253402214400.0}},
        {{"sender", "huge"}, {"written", -1e300}, {"until", 1e300}},
        {{"sender", "text"}, {"written", "soon"}, {"until", "later"}},
        {{"sender", "nan"}, {"written", static_cast<double>(kNow)}, {"until", std::nan("")}},
    };
    std::vector<std::string> names;
    for (std::size_t index = 0; index < marks.size(); ++index) {
        const std::string name = owed_invoice(*second, static_cast<int>(10 + index));
        cloud.put_record(kAccount, "AccountingUpload", "cashbook_upload_" + name,
                         Json::object{{"data", Json::object{{"value", Json(marks[index]).dump()}}}});
        const Core::UploadTurn turn = second->cashbook_mark_upload(name);
        EXPECT_EQ(turn.mark, Core::UploadMark::wait) << index;
        EXPECT_LE(turn.wait_seconds, static_cast<double>(Core::cashbook_mark_seconds())) << index;
        names.push_back(name);
    }
    let_the_mark_lapse();
    for (const std::string& name : names) send(*second, name, second->cashbook_mark_upload(name));
    EXPECT_EQ(cashbook.taken().size(), marks.size());
    EXPECT_TRUE(second->cashbook_pending().empty());
}

TEST_F(SharedLease, EveryCopyMoveAndRestoreOfAFolderIsAnInstallationOfItsOwn) {
    const std::string original = nav_report::installation_id(*first);
    const std::string owed = owed_invoice(*first, 1);
    first.reset();
    const std::string folder = dir.path() + "first";
    // Moved on this computer, and a copy restored at the old path.
    std::filesystem::rename(folder, dir.path() + "moved");
    std::filesystem::copy(dir.path() + "moved", folder, std::filesystem::copy_options::recursive);
    auto moved = open("moved");
    auto restored = open("first");
    const std::string moved_id = nav_report::installation_id(*moved);
    const std::string restored_id = nav_report::installation_id(*restored);
    EXPECT_NE(moved_id, original);
    EXPECT_NE(restored_id, original);
    EXPECT_NE(moved_id, restored_id);
    EXPECT_EQ(nav_report::installation_id(*moved), moved_id) << "kept across starts where it was made";

    // Both owe the invoice; the upload of one is slow: the other waits on its mark, and it goes once.
    cashbook.hold();
    const Core::UploadTurn moved_turn = moved->cashbook_mark_upload(owed);
    ASSERT_EQ(moved_turn.mark, Core::UploadMark::send);
    std::thread slow([&] { send(*moved, owed, moved_turn); });
    ASSERT_TRUE(cashbook.wait_held(std::chrono::seconds(30)));
    EXPECT_EQ(restored->cashbook_mark_upload(owed).mark, Core::UploadMark::wait);
    cashbook.release();
    slow.join();
    EXPECT_EQ(restored->cashbook_mark_upload(owed).mark, Core::UploadMark::done);
    EXPECT_EQ(cashbook.taken().size(), 1u);

    // A folder of an earlier version names its id but not where it was made: each copy takes its own.
    for (Core* core : {moved.get(), restored.get()}) {
        Json::object local = stored_setting(*core, "local").object_items();
        local["installation"] = "of-an-earlier-version";
        for (const char* made : {"installation_computer", "installation_file", "installation_path"}) local.erase(made);
        ASSERT_TRUE(core->save_record({{"recordName", "local"}, {"value", Json(local).dump()}, {"synced", -1}},
                                      "settings"));
    }
    EXPECT_NE(nav_report::installation_id(*moved), "of-an-earlier-version");
    EXPECT_NE(nav_report::installation_id(*moved), nav_report::installation_id(*restored));
}

TEST_F(SharedLease, AReportRecordWhoseMomentsAreNoTimesLastsItsBoundAndNoLonger) {
    // A record another installation wrote, whose moments are huge, not finite, text or 9999: it is
    // read without a fault, not taken as long past, and free once a report's bound has passed here.
    const std::vector<Json::object> moments = {
        {{"written", 1e300}, {"deadline", -1e300}},
        {{"written", "noon"}, {"deadline", "later"}},
        {{"written", static_cast<double>(kNow)}, {"deadline", 253402214400.0}, {"sent", 1e300}},
        {{"deadline", static_cast<double>(kNow)}, {"service_offset", 1e300}, {"pid", -1e300}},
    };
    for (std::size_t index = 0; index < moments.size(); ++index) {
        Json::object stored = moments[index];
        stored["request_id"] = "TVODD_" + std::to_string(index);
        stored["number_formatted"] = "SZ-1";
        stored["installation"] = "elsewhere";
        stored["machine"] = "another computer";
        const std::optional<NavReportRecord> record = NavReportRecord::read(stored);
        ASSERT_TRUE(record) << index;
        const nav_report::Lapse lapse = nav_report::free_from(*second, *record);
        EXPECT_FALSE(lapse.passed) << index;
        EXPECT_LE(lapse.until, kNow + static_cast<std::time_t>(lease::bound_seconds(lease::Kind::report)) + 61) << index;
        // Written back, its moments stay as they were read: no reader takes them for times.
        EXPECT_EQ(NavReportRecord::read(record->json())->moments_read, record->moments_read) << index;
    }
    nav_report::advance_boot_clock(lease::bound_seconds(lease::Kind::report) + 61);
    for (std::size_t index = 0; index < moments.size(); ++index) {
        Json::object stored = moments[index];
        stored["request_id"] = "TVODD_" + std::to_string(index);
        EXPECT_TRUE(nav_report::free_from(*second, *NavReportRecord::read(stored)).passed) << index;
    }
}

}  // namespace
