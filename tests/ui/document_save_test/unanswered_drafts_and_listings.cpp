// A report whose answer does not come, continued: a waiting invoice that ends unstored and the draft
// that keeps it, the authority's listings read to settle a report, reports recorded by an earlier
// version, and numbers settled as taken while a save waits.

#include "tests/ui/document_save_test/unanswered_report.h"

#include "core/nav/report_internal.h"
#include "core/nav/xml.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace document_save {

TEST_F(UnansweredReport, AWaitingInvoiceThatEndsUnstoredIsToldOnItsOpenPageWhichShowsItsDraft) {
    // Other software took the number just before (not processed yet, so no query finds it), and the
    // reply to ours is lost: once the authority has processed ours, the background settles it, and
    // the open page tells the user and shows the draft that keeps the invoice; the drafts list does
    // not tell of it besides.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string taken = number_of(p);
    nav.set_processing_delay(std::chrono::hours(1));
    other_software_reports(p, 7);
    // The user leaves the dialog that says the invoice waits open: it tells the outcome as soon as the
    // background learns it.
    nav.fault_next_replies(NavReplyFault::drop);
    ScopedEnv quick("TAVRIN_NAV_SETTLE_SECONDS", "1");
    QPointer<ui::ContentDialog> waiting = save(p);
    ASSERT_NE(waiting, nullptr);
    EXPECT_NE(waiting->ContentText().toStdString().find(taken + " számú számlát elküldtük"), std::string::npos);
    nav.set_processing_delay(std::chrono::milliseconds(0));
    window->reportPace->setInterval(100);
    ASSERT_TRUE(wait_until([&] { return waiting && waiting->ContentText().toStdString().find("sorszámon") != std::string::npos; },
                           uitest::kLimitMs));
    EXPECT_EQ(ui::ContentDialog::Current(), waiting.data());
    const std::string told = waiting->ContentText().toStdString();
    waiting->Answer(Result::Primary);
    ASSERT_TRUE(wait_until([] { return ui::ContentDialog::Current() == nullptr; }));
    EXPECT_NE(told.find(taken + " sorszámon már egy másik számla szerepel, ezért ez a számla nincs sem beküldve, sem "
                                "elmentve. A beírt adatok megmaradtak ezen az oldalon és a(z) "),
              std::string::npos) << told;
    EXPECT_EQ(page(), p);
    EXPECT_EQ(p->lines.size(), 1u);
    EXPECT_TRUE(p->pending_request_id.empty());
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 0);
    const auto drafts = stored_rows(*g_core, "SELECT * FROM documents WHERE type = 'DRAFT'");
    ASSERT_EQ(drafts.size(), 1u);
    const Json draft(drafts.front());
    const std::string draft_name = draft["recordName"].string_value();
    EXPECT_EQ(Json(p->document)["kept_draft"].string_value(), draft_name);
    EXPECT_NE(told.find(draft["number_formatted"].string_value() + " piszkozatban"), std::string::npos) << told;
    EXPECT_TRUE(g_core->take_kept_drafts().empty()) << "told twice";
    // Its list row names the invoice it stands for, and when that was typed: drafts of two invoices
    // that tried one number differ where the column is cut.
    EXPECT_NE(g_core->list_html(0, "DRAFT", Tavrin::fresh_list_filter("2000-01-01"), "", "")
                  .find("<b>" + taken + "</b> (nem kiállított) " + draft["number_formatted"].string_value() +
                        "</td><td>" + g_core->formatted_date(iso_date(kNow), "") + " 12:00<"),
              std::string::npos);
    for (ui::NavigationViewItem* item : window->listItems)
        if (ui::Name(item) == "DRAFT") window->navigationView->SelectedItem(item);
    EXPECT_TRUE(wait_until([&] {
        return window->listCover->isHidden() &&
               uitest::script(window->listWebView, ui::qs("document.body.innerText.includes('" + taken + "')")) == "true";
    }));
    picture(window, nullptr, "drafts_list");

    // Saved again from the page, the invoice is issued from the draft under the next number, and the
    // draft is used up: "Számla készítése" on it makes no second invoice, and says so.
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    const std::string issued = dialog->Title().toStdString();
    EXPECT_NE(issued, taken);
    close_result(dialog, Result::Primary);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 1);
    const DraftKeeping used = stored_value(g_core->draft_keeping_of(draft_name), "report");
    EXPECT_EQ(used.state, DraftKeeping::State::issued);
    EXPECT_EQ(used.number, issued);
    // Its list row leads with the invoice it became: where the column is cut, the mark stays.
    EXPECT_NE(g_core->list_html(0, "DRAFT", Tavrin::fresh_list_filter("2000-01-01"), "", "").find("<td>\xE2\x9E\x94 " + issued + " "),
              std::string::npos);
    std::string second_try;
    dialogs.answers.push_back([&second_try](ui::ContentDialog& d) {
        second_try = d.ContentText().toStdString();
        return Result::Primary;
    });
    window->DeriveDocument(window->actionInvoice, draft_name);
    ASSERT_TRUE(wait_until([&] { return !second_try.empty() && !ui::ContentDialog::Current(); }));
    EXPECT_NE(second_try.find("már kiállították a(z) " + issued + " számú számlát"), std::string::npos) << second_try;
    EXPECT_EQ(page(), nullptr);
    EXPECT_TRUE(g_core->take_kept_drafts().empty());
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 1);
}

