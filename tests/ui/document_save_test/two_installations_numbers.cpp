// Two installations of one account reaching for the same number: the number issued elsewhere first is
// passed over, records one settled are followed by the other, and a verdict whose maker vanished or
// was still at work is finished with one draft.

#include "tests/ui/document_save_test/two_installations.h"

#include "core/net/lease.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

namespace document_save {

TEST_F(TwoInstallations, TheNumberIssuedElsewhereFirstIsPassedOver) {
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string first_number = Json(p->document)["number_formatted"].string_value();

    // The other installation saves, reports and uploads an invoice with the same number first.
    ASSERT_EQ(stored_value(second->read_next_number_formatted("INVOICE"), "number"), first_number);
    Json::object theirs = Json(p->document).object_items();
    theirs["number"] = stored_value(second->read_next_number("INVOICE"), "number");
    const NavReport reply = second->nav_report_invoice(p->lines, theirs);
    ASSERT_EQ(reply.result, NavReport::Result::stored) << reply.message;
    second->sync_start(empty_completion());
    ASSERT_TRUE(second->nav_release_report(reply.record_name));

    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    const std::string mine = Json(stored_rows(*g_core, "SELECT number_formatted FROM documents WHERE number = 2")
                                      .at(0))["number_formatted"].string_value();
    EXPECT_NE(mine, first_number);
    EXPECT_EQ(dialog->Title().toStdString(), mine) << "the saving dialog names the number taken";
    // The result says so in words, and the page behind it shows the stored number.
    EXPECT_EQ(dialog->ContentText().toStdString().rfind("A dokumentum a(z) " + mine + " számon lett elmentve, mert a(z) " +
                                                            first_number + " számot közben egy másik gépen kiállították.",
                                                        0),
              0u)
        << dialog->ContentText().toStdString();
    EXPECT_EQ(ui::utf8(p->numberTextBox->Text()), mine);
    EXPECT_EQ(uitest::wait_for_script(p->previewWebView, ui::qs("document.body.innerText.indexOf('" + mine + "') >= 0"), "true"),
              "true");
    close_result(dialog, Result::Primary);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 2);
    const std::vector<std::string> ids = reported_ids();
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "each number reported once";
    EXPECT_EQ(cashbook.request_count(), 1u);
}

TEST_F(TwoInstallations, AReportTheOtherInstallationHoldsIsNoticedAfterAPass) {
    // The other installation's reply is lost while the authority processes its invoice: after the next
    // pass this one's window says which invoice waits, since when and until when at the latest.
    ASSERT_TRUE(their_invoice_from_new_page());
    nav.set_processing_delay(std::chrono::hours(1));
    nav.fault_next_replies(NavReplyFault::drop);
    const NavReport held = [&] {
        ScopedEnv quick("TAVRIN_NAV_SETTLE_SECONDS", "0");
        return second_reports();
    }();
    ASSERT_EQ(held.result, NavReport::Result::waiting);
    window->OnSelectedSectionInvoked();
    ASSERT_TRUE(wait_until([&] { return window->reportNotice->isVisible(); }));
    const std::string notice = ui::utf8(window->reportNotice->Text());
    EXPECT_EQ(notice.rfind("A cég egy másik gépe " + held.pending.number + " számú számlát küldött be a NAV-nak, és " +
                               moment_told(kNow) + " óta a NAV válaszára vár.",
                           0),
              0u) << notice;
    // Until when at the latest: within the few minutes a copy of it could still arrive.
    bool deadline_told = false;
    for (std::time_t deadline = kNow + 1; deadline <= kNow + 300; ++deadline)
        deadline_told = deadline_told ||
                        notice.find("; legkésőbb " + moment_told(deadline) + " után ez a gép") != std::string::npos;
    EXPECT_TRUE(deadline_told) << notice;
    // Settled and released there, an invoice issued here takes the notice away with its save, before
    // any pass or click (the section's work and its readings of the shared record have ended first).
    ASSERT_TRUE(wait_until([&] { return !window->busyIndicator->IsActive() && ui::ThreadPool::ActiveCount() == 0; }));
    nav.set_processing_delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(settled_by(*second));
    second->sync_start(empty_completion());
    for (const auto& row : stored_rows(*second, "SELECT recordName FROM documents WHERE type = 'INVOICE'"))
        ASSERT_TRUE(second->nav_release_report(Json(row)["recordName"].string_value()));
    ASSERT_TRUE(window->reportNotice->isVisible());
    EXPECT_NE(saved_new_invoice().find("Sikeres mentés"), std::string::npos);
    EXPECT_TRUE(wait_until([&] { return !window->reportNotice->isVisible(); }));
}

