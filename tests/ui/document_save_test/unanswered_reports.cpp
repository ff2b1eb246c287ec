// A report whose answer does not come: a lost reply asked for, a waiting invoice stored in the
// background or at the next start, reports recorded by another computer or an older copy of the data
// folder, and numbers other software reported.

#include "tests/ui/document_save_test/unanswered_report.h"

#include "core/nav/report_internal.h"

#include <algorithm>
#include <thread>

namespace document_save {

TEST_F(UnansweredReport, ALostReplyIsAskedForAndStoredOnce) {
    // The service takes the invoice and its reply is lost: the service is asked, and the invoice is
    // stored once, with the service's transaction id. The save's pass is slower than the accounting
    // upload (a busy machine): the invoice's upload to the cloud is answered only once the accounting
    // upload has marked it done, and the invoice is told in the cloud all the same.
    nav.set_processing_delay(std::chrono::milliseconds(300));
    nav.fault_next_replies(NavReplyFault::drop);
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    cloud.hold_reply("records/modify", [&] {
        const std::vector<CloudStore::Record> records = cloud.records(kAccount);
        return std::any_of(records.begin(), records.end(),
                           [](const CloudStore::Record& record) { return record.type == "Documents"; });
    });
    std::thread accounting_first([&] {
        const std::string booked = "SELECT COUNT(*) FROM documents WHERE cashbook_owed = " +
                                   std::to_string(static_cast<int>(store::CashbookOwed::done));
        EXPECT_TRUE(cloud.wait_held(std::chrono::milliseconds(uitest::kLimitMs)));
        EXPECT_TRUE(wait_off_ui([&] { return count(*g_core, booked) == 1; }, uitest::kLimitMs));
        cloud.release();
    });
    ui::ContentDialog* dialog = save(p);
    accounting_first.join();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ContentText().toStdString(), text("saving_successful"));
    close_result(dialog, Result::Primary);
    EXPECT_EQ(invoices(), 1);
    each_taken_number_stored_once(1);

    // Slow is not down: the authority answers its queries in 6 s, within the request's own limit. The
    // lost reply's invoice is stored once within the save's wait, and the next invoice is issued.
    {
        ScopedEnv limit("TAVRIN_NAV_REQUEST_SECONDS", "10");
        ScopedEnv long_wait("TAVRIN_NAV_SETTLE_SECONDS", "15");
        nav.set_answer_delay("queryInvoiceData", std::chrono::seconds(6));
        nav.fault_next_replies(NavReplyFault::drop);
        EXPECT_EQ(saved_new_invoice(), text("saving_successful"));
        nav.set_answer_delay("queryInvoiceData", std::chrono::milliseconds(0));
        EXPECT_EQ(saved_new_invoice(), text("saving_successful"));
        each_taken_number_stored_once(3);
    }

    // The authority says it is briefly unavailable for as long as the save waits: told in its words.
    p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    nav.fail_next("queryInvoiceData", NavQueryFault::unavailable, 3);
    const std::string told = told_on_save(p, true);
    EXPECT_NE(told.find("A NAV rendszere átmenetileg nem elérhető"), std::string::npos) << told;
    EXPECT_EQ(told.find("nem olvasható"), std::string::npos) << told;
    nav.set_processing_delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(settled_and_stored());
    each_taken_number_stored_once(4);
}