// A submission lost before the authority ends unstored on its open page, and the program is closed
// with the page open: the next start tells of the draft that keeps it.
TEST_F(UnansweredReport, ALostSubmissionWithItsPageOpenIsADraftToldAfterTheProgramEnds) {
    Tavrin::DocumentPage* p = new_invoice(2);
    ASSERT_NE(p, nullptr);
    const std::string lost = number_of(p);
    nav.fail_next("manageInvoice", NavQueryFault::unavailable);
    std::string told;
    {
        ScopedEnv wait("TAVRIN_NAV_SETTLE_SECONDS", "20");
        ui::ContentDialog* d = save(p);
        ASSERT_NE(d, nullptr);
        told = d->ContentText().toStdString();
        d->Answer(Result::Primary);
    }
    EXPECT_NE(told.find(lost + " számú számla a NAV nyilvántartása szerint nem érkezett meg"), std::string::npos) << told;
    const auto drafts = stored_rows(*g_core, "SELECT number_formatted FROM documents WHERE type = 'DRAFT'");
    ASSERT_EQ(drafts.size(), 1u);
    const std::string draft_number = Json(drafts.front())["number_formatted"].string_value();
    EXPECT_NE(told.find(draft_number + " piszkozat (Piszkozatok) is őrzi"), std::string::npos) << told;
    ASSERT_EQ(page(), p);
    std::string after_restart;
    dialogs.answers.push_back([&after_restart](ui::ContentDialog& d) {
        after_restart = d.ContentText().toStdString();
        return Result::Primary;
    });
    restart();
    ASSERT_TRUE(wait_until([&] { return !after_restart.empty(); }, uitest::kLimitMs));
    EXPECT_EQ(after_restart.rfind("A(z) " + lost + " számú számla nem érkezett meg a NAV-hoz", 0), 0u) << after_restart;
    EXPECT_NE(after_restart.find(draft_number + " piszkozatban"), std::string::npos) << after_restart;
    EXPECT_EQ(invoices(), 0);
}

// The page's invoice ends unstored with the page open, and is issued at once from the draft the page
// keeps; the authority accepts it, the reply is lost, and the program is killed. The start after
// settles it while the authority still processes it: no draft is offered meanwhile, and once stored
// the draft is used up. One invoice.
TEST_F(UnansweredReport, AnInvoiceIssuedFromAKeptDraftAndAcceptedBeforeAKillLeavesNoDraftOffered) {
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    nav.fail_next("manageInvoice", NavQueryFault::unavailable);
    {
        ScopedEnv wait("TAVRIN_NAV_SETTLE_SECONDS", "20");
        ui::ContentDialog* d = save(p);
        ASSERT_NE(d, nullptr);
        d->Answer(Result::Primary);
    }
    ASSERT_TRUE(wait_until([] { return ui::ContentDialog::Current() == nullptr; }));
    const std::string draft_name = Json(p->document)["kept_draft"].string_value();
    ASSERT_FALSE(draft_name.empty());
    const std::string issued = number_of(p);
    EXPECT_NE(told_on_save(p, true).find(issued + " számú számlát elküldtük"), std::string::npos);
    restart();
    const int shown = dialogs.shown;
    nav.set_processing_delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(settled_and_stored());
    window->OnSelectedSectionInvoked();
    ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0; }));
    EXPECT_EQ(dialogs.shown, shown) << "a draft offered";
    EXPECT_EQ(stored_value(g_core->draft_keeping_of(draft_name), "report").state, DraftKeeping::State::issued);
    EXPECT_TRUE(g_core->take_kept_drafts().empty());
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(stored_as(*g_core, issued), 1);
}