TEST_F(TwoInstallations, TheNumberTakenInByThisInstallationsOwnPassIsPassedOver) {
    // This installation's own background pass takes the other's invoice in while the page is open: the
    // number the page shows is taken already, and the next one is reported and stored.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string shown = Json(p->document)["number_formatted"].string_value();
    second->sync_start(empty_completion());
    ASSERT_EQ(stored_value(second->read_next_number_formatted("INVOICE"), "number"), shown);
    Json::object again = Json(p->document).object_items();
    again["number"] = stored_value(second->read_next_number("INVOICE"), "number");
    const NavReport reply_again = second->nav_report_invoice(p->lines, again);
    ASSERT_EQ(reply_again.result, NavReport::Result::stored) << reply_again.message;
    second->sync_start(empty_completion());
    ASSERT_TRUE(second->nav_release_report(reply_again.record_name));
    g_core->sync_start(empty_completion());
    // An edit after that pass moves the document's number on while its text stays as shown.
    const std::int64_t before_edit = p->previews_shown;
    p->RefreshDocument();
    ASSERT_TRUE(wait_until([&] { return p->previews_shown > before_edit; }));
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->Title().toStdString(), shown);
    EXPECT_NE(dialog->ContentText().toStdString().find(shown + " számot közben egy másik gépen kiállították"), std::string::npos)
        << dialog->ContentText().toStdString();
    close_result(dialog, Result::Primary);
    EXPECT_EQ(reported_ids().size(), 2u);
    g_core->sync_start(empty_completion());
    const auto numbers = stored_and_reported_numbers();
    ASSERT_EQ(numbers.size(), 2u);
    std::set<std::string> reported;
    for (const auto& [stored, sent] : numbers) {
        EXPECT_EQ(stored, sent) << "the stored number is the reported one";
        reported.insert(sent);
    }
    EXPECT_EQ(reported.size(), 2u) << "each number reported once";
}

