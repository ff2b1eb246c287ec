// Two installations of one account, further roads: an estimate, an installation out of the cloud's
// reach, replies held across a restart, stock invoices across New Year, numbers other software holds,
// a restored data folder, and clocks that disagree with the authority's.

#include "tests/ui/document_save_test/two_installations.h"

#include "app/ReportSnapshot.h"

#include <algorithm>
#include <set>
#include <thread>

namespace document_save {

TEST_F(TwoInstallations, AnEstimateIsNeitherReportedNorBookedNorMarkedPaid) {
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    p->docTypesCombBox->SelectedIndex(index_of(g_core->constants["doc_types"].array_items(), "id", "ESTIMATE"));
    p->OnSelectorChanged(p->docTypesCombBox);
    ASSERT_TRUE(wait_until([&] { return Json(p->document)["type"].string_value() == "ESTIMATE"; }));
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChildren<QPushButton*>().size(), 1u);
    close_result(dialog, Result::Primary);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'ESTIMATE'"), 1);
    EXPECT_TRUE(reported_ids().empty());
    EXPECT_EQ(cashbook.request_count(), 0u);

    // The program is closed while the next estimate's save waits for a slow cloud: the close waits
    // for the save, saying so, and the program ends once it is stored.
    p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    p->docTypesCombBox->SelectedIndex(index_of(g_core->constants["doc_types"].array_items(), "id", "ESTIMATE"));
    p->OnSelectorChanged(p->docTypesCombBox);
    ASSERT_TRUE(wait_until([&] { return Json(p->document)["type"].string_value() == "ESTIMATE"; }));
    slow_change_downloads(std::chrono::milliseconds(1500));
    dialogs.answers.push_back([](ui::ContentDialog&) { return Result::Primary; });
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
    QTest::mouseClick(p->saveButton, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] {
        const ui::ContentDialog* d = ui::ContentDialog::Current();
        return dialogs.answers.empty() && d && d->ContentText() == ui::qs(text("saving"));
    }));
    window->Close();
    ASSERT_NE(g_core, nullptr) << "the close waits for the save";
    const std::string told = ui::ContentDialog::Current()->ContentText().toStdString();
    EXPECT_NE(told.find("A program bezárul, amint a mentés véget ért."), std::string::npos) << told;
    ASSERT_TRUE(ended_by_close());
    cloud.set_fault_policy({});
    start_again();
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'ESTIMATE'"), 2);
}

TEST_F(TwoInstallations, AnInstallationOutOfTheCloudsReachReportsNothing) {
    ASSERT_TRUE(their_invoice_from_new_page());
    const std::size_t received = nav.received_numbers().size();
    {
        ScopedEnv offline("TAVRIN_CLOUD_URL", nowhere());
        EXPECT_EQ(second_reports().result, NavReport::Result::cloud);
    }
    EXPECT_EQ(nav.received_numbers().size(), received);
}