TEST_F(UnansweredReport, AWaitingInvoiceIsStoredInTheBackgroundAsItWasSent) {
    // No answer, and the service does not know the invoice yet: the user reads that it waits. Saved
    // again once the service knows it, it is stored as the one reported, not reported twice.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string waiting = number_of(p);
    const std::string told = told_on_save(p, true);
    EXPECT_NE(told.find(waiting + " számú számlát elküldtük"), std::string::npos) << told;
    EXPECT_NE(told.find("A NAV megkapta, és még feldolgozza."), std::string::npos) << told;
    EXPECT_EQ(invoices(), 0);
    const std::size_t reported = reported_ids().size();
    // The main window says which invoice waits, and since when, whatever tab is shown; and that it
    // asks again by itself, and how often.
    ASSERT_TRUE(wait_until([&] { return window->reportNotice->isVisible(); }));
    const std::string notice = ui::utf8(window->reportNotice->Text());
    EXPECT_NE(notice.find(waiting + " számú számla " + moment_told(kNow) + " óta a NAV válaszára vár"),
              std::string::npos) << notice;
    EXPECT_NE(notice.find("15 másodpercenként magától újra megkérdezi"), std::string::npos) << notice;
    EXPECT_NE(told.find("15 másodpercenként magától újra megkérdezi"), std::string::npos) << told;
    EXPECT_EQ(told.find("néhány perc"), std::string::npos) << told;
    // The user changes a line meanwhile.
    Json::object changed_line = p->lines.at(0).object_items();
    changed_line["name"] = "Átírt tétel";
    p->lines.at(0) = changed_line;
    const std::int64_t shown_before_edit = p->previews_shown;
    p->RefreshDocument();
    ASSERT_TRUE(wait_until([&] { return p->previews_shown > shown_before_edit; }));
    // The authority has processed it: the background settles it at its pace, with no press, and the
    // page learns at once that its invoice is stored as it was sent.
    nav.set_processing_delay(std::chrono::milliseconds(0));
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
    window->reportPace->setInterval(100);
    const QString ok = ui::qs(text("ok"));
    ASSERT_TRUE(wait_until([&] {
        ui::ContentDialog* d = ui::ContentDialog::Current();
        return d && d->PrimaryButtonText() == ok;
    }, uitest::kLimitMs));
    EXPECT_TRUE(pending_report(*g_core).is_null());
    EXPECT_TRUE(wait_until([&] { return !window->reportNotice->isVisible(); }));
    ui::ContentDialog* dialog = ui::ContentDialog::Current();
    EXPECT_EQ(dialog->ContentText().toStdString().rfind(text("saving_successful"), 0), 0u) << dialog->ContentText().toStdString();
    EXPECT_NE(dialog->ContentText().toStdString().find("az azóta tett módosítások nem kerültek bele"), std::string::npos);
    EXPECT_EQ(dialog->Title().toStdString(), waiting);
    close_result(dialog, Result::Primary);
    EXPECT_EQ(reported_ids().size(), reported);
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM document_lines WHERE name = 'Átírt tétel'"), 0);
    // The accounting service gets the PDF of the invoice as stored, not of the page's edits.
    ASSERT_TRUE(wait_until([&] { return cashbook.request_count() == 1u && g_core->cashbook_pending().empty(); }));
    const std::string uploaded_text = uploaded_pdf_text(cashbook.requests().back().body);
    EXPECT_NE(uploaded_text.find(waiting), std::string::npos) << uploaded_text;
    EXPECT_EQ(uploaded_text.find("Átírt tétel"), std::string::npos) << uploaded_text;
    EXPECT_NE(uploaded_text.find(kContacts), std::string::npos) << "the supplier's contacts: " << uploaded_text;
    each_taken_number_stored_once(1);
}