TEST_F(TwoInstallations, ARecordTheOtherSettledAsNeverArrivedIsFollowedWhateverItIssuedUnderTheNumber) {
    // This installation's request was lost before the authority and the program killed. The other
    // installation settles its record as never arrived, keeps the typed invoice as a draft, and issues
    // its own invoice of the same content under the number. Started again, this installation follows
    // that verdict: the other's invoice is not taken for its own, the user reads where the draft is,
    // and there is one draft and one upload owed, the other's.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    their_invoice = p->document;
    their_lines = p->lines;
    const std::string number = Json(p->document)["number_formatted"].string_value();
    lost_before_the_authority(p, "TVLOST_1");
    p->lines.clear();
    close_program();
    // The other installation's clock is a few minutes behind: its draft is named from its clock.
    set_clock([] { return kNow - 300; });
    ASSERT_EQ(second->nav_settle_report(true).result, NavSettled::Result::dropped);
    set_clock([] { return kNow; });
    const NavReport issued = second_reports();
    ASSERT_EQ(issued.result, NavReport::Result::stored) << issued.message;
    ASSERT_TRUE(second->nav_release_report(issued.record_name));
    ASSERT_EQ(stored_as(*second, number), 1);
    // Its user typed nothing: told where the invoice typed here is kept, never "what you entered".
    const std::vector<KeptDraft> kept_there = second->take_kept_drafts();
    ASSERT_EQ(kept_there.size(), 1u);
    EXPECT_FALSE(kept_there.front().typed_here);
    const std::string told_there = Tavrin::kept_drafts_text(kept_there);
    EXPECT_NE(told_there.find("A számlát a cég egy másik gépén írták be; az adatai (vevő, tételek, dátumok, "
                              "megjegyzések) megmaradtak a(z) "),
              std::string::npos)
        << told_there;
    EXPECT_EQ(told_there.find("beírt"), std::string::npos) << told_there;
    // It has stored its own invoice under the number: the notice names the lost one as the other's.
    EXPECT_EQ(told_there.rfind("Egy másik gép számlájáról: a(z) " + number + " számot a cég egy másik gépén kapta egy "
                               "számla, nem az, amelyet ez a gép esetleg ugyanezzel a számmal kiállított. A(z) " +
                                   number + " számú számla nem érkezett meg a NAV-hoz",
                               0),
              0u)
        << told_there;
    std::string told;
    dialogs.answers.push_back([this, &told](ui::ContentDialog& d) {
        told = d.ContentText().toStdString();
        picture(window, &d, "kept_draft_typed_here");
        return Result::Primary;
    });
    restart();
    ASSERT_TRUE(wait_until([&] { return !told.empty(); }, uitest::kLimitMs));
    EXPECT_TRUE(pending_report(*g_core).is_null());
    const auto drafts = stored_rows(*second, "SELECT number_formatted FROM documents WHERE type = 'DRAFT'");
    ASSERT_EQ(drafts.size(), 1u);
    const std::string draft_number = Json(drafts.front())["number_formatted"].string_value();
    EXPECT_EQ(draft_number, format_time(local_time(kNow - 300), "Piszkozat-%Y-%m-%d-%H%M"));
    EXPECT_EQ(told.rfind("A(z) " + number + " számú számla nem érkezett meg a NAV-hoz", 0), 0u) << told;
    EXPECT_NE(told.find("Amit beírt (vevő, tételek, dátumok, megjegyzések), az megmaradt a(z) " + draft_number +
                        " piszkozatban"),
              std::string::npos)
        << told;
    // The other installation's notice, as its window shows it.
    dialogs.answers.push_back([this](ui::ContentDialog& d) {
        picture(window, &d, "kept_draft_typed_elsewhere");
        return Result::Primary;
    });
    window->ShowMessage(QString::fromUtf8("Piszkozatként megőrzött számla"), ui::qs(told_there));
    ASSERT_TRUE(wait_until([] { return ui::ContentDialog::Current() == nullptr; }));
    g_core->sync_start(empty_completion());
    second->sync_start(empty_completion());
    for (Core* store : {g_core, second.get()}) {
        EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM documents WHERE type = 'DRAFT'"), 1) << "one draft overall";
        EXPECT_EQ(stored_as(*store, number), 1);
    }
    // The other's invoice owes its upload wherever it is held: sent once, by whoever takes its mark.
    EXPECT_EQ(second->cashbook_pending(), std::vector<std::string>{issued.record_name});
    ASSERT_TRUE(wait_until([] { return g_core->cashbook_pending().empty(); }, uitest::kEngineLimitMs));
    EXPECT_EQ(cashbook.request_count(), 1u);
    each_number_once();
}