TEST_F(TwoInstallations, AReplyHeldAcrossARestartLeavesEachInvoiceStoredOnceOnBoth) {
    // The cloud words its refusal of a create over a standing record as a conflict.
    cloud.answer_exists_as_conflict();
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    their_invoice = p->document;
    their_lines = p->lines;
    // This installation's reply is held, its processing slower than any wait; the other installation
    // saves meanwhile and waits for it, whatever its number. This one ends while the reply is held and
    // starts again; the authority then finishes, and each installation stores each invoice once.
    nav.set_processing_delay(std::chrono::hours(1));
    nav.fault_next_replies(NavReplyFault::hang);
    dialogs.answers.push_back([](ui::ContentDialog&) { return Result::Primary; });
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
    QTest::mouseClick(p->saveButton, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return nav.wait_hung(std::chrono::milliseconds(0)); }));
    const NavReport held_off = second_reports();
    EXPECT_EQ(held_off.result, NavReport::Result::waiting);
    EXPECT_TRUE(held_off.pending.elsewhere);
    EXPECT_EQ(held_off.pending.reason, NavSettled::Reason::processing);
    dialogs.answers.clear();
    restart();
    nav.release_hung();
    nav.set_processing_delay(std::chrono::milliseconds(0));
    // Settled when the user next opens the invoice list (or saves).
    ASSERT_TRUE(wait_until([&] { return g_core->nav_settle_report(true).result == NavSettled::Result::none; },
                           std::max(30000, uitest::kLimitMs)));
    const NavReport after = second_reports();
    ASSERT_EQ(after.result, NavReport::Result::stored) << after.message;
    ASSERT_TRUE(second->nav_release_report(after.record_name));
    g_core->sync_start(empty_completion());

    each_number_once();
    const char* const by_number = "SELECT number_formatted, nav_transaction_id FROM documents WHERE type = 'INVOICE' "
                                  "ORDER BY number_formatted";
    const auto mine_now = stored_rows(*g_core, by_number);
    EXPECT_EQ(mine_now.size(), 2u);
    EXPECT_EQ(Json(mine_now).dump(), Json(stored_rows(*second, by_number)).dump()) << "both stores hold the same";
    std::set<std::string> transactions;
    for (const auto& row : mine_now) transactions.insert(Json(row)["nav_transaction_id"].string_value());
    EXPECT_EQ(transactions.size(), mine_now.size()) << "each invoice with its own transaction";
    for (const auto& [stored, reported_number] : stored_and_reported_numbers()) EXPECT_EQ(stored, reported_number);
    std::size_t in_cloud = 0;
    for (const CloudStore::Record& record : cloud.records(kAccount))
        in_cloud += record.type == "Documents" && cloud.row(kAccount, record.name)["type"].string_value() == "INVOICE";
    EXPECT_EQ(in_cloud, mine_now.size());
}

TEST_F(TwoInstallations, CopiesOfAStockInvoiceSettledAcrossNewYearBecomeOneDocument) {
    cloud.answer_exists_as_conflict();
    // This installation stores an invoice of a stock item on New Year's Eve and does not upload it
    // before the other settles its record, past the deadline on New Year's Day, and stores the same
    // invoice: the copies become one document with one stock movement, and its upload is owed by both
    // (the upload's mark lets one of them send it).
    const std::time_t new_years_eve = local_seconds(2026, 12, 31, 23, 59, 0);
    set_clock([new_years_eve] { return new_years_eve; });
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    their_lines = p->lines;
    Json::object stock_line = p->lines.at(0).object_items();
    stock_line["itemRecordName"] = "ITEM-RAKTAR-1";
    stock_line["item_type"] = "INVENTORY_TRACKING";
    stock_line["type"] = "PRODUCT";
    p->lines.at(0) = stock_line;
    const NavReport stored_here = g_core->nav_report_invoice(p->lines, p->document);
    ASSERT_EQ(stored_here.result, NavReport::Result::stored) << stored_here.message;
    p->lines.clear();
    set_clock([new_years_eve] { return new_years_eve + 100; });
    // The clocks moved on together: the other installation learns the authority's time from its next reply.
    second->nav_settle_report(true);
    their_invoice = Json(stored_rows(*second, "SELECT * FROM documents WHERE type = 'INVOICE' LIMIT 1").at(0)).object_items();
    their_invoice.erase("nav_transaction_id");
    their_invoice.erase("recordName");
    const NavReport after_settling = second_reports();
    ASSERT_EQ(after_settling.result, NavReport::Result::stored) << after_settling.message;
    g_core->sync_start(empty_completion());
    second->sync_start(empty_completion());
    set_clock([] { return kNow; });
    // Counted by the invoice's transaction and the item, whatever the names.
    const std::string transaction =
        Json(stored_rows(*g_core, "SELECT nav_transaction_id FROM documents WHERE recordName = ?", {stored_here.record_name})
                 .at(0))["nav_transaction_id"]
            .string_value();
    ASSERT_FALSE(transaction.empty());
    for (Core* store : {g_core, second.get()}) {
        EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM documents WHERE nav_transaction_id = '" + transaction + "'"), 1);
        EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM documents WHERE recordName = '" + stored_here.record_name + "'"), 1);
        EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM inventory AS i JOIN documents AS d ON d.recordName = "
                                "i.documentRecordName WHERE d.nav_transaction_id = '" + transaction +
                                    "' AND i.itemRecordName = 'ITEM-RAKTAR-1'"),
                  1)
            << "one stock movement for the line";
        EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM inventory WHERE itemRecordName = 'ITEM-RAKTAR-1'"), 1)
            << "no movement of another copy";
    }
    const std::vector<std::string> owed_here = g_core->cashbook_pending();
    const std::vector<std::string> owed_there = second->cashbook_pending();
    EXPECT_EQ(std::count(owed_here.begin(), owed_here.end(), stored_here.record_name), 1);
    EXPECT_EQ(std::count(owed_there.begin(), owed_there.end(), stored_here.record_name), 1);
    each_number_once();
    ASSERT_TRUE(second->nav_release_report(after_settling.record_name));
}