TEST_F(UnansweredReport, AClosedWaitingInvoiceIsNotWithdrawnAndTheNextSaveTakesTheNextNumber) {
    // An invoice waits, and its page is closed: the user reads that the invoice is not withdrawn by
    // that, with no "discard" to press. No other invoice is reported meanwhile.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string waiting = number_of(p);
    EXPECT_NE(told_on_save(p, true).find(waiting + " számú számlát elküldtük"), std::string::npos);
    const std::string asked = close_asked();
    EXPECT_EQ(asked.rfind("Beküldött számla|A(z) " + waiting + " számú számlát elküldtük a NAV-nak", 0), 0u) << asked;
    EXPECT_NE(asked.find("Az ablak bezárása ezt nem vonja vissza"), std::string::npos) << asked;
    EXPECT_NE(asked.find("Ha kiderül, hogy nem érkezett meg, vagy a NAV nem fogadja be, a beírt számla piszkozatként "
                         "megmarad"),
              std::string::npos) << asked;
    EXPECT_NE(asked.find("|Bezárás|Mégse"), std::string::npos) << asked;
    EXPECT_EQ(asked.find(text("discard")), std::string::npos) << asked;
    ASSERT_EQ(page(), p) << "cancelled, the page stays";
    dialogs.answers.push_back([](ui::ContentDialog&) { return Result::Primary; });
    window->document_window->Close();
    ASSERT_TRUE(wait_until([&] { return page() == nullptr; }));
    p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::size_t reported = reported_ids().size();
    const std::string told = told_on_save(p, false);
    EXPECT_NE(told.find(waiting + " számú számla még a NAV visszaigazolására vár"), std::string::npos) << told;
    EXPECT_EQ(reported_ids().size(), reported);
    // Now the service knows it: the next save stores it first, and takes the next number itself.
    nav.set_processing_delay(std::chrono::milliseconds(0));
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    const std::string renumbered = dialog->Title().toStdString();
    EXPECT_NE(renumbered, waiting);
    EXPECT_NE(dialog->ContentText().toStdString().find(waiting + " számot a korábban beküldött számla kapta"), std::string::npos)
        << dialog->ContentText().toStdString();
    close_result(dialog, Result::Primary);
    EXPECT_EQ(invoices(), 2);
    EXPECT_TRUE(pending_report(*g_core).is_null());
    // The invoice stored by settling had no upload of its own: it goes after this save's, once.
    ASSERT_TRUE(wait_until([&] { return cashbook.request_count() == 2u && g_core->cashbook_pending().empty(); }));
    // The renumbered invoice's PDF names the number it was stored with, not the one the page showed.
    std::string renumbered_pdf;
    for (const RecordedRequest& request : cashbook.requests())
        if (request.body.find("<invoiceNumber>" + renumbered + "</invoiceNumber>") != std::string::npos)
            renumbered_pdf = uploaded_pdf_text(request.body);
    EXPECT_NE(renumbered_pdf.find(renumbered), std::string::npos) << renumbered_pdf;
    EXPECT_EQ(renumbered_pdf.find(waiting), std::string::npos) << renumbered_pdf;
    each_taken_number_stored_once(2);
}

TEST_F(UnansweredReport, TheNextStartSettlesAReplyHeldAtTheEnd) {
    // The service holds the reply: once the save has waited as long as it waits, it explains itself
    // while the request still runs, also when its report is recorded only after that moment (a slow
    // first pass). The user closes the program, as the explanation offers: it ends, and the next start
    // settles the invoice as it was typed.
    nav.fault_next_replies(NavReplyFault::hang);
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string held = number_of(p);
    dialogs.answers.push_back([](ui::ContentDialog&) { return Result::Primary; });
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
    {
        ScopedEnv quick("TAVRIN_NAV_SETTLE_SECONDS", "1");
        ScopedEnv slow("TAVRIN_NAV_REQUEST_SECONDS", "30");
        slow_change_downloads(std::chrono::milliseconds(1500));
        QTest::mouseClick(p->saveButton, Qt::LeftButton);
        ASSERT_TRUE(wait_until([&] { return nav.wait_hung(std::chrono::milliseconds(0)); }));
        cloud.set_fault_policy({});
        const std::string explained = held + " számú számlát elküldtük a NAV-nak, de a NAV még nem válaszolt";
        ASSERT_TRUE(wait_until([&] {
            ui::ContentDialog* d = ui::ContentDialog::Current();
            return d && d->ContentText().toStdString().find(explained) != std::string::npos;
        }));
        EXPECT_TRUE(p->save_in_flight);
        const std::string told = ui::ContentDialog::Current()->ContentText().toStdString();
        EXPECT_NE(told.find("legfeljebb 30 másodpercig"), std::string::npos) << told;
        EXPECT_NE(told.find("akkor sem, ha közben bezárja a programot"), std::string::npos) << told;
        ASSERT_TRUE(ended_by_close());
    }
    dialogs.answers.clear();
    start_again();
    nav.release_hung();
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE' AND client_name = 'Vevő Anna'"), 1);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM document_lines WHERE name = 'Tétel 1'"), 1);
    EXPECT_TRUE(pending_report(*g_core).is_null());
    ASSERT_TRUE(wait_until([&] { return cashbook.request_count() == 1u && g_core->cashbook_pending().empty(); }, uitest::kEngineLimitMs));
    each_taken_number_stored_once(1);
}