TEST_F(TwoInstallations, AReporterStoppedAfterAnnouncingItsSendingSendsNothingOnceItsLeaseRanOut) {
    // This installation announces its sending, then stops before its request leaves (a computer
    // asleep) past its record's deadline. The other settles the record as never arrived and issues the
    // number; resumed, this one sends nothing and says so: the number goes to the authority once.
    ASSERT_TRUE(their_invoice_from_new_page());
    Json::object ours = their_invoice;
    ours["number"] = stored_value(g_core->read_next_number("INVOICE"), "number");
    ours["number_formatted"] = stored_value(g_core->read_next_number_formatted("INVOICE"), "number");
    const std::string number = ours["number_formatted"].string_value();
    bool stopped = false;
    NavSettled settled_there;
    NavReport issued;
    const NavReport resumed = g_core->nav_report_invoice(
        their_lines, ours, InvoiceKeeper::drafts, [&](const NavReportRecord& record) {
            if (stopped || record.phase != NavReportRecord::Phase::sending) return;
            stopped = true;
            nav_report::advance_boot_clock(lease::bound_seconds(lease::Kind::report) + 61);
            settled_there = second->nav_settle_report(true);
            issued = second_reports();
        });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(settled_there.result, NavSettled::Result::dropped) << static_cast<int>(settled_there.reason);
    ASSERT_EQ(issued.result, NavReport::Result::stored) << issued.message;
    EXPECT_EQ(resumed.result, NavReport::Result::window_closed);
    // Resumed, it follows the other's verdict: the invoice typed here is the one draft kept there.
    ASSERT_TRUE(resumed.kept.has_value());
    EXPECT_EQ(stored_value(g_core->nav_typed_invoice(resumed.request_id), "report").holder, TypedInvoice::Holder::draft);
    one_draft_overall();
    EXPECT_EQ(stored_as(*second, number), 1);
    const std::vector<std::string> received = nav.received_numbers();
    EXPECT_EQ(std::count(received.begin(), received.end(), number), 1);
    each_number_once();
}

TEST_F(TwoInstallations, AReporterStoppedPastItsLeaseIssuesItsInvoiceOnceFromTheDraftTheOtherKept) {
    // This installation's page saves; the cloud takes its announcement of the sending, and the computer
    // stops before the invoice goes, past its lease. The other installation settles the report as never
    // arrived and keeps the typed invoice as the draft named after it. Resumed, this one sends nothing,
    // and its page says where the invoice is; saved again, it issues the invoice from that draft: one
    // invoice at the authority, the draft used up on both, and no text asks to issue it a second time.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string number = Json(p->document)["number_formatted"].string_value();
    std::vector<KeptDraft> kept_there;
    ui::ContentDialog* held_back = save_stopped_after_announcing(p, kept_there);
    ASSERT_NE(held_back, nullptr);
    ASSERT_EQ(kept_there.size(), 1u);
    const KeptDraft draft = kept_there.front();
    const std::string told = held_back->ContentText().toStdString();
    EXPECT_NE(told.find("közben a cég egy másik gépe lezárta a bejelentését"), std::string::npos) << told;
    EXPECT_NE(told.find(draft.draft_number + " piszkozat (Piszkozatok) is őrzi: ha itt menti újra, a számla abból készül el."),
              std::string::npos)
        << told;
    picture(window, held_back, "held_back_kept_draft");
    held_back->Answer(Result::Primary);
    ASSERT_TRUE(wait_until([&] { return !ui::ContentDialog::Current() && !p->save_in_flight; }));
    // The other's user reads where the data is and what issues it, as its window shows it.
    const std::string told_there = Tavrin::kept_drafts_text(kept_there);
    EXPECT_NE(told_there.find("Ha azon a gépen újra mentik, a számla abból készül el"), std::string::npos) << told_there;
    dialogs.answers.push_back([this](ui::ContentDialog& d) {
        picture(window, &d, "kept_draft_typed_elsewhere_issued_there");
        return Result::Primary;
    });
    window->ShowMessage(QString::fromUtf8("Piszkozatként megőrzött számla"), ui::qs(told_there));
    ASSERT_TRUE(wait_until([] { return ui::ContentDialog::Current() == nullptr; }));

    ui::ContentDialog* stored = save(p);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->ContentText().toStdString(), text("saving_successful"));
    close_result(stored, Result::Primary);
    g_core->sync_start(empty_completion());
    second->sync_start(empty_completion());
    for (Core* store : {g_core, second.get()}) {
        const DraftKeeping used = stored_value(store->draft_keeping_of(draft.draft), "report");
        EXPECT_EQ(used.state, DraftKeeping::State::issued) << "the draft is used up";
        EXPECT_EQ(used.number, number);
        EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 1);
        EXPECT_EQ(stored_value(store->nav_typed_invoice(draft.request_id), "report").holder, TypedInvoice::Holder::stored);
    }
    // Issued here from its page: nothing is left to tell here.
    EXPECT_TRUE(g_core->take_kept_drafts().empty());
    EXPECT_EQ(nav.received_numbers(), std::vector<std::string>{number});
}