TEST_F(TwoInstallations, ANumberOtherSoftwareHoldsIsPassedOverByBoth) {
    cloud.answer_exists_as_conflict();
    // Other software holds the next number: once this installation has learnt it, the other passes it
    // over too, and a page of the other that still shows it does not send it.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string foreign_number = Json(p->document)["number_formatted"].string_value();
    other_software_reports(p, 5);
    EXPECT_EQ(g_core->nav_report_invoice(p->lines, p->document).result, NavReport::Result::taken);
    g_core->sync_start(empty_completion());
    second->sync_start(empty_completion());
    EXPECT_NE(stored_value(second->read_next_number_formatted("INVOICE"), "number"), foreign_number);
    EXPECT_EQ(second->nav_report_invoice(p->lines, p->document).result, NavReport::Result::taken);
    const std::vector<std::string> sent = nav.received_numbers();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), foreign_number), 1);
    p->lines.clear();
    ASSERT_TRUE(close_page());
}

TEST_F(TwoInstallations, ARenumberedSaveWhoseReplyIsLostNamesBothNumbers) {
    cloud.answer_exists_as_conflict();
    // The page shows a number the other installation issues meanwhile; this save takes the next one and
    // its reply is lost: the user reads both numbers, and, once it is stored, that it was renumbered.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string page_number = Json(p->document)["number_formatted"].string_value();
    their_invoice = p->document;
    their_lines = p->lines;
    const NavReport issued_there = second_reports();
    ASSERT_EQ(issued_there.result, NavReport::Result::stored) << issued_there.message;
    ASSERT_TRUE(second->nav_release_report(issued_there.record_name));
    ASSERT_EQ(stored_as(*second, page_number), 1);
    nav.set_processing_delay(std::chrono::hours(1));
    nav.fault_next_replies(NavReplyFault::drop);
    std::string renumbered_to;
    {
        ScopedEnv quick("TAVRIN_NAV_SETTLE_SECONDS", "1");
        ui::ContentDialog* dialog = save(p);
        ASSERT_NE(dialog, nullptr);
        renumbered_to = dialog->Title().toStdString();
        const std::string told = dialog->ContentText().toStdString();
        EXPECT_NE(told.find("A számla a(z) " + renumbered_to + " számot kapta a(z) " + page_number + " helyett"),
                  std::string::npos)
            << told;
        dialog->Answer(Result::Primary);
        ASSERT_TRUE(wait_until([] { return ui::ContentDialog::Current() == nullptr; }));
    }
    EXPECT_NE(renumbered_to, page_number);
    nav.set_processing_delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(settled_by(*g_core));
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ContentText().toStdString().rfind("A dokumentum a(z) " + renumbered_to + " számon lett elmentve, mert a(z) " +
                                                            page_number + " számot közben egy másik gépen kiállították.",
                                                        0),
              0u)
        << dialog->ContentText().toStdString();
    close_result(dialog, Result::Primary);
}