TEST_F(UnansweredReport, AnInvoiceOfAProgramKilledBeforeItWentOutIsKeptAsADraftAndTold) {
    // The program was killed after recording the report of the page's invoice and before it went out:
    // what the user typed (client, lines, dates, notes) is in that record alone.
    Tavrin::DocumentPage* p = new_invoice(2);
    ASSERT_NE(p, nullptr);
    const std::string lost = number_of(p);
    p->document["header_note"] = "Fejléc megjegyzés";
    p->document["delivery_date"] = "2026-02-26";
    record_killed_before_sending(p, "TVKILLED_1");
    p->lines.clear();
    ASSERT_TRUE(close_page());
    // The next start finds it never sent: the invoice is kept as a draft with what was typed, and the
    // user is told which invoice and what to do.
    std::string told;
    dialogs.answers.push_back([&told](ui::ContentDialog& d) {
        told = d.ContentText().toStdString();
        return Result::Primary;
    });
    restart();
    ASSERT_TRUE(wait_until([&] { return !told.empty(); }, uitest::kLimitMs));
    EXPECT_TRUE(pending_report(*g_core).is_null());
    EXPECT_EQ(invoices(), 0);
    const auto drafts = stored_rows(*g_core, "SELECT * FROM documents WHERE type = 'DRAFT'");
    ASSERT_EQ(drafts.size(), 1u);
    const Json draft(drafts.front());
    const std::string draft_name = draft["recordName"].string_value();
    EXPECT_EQ(draft["client_name"].string_value(), "Vevő Anna");
    EXPECT_EQ(draft["header_note"].string_value(), "Fejléc megjegyzés");
    EXPECT_EQ(draft["delivery_date"].string_value(), "2026-02-26");
    EXPECT_EQ(stored_rows(*g_core, "SELECT name FROM document_lines WHERE documentRecordName = ? ORDER BY id", {draft_name})
                  .size(), 2u);
    EXPECT_EQ(told.rfind("A(z) " + lost + " számú számla nem érkezett meg a NAV-hoz, ezért nincs sem beküldve, sem elmentve.",
                         0), 0u) << told;
    EXPECT_NE(told.find("megmaradt a(z) " + draft["number_formatted"].string_value() + " piszkozatban"), std::string::npos)
        << told;
    EXPECT_NE(told.find("„Számla készítése”"), std::string::npos) << told;
    ASSERT_TRUE(wait_until([&] { return cloud.record(kAccount, draft_name).has_value(); }));
    // Opened, the draft issues the invoice, under the number that was never reported.
    window->OpenDocumentWindow(ui::qs(draft_name), "INVOICE", false, std::string());
    ASSERT_TRUE(wait_until([&] { return page() && page()->previews_shown > 0; }));
    EXPECT_EQ(Json(page()->document)["client_name"].string_value(), "Vevő Anna");
    EXPECT_EQ(page()->lines.size(), 2u);
    ui::ContentDialog* dialog = save(page());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ContentText().toStdString(), text("saving_successful"));
    EXPECT_EQ(dialog->Title().toStdString(), lost);
    close_result(dialog, Result::Primary);
    EXPECT_EQ(invoices(), 1);
}