TEST_F(TwoInstallations, AReporterStoppedPastItsLeaseWhoseWindowIsClosedIsToldWhereItsInvoiceIs) {
    // As above, but its user closes the page instead of saving again: the main window says where the
    // invoice is. Then the other installation's user issues it from the draft: saved again later, the
    // same typed invoice is not issued a second time.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string number = Json(p->document)["number_formatted"].string_value();
    const Json::object typed = p->document;
    const std::vector<Json> typed_lines = p->lines;
    std::vector<KeptDraft> kept_there;
    ui::ContentDialog* held_back = save_stopped_after_announcing(p, kept_there);
    ASSERT_NE(held_back, nullptr);
    ASSERT_EQ(kept_there.size(), 1u);
    const KeptDraft draft = kept_there.front();
    held_back->Answer(Result::Primary);
    ASSERT_TRUE(wait_until([&] { return !ui::ContentDialog::Current() && !p->save_in_flight; }));
    std::string asked;
    dialogs.answers.push_back([this, &asked](ui::ContentDialog& d) {
        asked = d.ContentText().toStdString();
        picture(window->document_window, &d, "held_back_close_asked");
        return Result::Primary;
    });
    window->document_window->Close();
    ASSERT_TRUE(wait_until([&] { return page() == nullptr && !ui::ContentDialog::Current(); }));
    EXPECT_NE(asked.find(draft.draft_number + " piszkozat (Piszkozatok) őrzi az ablak bezárása után is"), std::string::npos)
        << asked;
    std::string told;
    dialogs.answers.push_back([this, &told](ui::ContentDialog& d) {
        told = d.ContentText().toStdString();
        picture(window, &d, "held_back_window_closed");
        return Result::Primary;
    });
    window->OnSelectedSectionInvoked();
    ASSERT_TRUE(wait_until([&] { return !told.empty() && !ui::ContentDialog::Current(); }, uitest::kLimitMs));
    EXPECT_EQ(told.rfind("A(z) " + number + " számú számla nem érkezett meg a NAV-hoz", 0), 0u) << told;
    EXPECT_NE(told.find("Amit beírt (vevő, tételek, dátumok, megjegyzések), az megmaradt a(z) " + draft.draft_number +
                        " piszkozatban"),
              std::string::npos)
        << told;

    // The other installation issues it from the draft; this one, typing it again from its kept
    // draft's page, is refused: one draft gives one invoice.
    Json::object from_draft = typed;
    from_draft["reference_recordName"] = draft.draft;
    from_draft["number"] = stored_value(second->read_next_number("INVOICE"), "number");
    from_draft["number_formatted"] = stored_value(second->read_next_number_formatted("INVOICE"), "number");
    const NavReport issued = second->nav_report_invoice(typed_lines, from_draft);
    ASSERT_EQ(issued.result, NavReport::Result::stored) << issued.message;
    second->sync_start(empty_completion());
    ASSERT_TRUE(second->nav_release_report(issued.record_name));
    g_core->sync_start(empty_completion());
    EXPECT_EQ(stored_value(g_core->nav_typed_invoice(draft.request_id), "report").holder, TypedInvoice::Holder::stored);
    Json::object again = typed;
    again["kept_draft"] = draft.draft;
    again["number"] = stored_value(g_core->read_next_number("INVOICE"), "number");
    again["number_formatted"] = stored_value(g_core->read_next_number_formatted("INVOICE"), "number");
    EXPECT_EQ(g_core->nav_report_invoice(typed_lines, again).result, NavReport::Result::draft_used);
    EXPECT_EQ(nav.received_numbers(), std::vector<std::string>{number});
}