TEST_F(UnansweredReport, OurInvoiceGivenBackInAnotherFormIsKnownAsOurs) {
    // Our invoice, its reply lost, given back by the authority in another form (another layout, element
    // order and number format): it is known by what it is, and stored as ours under its number.
    nav.set_list_page_size(1);
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string reformed = number_of(p);
    nav.set_original_request(reformed, NavFake::in_another_form(g_core->nav_invoice_payload(p->lines, p->document).data));
    nav.fault_next_replies(NavReplyFault::drop);
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ContentText().toStdString(), text("saving_successful"));
    EXPECT_EQ(dialog->Title().toStdString(), reformed);
    close_result(dialog, Result::Primary);
    EXPECT_EQ(stored_as(*g_core, reformed), 1);
}

TEST_F(UnansweredReport, ALongListingIsReadInBoundedStepsThatGoOnWhereTheyStopped) {
    // More transactions than a listing was once read for, a page each, while the authority still
    // processes this report: each call reads a bounded number of pages and says how far it got, the
    // next goes on from there (only the last page read is read again), and the whole listing finds it.
    // The authority's clock is ahead from this run's start: a time heard before it was set is forgotten
    // (a reply that jumps from what was heard is disbelieved).
    nav.set_clock_offset(std::chrono::minutes(10));
    nav_report::forget_service_time();
    nav.set_list_page_size(1);
    auto listing_requests = [&] {
        const std::vector<NavCall> calls = nav.calls();
        return std::count_if(calls.begin(), calls.end(),
                             [](const NavCall& call) { return call.operation == "queryTransactionList"; });
    };
    // Settles until the listing is read whole, the program started again after the first call when
    // asked; the number of calls it took.
    auto read_whole = [&](NavSettled& settled, bool restart_midway) {
        const auto listed_before = listing_requests();
        int settle_calls = 0;
        int pages = 0;
        do {
            if (restart_midway && settle_calls == 1) restart();
            settled = g_core->nav_settle_report();
            ++settle_calls;
            if (settled.reason == NavSettled::Reason::listing_unread) {
                EXPECT_GT(settled.pages_read, 0);
                EXPECT_LT(settled.pages_read, settled.pages_total);
                pages = settled.pages_total;
            }
        } while (settled.reason == NavSettled::Reason::listing_unread && settle_calls < 100);
        EXPECT_GT(pages, 150);
        EXPECT_LE(listing_requests() - listed_before, pages + 2 * settle_calls) << "pages read again";
        return settle_calls;
    };
    for (int other = 0; other < 150; ++other) nav.add_annulment(user.login);
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string waiting = number_of(p);
    const std::string told = told_on_save(p, true);
    EXPECT_NE(told.find("A program most olvassa a NAV tranzakcióinak listáját"), std::string::npos) << told;
    EXPECT_NE(told.find(waiting + " számú számlát elküldtük"), std::string::npos) << told;
    NavSettled settled;
    EXPECT_GT(read_whole(settled, false), 2);
    EXPECT_EQ(settled.reason, NavSettled::Reason::processing) << "found at the end of the listing";
    // The transactions its pages gave are kept beside the local row, not written into it at every call.
    EXPECT_TRUE(stored_setting(*g_core, "local")["nav_listing"]["seen"].is_null());
    EXPECT_GT(count(*g_core, "SELECT COUNT(*) FROM nav_listing_seen"), 150);
    // The same without a known clock offset, the listing read so far forgotten: the interval reaches
    // the authority's tolerance of this computer's clock, whatever its replies' time says, and is read
    // whole again, going on after a restart where it stopped.
    ASSERT_TRUE(g_core->save_local_member("nav_listing", Json()));
    Json::object unknown_offset = pending_report(*g_core).object_items();
    unknown_offset.erase("service_offset");
    record_pending(unknown_offset);
    EXPECT_GT(read_whole(settled, true), 2);
    EXPECT_EQ(settled.reason, NavSettled::Reason::processing);
    const std::vector<NavCall> calls = nav.calls();
    const NavCall& listed = *std::find_if(calls.rbegin(), calls.rend(),
                                          [](const NavCall& call) { return call.operation == "queryTransactionList"; });
    EXPECT_GE(listed.request.body.substr(listed.request.body.find("<dateTimeTo>") + 12, 19),
              utc_text(clock_now() + 86400, "%Y-%m-%dT%H:%M:%S")) << "never narrowed to a reply's time";
    // Processed now: the invoice the authority holds under the number settles it at once.
    nav.set_processing_delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(settled_and_stored());
    EXPECT_EQ(stored_as(*g_core, waiting), 1);
    EXPECT_EQ(page(), nullptr) << "the restart closed the invoice's window";
}