TEST_F(UnansweredReport, AnUploadCutOffByTheEndGoesAtTheNextStartOnce) {
    // Stored, and the program killed before its accounting upload: the next start uploads it, once.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::size_t uploads = cashbook.request_count();
    const NavReport report = g_core->nav_report_invoice(p->lines, p->document);
    ASSERT_EQ(report.result, NavReport::Result::stored);
    EXPECT_EQ(g_core->cashbook_pending(), std::vector<std::string>{report.record_name});
    p->lines.clear();
    restart();
    ASSERT_TRUE(wait_until([&] { return cashbook.request_count() == uploads + 1 && g_core->cashbook_pending().empty(); }));
    restart();
    EXPECT_EQ(cashbook.request_count(), uploads + 1);
}

TEST_F(UnansweredReport, ASlowTokenExchangeThenALostReplyIsStoredWithTheProcessedTransaction) {
    // A slow token exchange, then the reply lost: the authority's records still tell, and it is stored
    // with the transaction the authority processed.
    ScopedEnv limit("TAVRIN_NAV_REQUEST_SECONDS", "10");
    nav.set_token_delay(std::chrono::milliseconds(1500));
    nav.fault_next_replies(NavReplyFault::drop);
    EXPECT_EQ(saved_new_invoice(), text("saving_successful"));
    nav.set_token_delay(std::chrono::milliseconds(0));
    const std::string slow_token = Json(stored_rows(*g_core, "SELECT nav_transaction_id FROM documents WHERE "
                                                             "type = 'INVOICE' ORDER BY number DESC LIMIT 1")
                                            .at(0))["nav_transaction_id"].string_value();
    EXPECT_EQ(nav.transaction(slow_token).status, "DONE");
}

TEST_F(UnansweredReport, AReportRecordedAndNeverSentIsNoCauseToWait) {
    // The program was killed after recording a report and before sending it: the next save goes on at
    // once, and the number is the one that was never sent.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string never_sent = number_of(p);
    record_killed_before_sending(p, "TVGONE_1");
    const std::size_t calls_before = nav.calls().size();
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ContentText().toStdString(), text("saving_successful"));
    EXPECT_EQ(dialog->Title().toStdString(), never_sent);
    // Nothing to wait for: the authority is never asked where the record's invoice is, only sent the
    // new one (told by the requests, not by seconds, which a busy machine stretches).
    std::vector<std::string> asked;
    const std::vector<NavCall> calls = nav.calls();
    for (std::size_t at = calls_before; at < calls.size(); ++at) asked.push_back(calls[at].operation);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0] + " " + asked[1], "tokenExchange manageInvoice");
    for (const char* looked_for : {"queryInvoiceData", "queryTransactionList"})
        EXPECT_EQ(std::count(asked.begin(), asked.end(), looked_for), 0) << looked_for;
    close_result(dialog, Result::Primary);
}

TEST_F(UnansweredReport, AReportAnotherComputerMayStillSendWaitsForItsLatestArrival) {
    // The same record as a copy of the data folder holds it on another computer, which may still send
    // it: nothing is reported until its lease has run out as this computer counts it, from its first
    // sight on its own clock, for as long as the record says its copy can still arrive (sent, within
    // two request times and a margin), and the user reads from when.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string copied = number_of(p);
    record_pending(copied_report(p, "TVCOPY_1"));
    const std::size_t received_before_copy = nav.received_numbers().size();
    const std::string told = told_on_save(p, false);
    EXPECT_NE(told.find("A bejelentést"), std::string::npos) << told;
    EXPECT_NE(told.find(format_time(local_time(kNow + 2 * 2 + 2 + 60), "%H:%M:%S")), std::string::npos) << told;
    EXPECT_NE(told.find(g_core->formatted_date(iso_date(kNow), "") + " " + format_time(local_time(kNow), "%H:%M:%S")),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("mentse újra, amint a másik gép végzett (legfeljebb 2 perc, legkésőbb "), std::string::npos)
        << told;
    EXPECT_EQ(told.find("néhány"), std::string::npos) << told;
    EXPECT_EQ(told.find("el lesz mentve"), std::string::npos) << told;
    EXPECT_EQ(nav.received_numbers().size(), received_before_copy);
    // Its lease runs out on this computer's own clock; no reply's time ends it sooner.
    nav_report::advance_boot_clock(100);
    g_core->nav_settle_report();
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Title().toStdString(), copied) << "never sent: the number is free";
    close_result(dialog, Result::Primary);
}