TEST_F(TwoInstallations, AVerdictWhoseMakerVanishedIsFinishedAtOnceWithOneDraft) {
    // This installation's request was lost before the authority and the program killed. The other
    // installation settles its record as never arrived, writes its verdict into the shared record, and
    // vanishes before its pass and the record's removal reach the cloud: its computer never comes back.
    // Started again, this installation finishes the verdict at once: it keeps the draft, removes the
    // record, and issues its next invoice. One draft, and nobody waits for the vanished maker.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string number = Json(p->document)["number_formatted"].string_value();
    lost_before_the_authority(p, "TVGONE_1");
    p->lines.clear();
    close_program();
    int writes = 0;
    cloud.set_fault_policy([&writes](const std::string& endpoint) -> std::optional<CloudStore::FaultChoice> {
        if (endpoint != "records/modify" || ++writes == 1) return std::nullopt;
        return CloudStore::FaultChoice{CloudStore::Fault::drop, false};
    });
    EXPECT_EQ(second->nav_settle_report(true).result, NavSettled::Result::waiting);
    cloud.set_fault_policy({});
    ASSERT_NE(cloud.record(kAccount, "invoice_report")->fields.dump().find("verdict"), std::string::npos);
    second.reset();
    std::filesystem::remove_all(other.path());

    // Told once, as soon as the draft is kept (at the start, or at the first visit of a list).
    std::string told;
    dialogs.answers.push_back([&told](ui::ContentDialog& d) {
        told = d.ContentText().toStdString();
        return Result::Primary;
    });
    restart();
    ASSERT_TRUE(settled_by(*g_core));
    window->OnSelectedSectionInvoked();
    ASSERT_TRUE(wait_until([&] { return !told.empty() && !ui::ContentDialog::Current(); }, uitest::kLimitMs));
    // Its own invoice: its user typed it.
    EXPECT_NE(told.find("Amit beírt (vevő, tételek, dátumok, megjegyzések), az megmaradt a(z) "), std::string::npos)
        << told;
    EXPECT_FALSE(cloud.record(kAccount, "invoice_report") && !cloud.record(kAccount, "invoice_report")->deleted);
    EXPECT_EQ(saved_new_invoice(), text("saving_successful"));
    EXPECT_EQ(stored_as(*g_core, number), 1);
    one_draft_overall();
    each_number_once();
}

TEST_F(TwoInstallations, AVerdictReadDuringItsMakersPassIsFinishedWithOneDraft) {
    // The other installation settles this one's lost report as never arrived; this installation
    // starts again while that installation's pass (its draft, its verdict row) is still on its way to
    // the cloud. Both keep the draft the verdict names, which is one and the same draft everywhere.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    lost_before_the_authority(p, "TVPASS_1");
    p->lines.clear();
    close_program();
    cloud.hold("changes/zone");
    NavSettled::Result made = NavSettled::Result::waiting;
    std::thread maker([&] { made = second->nav_settle_report(true).result; });
    ASSERT_TRUE(cloud.wait_held(std::chrono::milliseconds(uitest::kLimitMs)));
    std::string told;
    dialogs.answers.push_back([&told](ui::ContentDialog& d) {
        told = d.ContentText().toStdString();
        return Result::Primary;
    });
    restart();
    cloud.release();
    maker.join();
    EXPECT_EQ(made, NavSettled::Result::dropped);
    ASSERT_TRUE(settled_by(*g_core));
    window->OnSelectedSectionInvoked();
    ASSERT_TRUE(wait_until([&] { return !told.empty() && !ui::ContentDialog::Current(); }, uitest::kLimitMs));
    g_core->sync_start(empty_completion());
    second->sync_start(empty_completion());
    g_core->sync_start(empty_completion());
    const auto drafts = stored_rows(*g_core, "SELECT number_formatted FROM documents WHERE type = 'DRAFT'");
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_NE(told.find("megmaradt a(z) " + Json(drafts.front())["number_formatted"].string_value() + " piszkozatban"),
              std::string::npos)
        << told;
    one_draft_overall();
}

}  // namespace document_save