TEST_F(TwoInstallations, AReportUnknownToARestoredDataFolderIsSettledNotSentAgain) {
    cloud.answer_exists_as_conflict();
    // A data folder restored from a backup older than its report: the shared record this computer
    // wrote is unknown to it. It is settled from the authority's records, never removed blindly, and
    // its number is not sent again.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string restored = Json(p->document)["number_formatted"].string_value();
    their_invoice = p->document;
    their_lines = p->lines;
    ASSERT_EQ(report_left_waiting(p).result, NavReport::Result::waiting);
    ASSERT_TRUE(store::run(*g_core, "DELETE FROM settings WHERE recordName = 'nav_pending'"));
    restart();
    const NavSettled unknown = g_core->nav_settle_report(true);
    EXPECT_EQ(unknown.result, NavSettled::Result::waiting);
    EXPECT_EQ(unknown.reason, NavSettled::Reason::processing);
    nav.set_processing_delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(wait_until([&] { return g_core->nav_settle_report(true).result == NavSettled::Result::none; },
                           uitest::kLimitMs));
    EXPECT_EQ(stored_as(*g_core, restored), 1);
    const NavReport after_restore = second_reports();
    ASSERT_EQ(after_restore.result, NavReport::Result::stored) << after_restore.message;
    const std::vector<std::string> sent = nav.received_numbers();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), restored), 1);
    each_number_once();
}

TEST_F(TwoInstallations, AReportFromAClockBehindLivesItsLeaseAsThisComputerCountsIt) {
    cloud.answer_exists_as_conflict();
    ASSERT_TRUE(their_invoice_from_new_page());
    // The other installation's report from a clock behind: this installation counts the record's lease
    // from its first sight on its own clock, waits for it instead of taking it as expired, and never
    // reports the number a second time, also while every reply it hears comes from a front whose clock
    // is ten minutes ahead, so that they agree with one another.
    EXPECT_EQ(their_reply_with_clock_behind(), NavReport::Result::waiting);
    Json::object same_number = their_invoice;
    same_number["number"] = pending_report(*second)["document"]["number"];
    same_number["number_formatted"] = pending_report(*second)["number_formatted"];
    nav_report::forget_service_time();
    nav.set_front_clock_offset(std::chrono::minutes(10));
    const NavReport ahead = g_core->nav_report_invoice(their_lines, same_number);
    nav.set_front_clock_offset(std::chrono::seconds(0));
    EXPECT_EQ(ahead.result, NavReport::Result::waiting);
    EXPECT_TRUE(ahead.pending.elsewhere);
    // The window tells when the record was written on this computer's clock, and, as the moment this
    // one settles it, the one its boot clock decides on: nothing of it can be on its way any more.
    // The snapshot the window takes off its thread, read here by the test itself.
    const Tavrin::ReportSnapshot read = [] {
        const store::TestReadsBeside own_look;
        return Tavrin::read_report_snapshot(*g_core, {kAccount, "", true, {}, false});
    }();
    EXPECT_NEAR(static_cast<double>(read.elsewhere.written), static_cast<double>(kNow), 30.0);
    EXPECT_LE(read.elsewhere.deadline, kNow + nav_report::on_the_way_after_sending());
    EXPECT_NE(read.notice.find(moment_told(read.elsewhere.written) + " óta"), std::string::npos)
        << read.notice;
    EXPECT_NE(read.notice.find(moment_told(read.elsewhere.deadline) + " után"), std::string::npos)
        << read.notice;
    ASSERT_TRUE(settled_by(*second));
    each_number_once();
}

TEST_F(TwoInstallations, TheSharedRecordCarriesTheOffsetOfItsOwnTokenExchange) {
    cloud.answer_exists_as_conflict();
    ASSERT_TRUE(their_invoice_from_new_page());
    ASSERT_EQ(their_reply_with_clock_behind(), NavReport::Result::waiting);
    ASSERT_TRUE(settled_by(*second));
    // Its token exchange was the first reply of the run: one reading alone, it measured nothing. Its
    // clock set right, the other installation reports again and its reply is lost: the shared record
    // carries the offset this report's token exchange measured, which agreed with the replies heard
    // since, and this installation finds the submission in the authority's records.
    ASSERT_TRUE(wait_until([&] { return g_core->nav_settle_report(true).result == NavSettled::Result::none; },
                           uitest::kLimitMs));
    EXPECT_TRUE(stored_setting(*second, "local")["nav_clock_offset"].is_null());
    nav.set_processing_delay(std::chrono::hours(1));
    nav.fault_next_replies(NavReplyFault::drop);
    EXPECT_EQ(their_reply(), NavReport::Result::waiting);
    bool reachable = false;
    EXPECT_NEAR(g_core->nav_shared_report(reachable)["report"]["service_offset"].number_value(), 0.0, 2.0);
    EXPECT_EQ(g_core->nav_settle_report(true).reason, NavSettled::Reason::processing) << "found where it arrived";
    nav.set_processing_delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(settled_by(*second));
}