TEST_F(UnansweredReport, AReportInAnOlderCopyOfThisComputersDataWaitsForItsDeadline) {
    // On this computer, in a copy of the data folder made before the sending was recorded: it may have
    // been sent, so it is not taken as never sent before its deadline has passed.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    Json::object copied_record = copied_report(p, "TVCOPY_2");
    copied_record["machine"] = nav_machine_id();
    copied_record["pid"] = 999999999.0;
    copied_record["store_file"] = "0:0";
    copied_record["boot"] = nav_report::boot_id();
    copied_record["written_boot"] = nav_report::boot_seconds();
    copied_record.erase("sent");
    record_pending(copied_record);
    const std::string told = told_on_save(p, false);
    EXPECT_NE(told.find(number_of(p) + " számú számla még a NAV visszaigazolására vár. A beküldés még úton lehet."),
              std::string::npos)
        << told;
    // Its sender's window, the request's limit and the margin have run out since it was written.
    Json::object window_over = pending_report(*g_core).object_items();
    window_over["written_boot"] = nav_report::boot_seconds() - 100;
    record_pending(window_over);
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ContentText().toStdString(), text("saving_successful"));
    close_result(dialog, Result::Primary);
}

TEST_F(UnansweredReport, AGatewayTimeOutFromAnAuthorityAheadIsWaitedOut) {
    // The authority's clock runs ten minutes ahead, and its front answers a gateway time-out while the
    // submission is registered a moment later: the save waits out the request's own limit and stores
    // the invoice with the transaction the authority processed.
    nav.set_clock_offset(std::chrono::minutes(10));
    nav.set_gateway_delay(std::chrono::milliseconds(1500));
    nav.fault_next_replies(NavReplyFault::gateway);
    EXPECT_EQ(saved_new_invoice(), text("saving_successful"));
}

TEST_F(UnansweredReport, AnUnreadableOriginalRequestIsToldByTheInvoiceUnderItsNumber) {
    // Other software of the same technical user sends meanwhile, one of them a technical annulment,
    // listed a transaction a page; this reply is lost and the authority gives its original request
    // back unreadable: the invoice it holds under the number tells.
    nav.set_clock_offset(std::chrono::minutes(10));
    nav.set_list_page_size(1);
    nav.add_annulment(user.login);
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    for (const char* other_number : {"KULSO/1", "KULSO/2"}) {
        Json::object foreign = p->document;
        foreign["number_formatted"] = other_number;
        nav.add_foreign_submission(user.login, "CREATE", g_core->nav_invoice_payload(p->lines, foreign).data);
    }
    nav.set_original_request(number_of(p), base64_encode("<nem>számla</nem>"));
    nav.fault_next_replies(NavReplyFault::drop);
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ContentText().toStdString(), text("saving_successful"));
    close_result(dialog, Result::Primary);
}

TEST_F(UnansweredReport, ANumberOtherSoftwareReportedIsNeverSentAgain) {
    // Other software reported the number this page shows: this one is refused as a duplicate, never
    // sent again under that number, and stored under the next one.
    nav.set_list_page_size(1);
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string taken = number_of(p);
    other_software_reports(p, 7);
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->ContentText().toStdString().find(taken + " számon a NAV-nál már egy másik számla szerepel"),
              std::string::npos)
        << dialog->ContentText().toStdString();
    EXPECT_NE(dialog->Title().toStdString(), taken);
    close_result(dialog, Result::Primary);
    const std::vector<std::string> sent_numbers = nav.received_numbers();
    EXPECT_EQ(std::count(sent_numbers.begin(), sent_numbers.end(), taken), 1);
    EXPECT_EQ(stored_as(*g_core, taken), 0);
}

}  // namespace document_save