TEST_F(UnansweredReport, AFailingListingIsToldAsItsFailureAndTheReportStands) {
    // The authority fails on its listing: a page answered 500, a reply cut short, pages claimed and not
    // given. Each is told as its failure, never as absence nor as an authority out of reach, and the
    // report stands until the listing is read whole.
    nav.set_clock_offset(std::chrono::minutes(10));
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string waiting = number_of(p);
    const std::string told = told_on_save(p, true);
    EXPECT_NE(told.find(waiting + " számú számlát elküldtük"), std::string::npos) << told;
    const std::pair<std::function<void()>, const char*> faults[] = {
        {[&] { nav.fail_next("queryTransactionList", NavQueryFault::error); }, "nem sikerült"},
        {[&] { nav.fail_next("queryTransactionList", NavQueryFault::garbled); }, "nem olvasható"},
        {[&] { nav.set_list_extra_pages(2); }, "oldalt jelez"}};
    for (const auto& [fault, words] : faults) {
        fault();
        const NavSettled settled = g_core->nav_settle_report();
        EXPECT_EQ(settled.reason, NavSettled::Reason::question_refused) << words;
        EXPECT_NE(settled.message.find(words), std::string::npos) << settled.message;
    }
    nav.set_list_extra_pages(0);
    EXPECT_EQ(pending_report(*g_core)["number_formatted"].string_value(), waiting);
    nav.set_processing_delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(settled_and_stored());
    EXPECT_EQ(stored_as(*g_core, waiting), 1);
    p->lines.clear();
    ASSERT_TRUE(close_page());
    nav.set_clock_offset(std::chrono::seconds(0));
}

TEST_F(UnansweredReport, AReportRecordedByAnEarlierVersionIsSettledAllTheSame) {
    // A report recorded by an earlier version of the program (no digest, no process, no time of
    // writing) whose reply was lost is settled from the authority's records all the same.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    nav.set_processing_delay(std::chrono::hours(1));
    nav.fault_next_replies(NavReplyFault::drop);
    NavReport older;
    {
        ScopedEnv quick("TAVRIN_NAV_SETTLE_SECONDS", "0");
        older = g_core->nav_report_invoice(p->lines, p->document);
    }
    ASSERT_EQ(older.result, NavReport::Result::waiting);
    Json::object older_record = pending_report(*g_core).object_items();
    for (const char* added : {"data_digest", "written", "pid", "process_start", "boot", "deadline", "installation"})
        older_record.erase(added);
    record_pending(older_record);
    nav.set_processing_delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(settled_and_stored());
    EXPECT_EQ(stored_as(*g_core, Json(older_record)["number_formatted"].string_value()), 1);
    p->lines.clear();
    ASSERT_TRUE(close_page());
}

TEST_F(UnansweredReport, ASettlingThatReadTheRecordBeforeItWasSentKeepsIt) {
    // A settling reads the record before the save sends it and acts on it only after the save has
    // sent it (its reply lost) and ended its call: the report is kept, never dropped as one never
    // sent, and stored once its outcome is known.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string raced = number_of(p);
    ScopedEnv limit("TAVRIN_NAV_REQUEST_SECONDS", "10");
    nav.set_processing_delay(std::chrono::hours(1));
    nav.set_token_delay(std::chrono::milliseconds(1000));
    nav.fault_next_replies(NavReplyFault::hang);
    std::atomic<bool> interleaved{false};
    nav_report::set_settling_read_hook([&](const Json& read) {
        if (!read["sent"].is_null() || interleaved.exchange(true)) return;
        // The save sends meanwhile; its reply is held, then lost, and its call ends.
        EXPECT_TRUE(nav.wait_hung(std::chrono::milliseconds(uitest::kLimitMs)));
        nav.release_hung();
        EXPECT_TRUE(wait_off_ui([&] {
            const std::optional<NavReportRecord> now = stored_value(g_core->nav_pending_record(), "report");
            return now && now->sent && !nav_report::sender_running(*now);
        }));
    });
    NavReport raced_report;
    {
        ScopedEnv quick("TAVRIN_NAV_SETTLE_SECONDS", "0");
        std::thread saving([&] { raced_report = g_core->nav_report_invoice(p->lines, p->document); });
        EXPECT_TRUE(wait_until([&] { return !pending_report(*g_core).is_null(); }));
        g_core->nav_settle_report();
        saving.join();
    }
    nav_report::set_settling_read_hook({});
    nav.set_token_delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(interleaved);
    EXPECT_EQ(raced_report.result, NavReport::Result::waiting);
    EXPECT_EQ(pending_report(*g_core)["number_formatted"].string_value(), raced) << "the report sent is kept";
    nav.set_processing_delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(settled_and_stored());
    EXPECT_EQ(stored_as(*g_core, raced), 1);
    p->lines.clear();
    ASSERT_TRUE(close_page());
}