TEST_F(TwoInstallations, ASharedRecordRemovedWhileItsWriterExchangesItsTokenIsNeverSent) {
    cloud.answer_exists_as_conflict();
    ASSERT_TRUE(their_invoice_from_new_page());
    // A shared record removed by another installation while its writer still exchanges its token is
    // never sent; a removal meant for the record as it stood before its writer wrote that it sends
    // leaves it standing.
    ScopedEnv limit("TAVRIN_NAV_REQUEST_SECONDS", "10");
    nav.set_token_delay(std::chrono::milliseconds(3000));
    bool reachable = false;
    auto tag_while_exchanging = [&] {
        std::string tag;
        wait_until([&] { return !(tag = g_core->nav_shared_report(reachable)["tag"].string_value()).empty(); });
        return tag;
    };
    const std::size_t received_before_race = nav.received_numbers().size();
    NavReport raced;
    std::thread writer([&] { raced = second_reports(); });
    EXPECT_TRUE(g_core->nav_unshare_report(tag_while_exchanging()));
    writer.join();
    EXPECT_EQ(raced.result, NavReport::Result::cloud_update);
    EXPECT_EQ(nav.received_numbers().size(), received_before_race) << "sent after its record was removed";
    std::thread sender([&] { raced = second_reports(); });
    const std::string before_sending = tag_while_exchanging();
    sender.join();
    nav.set_token_delay(std::chrono::milliseconds(0));
    ASSERT_EQ(raced.result, NavReport::Result::stored) << raced.message;
    EXPECT_FALSE(g_core->nav_unshare_report(before_sending));
    EXPECT_TRUE(g_core->nav_shared_report(reachable)["report"]["sent"].is_number()) << "the record stands";
    second->sync_start(empty_completion());
    EXPECT_TRUE(second->nav_release_report(raced.record_name));
    each_number_once();
}

TEST_F(TwoInstallations, TwoSavingAtOnceWithAClockAheadGoOneAfterTheOther) {
    cloud.answer_exists_as_conflict();
    ASSERT_TRUE(their_invoice_from_new_page());
    // The other installation's token exchange is slow, within its request's limit; this one's clock
    // is 6 minutes ahead, and it has heard nothing of the authority's time yet. It saves the same
    // number meanwhile: it is told the other's report waits, and never removes its shared record.
    ScopedEnv limit("TAVRIN_NAV_REQUEST_SECONDS", "10");
    nav.set_token_delay(std::chrono::milliseconds(4000));
    nav_report::forget_service_time();
    bool reachable = false;
    NavReport theirs;
    std::thread writer([&] { theirs = second_reports(); });
    ASSERT_TRUE(wait_until([&] { return !g_core->nav_shared_report(reachable)["tag"].string_value().empty(); }));
    set_clock([] { return kNow + 360; });
    Json::object same_number = their_invoice;
    same_number["number"] = stored_value(g_core->read_next_number("INVOICE"), "number");
    same_number["number_formatted"] = stored_value(g_core->read_next_number_formatted("INVOICE"), "number");
    const NavReport ahead = g_core->nav_report_invoice(their_lines, same_number);
    set_clock([] { return kNow; });
    writer.join();
    nav.set_token_delay(std::chrono::milliseconds(0));
    EXPECT_EQ(ahead.result, NavReport::Result::waiting);
    EXPECT_TRUE(ahead.pending.elsewhere);
    ASSERT_EQ(theirs.result, NavReport::Result::stored) << theirs.message;
    second->sync_start(empty_completion());
    EXPECT_TRUE(second->nav_release_report(theirs.record_name));
    // This one goes next, under the next number.
    g_core->sync_start(empty_completion());
    Json::object next = their_invoice;
    next["number"] = stored_value(g_core->read_next_number("INVOICE"), "number");
    next["number_formatted"] = stored_value(g_core->read_next_number_formatted("INVOICE"), "number");
    const NavReport after = g_core->nav_report_invoice(their_lines, next);
    EXPECT_EQ(after.result, NavReport::Result::stored) << after.message;
    each_number_once();
}

}  // namespace document_save