TEST_F(UnansweredReport, ANumberSettledAsTakenWhileTheSaveWaitsIsPassedOver) {
    // Other software holds the number this page shows; this report's reply is lost, and while the save
    // waits the background settles it as taken: the save reads that and takes the next number.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string held_by_other = number_of(p);
    other_software_reports(p, 9);
    nav.set_processing_delay(std::chrono::hours(1));
    nav.fault_next_replies(NavReplyFault::drop);
    const std::size_t calls_before = nav.calls().size();
    auto asked_after_sending = [&] {
        const std::vector<NavCall> calls = nav.calls();
        bool sent = false;
        for (std::size_t at = calls_before; at < calls.size(); ++at) {
            if (calls[at].operation == "manageInvoice") sent = true;
            else if (sent && calls[at].operation.rfind("query", 0) == 0) return true;
        }
        return false;
    };
    dialogs.answers.push_back([](ui::ContentDialog&) { return Result::Primary; });
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
    QTest::mouseClick(p->saveButton, Qt::LeftButton);
    ASSERT_TRUE(wait_until(asked_after_sending));
    nav.set_processing_delay(std::chrono::milliseconds(0));
    // The invoice list's status query settles it on a pool thread.
    std::thread status_query([] { g_core->nav_settle_report(true); });
    status_query.join();
    ui::ContentDialog* dialog = nullptr;
    ASSERT_TRUE(wait_until([&] {
        dialog = ui::ContentDialog::Current();
        return dialog && dialog->PrimaryButtonText() == ui::qs(text("ok"));
    }));
    const std::string told = dialog->ContentText().toStdString();
    EXPECT_NE(told.find(held_by_other + " számon a NAV-nál már egy másik számla szerepel"), std::string::npos) << told;
    EXPECT_EQ(told.find("nem érhető el"), std::string::npos) << told;
    close_result(dialog, Result::Primary);
    EXPECT_EQ(stored_as(*g_core, held_by_other), 0);
    // One invoice: the draft the query kept of it is used up by the one the save issued.
    EXPECT_EQ(invoices(), 1);
    const auto drafts = stored_rows(*g_core, "SELECT recordName FROM documents WHERE type = 'DRAFT'");
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(stored_value(g_core->draft_keeping_of(Json(drafts.front())["recordName"].string_value()), "report").state,
              DraftKeeping::State::issued);
    EXPECT_TRUE(g_core->take_kept_drafts().empty());

    // Refused on processing while the next save waits, settled by the status query: the page tells
    // it and shows the one draft that keeps it; nothing is stored.
    p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string refused = number_of(p);
    nav.refuse_next_on_processing({false, "ERROR", "INCORRECT_CUSTOMER_DATA", "Hibás vevőadat"});
    nav.set_processing_delay(std::chrono::hours(1));
    nav.fault_next_replies(NavReplyFault::drop);
    const std::size_t sent_before = nav.calls().size();
    dialogs.answers.push_back([](ui::ContentDialog&) { return Result::Primary; });
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
    QTest::mouseClick(p->saveButton, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] {
        const std::vector<NavCall> calls = nav.calls();
        return calls.size() > sent_before + 2 && calls.back().operation.rfind("query", 0) == 0;
    }));
    nav.set_processing_delay(std::chrono::milliseconds(0));
    std::thread refusing_query([] { g_core->nav_settle_report(true); });
    refusing_query.join();
    ASSERT_TRUE(wait_until([&] {
        dialog = ui::ContentDialog::Current();
        return dialog && dialog->PrimaryButtonText() == ui::qs(text("ok"));
    }));
    const std::string told_refused = dialog->ContentText().toStdString();
    dialog->Answer(Result::Primary);
    ASSERT_TRUE(wait_until([] { return ui::ContentDialog::Current() == nullptr; }));
    EXPECT_NE(told_refused.find("piszkozat (Piszkozatok) is őrzi"), std::string::npos) << told_refused;
    EXPECT_EQ(page(), p);
    EXPECT_EQ(stored_as(*g_core, refused), 0);
    EXPECT_EQ(invoices(), 1);
    const auto kept = stored_rows(*g_core, "SELECT * FROM documents WHERE type = 'DRAFT' AND reference_recordName = ''");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Json(p->document)["kept_draft"], Json(kept.front())["recordName"]);
    EXPECT_EQ(Core::draft_keeping(Json(kept.front())).outcome, NavSettled::Result::refused);
    EXPECT_TRUE(g_core->take_kept_drafts().empty());
}

}  // namespace document_save
