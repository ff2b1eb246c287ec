// The upload to the accounting service: every stored invoice goes there once, whichever sender gets to
// it first, on this installation, on another, or on a copy of its data folder.

#include "tests/ui/document_save_test/fixture.h"

#include "core/nav/report_internal.h"
#include "core/net/sync_internal.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace document_save {

// Every stored invoice goes to the accounting service once, whichever sender gets to it first: the
// saving page or the retry of the uploads owed, on this installation, on another that stored it, or on
// a copy of its data folder.
TEST_F(DocumentSave, EachStoredInvoiceGoesToTheAccountingServiceOnce) {
    start();
    // How often the service took each invoice number; each stored invoice's number, once.
    auto uploads = [&] {
        std::map<std::string, int> numbers;
        for (const std::string& body : cashbook.taken()) {
            const std::size_t from = body.find("<invoiceNumber>") + 15;
            ++numbers[body.substr(from, body.find("</invoiceNumber>") - from)];
        }
        return numbers;
    };
    // An upload goes after a print of its PDF, which a loaded machine can make slow.
    const int print_limit = uitest::kEngineLimitMs;
    // Nothing owed here, and the service's acceptance of each upload written in its mark (a program
    // ended before that leaves it for its next start).
    auto all_recorded = [] { return g_core->cashbook_pending().empty() && stored_setting(*g_core, "cashbook_accepted").is_null(); };
    // Every invoice stored here went up still owed and came back in a download since: no pass carries
    // it up again, with the done that the service's taking writes here. An upload the service holds
    // may be taken now; another installation that downloads them owes them until their marks say done.
    auto up_as_owed = [&] {
        const sync_state::SyncState state = stored_value(sync_state::read_stored(*g_core), "the sync state");
        for (const auto& row : stored_rows(*g_core, "SELECT recordName, synced FROM documents WHERE type = 'INVOICE'")) {
            const std::string name = Json(row)["recordName"].string_value();
            if (Json(row)["synced"].number_value() == 0 || state.uploaded.count(name) != 0 ||
                store::owed_state(cloud.row(kAccount, name)["cashbook_owed"]) != store::CashbookOwed::owed)
                return false;
        }
        return true;
    };
    auto stored = [] {
        std::map<std::string, int> numbers;
        for (const auto& row : stored_rows(*g_core, "SELECT number_formatted FROM documents WHERE type = 'INVOICE'"))
            numbers[Json(row)["number_formatted"].string_value()] = 1;
        return numbers;
    };
    auto show = [&](const std::string& section) {
        for (ui::NavigationViewItem* item : window->listItems)
            if (ui::Name(item) == section) window->navigationView->SelectedItem(item);
    };

    // The report waits; the invoice list settles and stores it, and the retry uploads it; the page
    // learns that it is stored, and uploads nothing more.
    nav.set_processing_delay(std::chrono::hours(1));
    nav.fault_next_replies(NavReplyFault::drop);
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    {
        ScopedEnv quick("TAVRIN_NAV_SETTLE_SECONDS", "1");
        ui::ContentDialog* dialog = save(p);
        ASSERT_NE(dialog, nullptr);
        dialog->Answer(Result::Primary);
        ASSERT_TRUE(wait_until([] { return ui::ContentDialog::Current() == nullptr; }));
    }
    nav.set_processing_delay(std::chrono::milliseconds(0));
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
    cashbook.hold();
    show("ESTIMATE");
    show("INVOICE");
    ASSERT_TRUE(wait_until([&] { return cashbook.wait_held(std::chrono::milliseconds(0)) && up_as_owed(); },
                           print_limit));
    cashbook.release();
    ASSERT_TRUE(wait_until([&] { return cashbook.request_count() == 1u && all_recorded(); },
                           print_limit));
    const QString ok = ui::qs(text("ok"));
    ASSERT_TRUE(wait_until([&] {
        ui::ContentDialog* shown = ui::ContentDialog::Current();
        return shown && shown->PrimaryButtonText() == ok;
    }));
    ui::ContentDialog* dialog = ui::ContentDialog::Current();
    EXPECT_EQ(dialog->ContentText().toStdString(), text("saving_successful"));
    close_result(dialog, Result::Primary);
    EXPECT_EQ(uploads(), stored());

    // Owed at the next start: an invoice deleted since, then one that the start's retry is sending
    // while a new invoice is saved and owed; the page and the retry race for the new one.
    p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    Json::object document = p->document;
    std::string deleted;
    for (int i = 0; i < 2; ++i) {
        // The earlier invoice's shared record goes first (it is uploaded then): numbered again.
        NavReport report;
        for (int attempt = 0; attempt < 2 && report.result != NavReport::Result::stored; ++attempt) {
            document["number"] = stored_value(g_core->read_next_number("INVOICE"), "number");
            document["number_formatted"] = stored_value(g_core->read_next_number_formatted("INVOICE"), "number");
            report = g_core->nav_report_invoice(p->lines, document);
        }
        ASSERT_EQ(report.result, NavReport::Result::stored);
        if (deleted.empty()) deleted = report.record_name;
    }
    ASSERT_TRUE(store::run(*g_core, "DELETE FROM documents WHERE recordName = ?", {deleted}));
    p->lines.clear();
    cashbook.hold();
    restart();
    ASSERT_TRUE(wait_until([&] { return cashbook.wait_held(std::chrono::milliseconds(0)); }, print_limit));
    p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    dialogs.answers.push_back([](ui::ContentDialog&) { return Result::Primary; });
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
    QTest::mouseClick(p->saveButton, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return g_core->cashbook_pending().size() == 2u && up_as_owed(); }, print_limit));
    cashbook.release();
    ASSERT_TRUE(wait_until([&] {
        dialog = ui::ContentDialog::Current();
        return dialog && dialog->PrimaryButtonText() == ui::qs(text("ok"));
    }));
    close_result(dialog, Result::Primary);
    ASSERT_TRUE(wait_until([&] { return all_recorded() && cashbook.request_count() == 3u; },
                           print_limit));
    EXPECT_EQ(uploads(), stored());
    EXPECT_EQ(stored().size(), 3u);

    // This installation's reply is lost and the program is closed, never to start again; well before
    // its deadline another installation finds the invoice processed, stores it at once and owes its
    // upload, which it sends. Should the reporter start again after all, it sends nothing more.
    TempDir other;
    auto second = make_core(other.path() + "data/", "hu");
    prepare(*second);
    second->sync_start(empty_completion());
    p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string comes_back = Json(p->document)["number_formatted"].string_value();
    ASSERT_EQ(report_left_waiting(p).result, NavReport::Result::waiting);
    close_program();
    nav.set_processing_delay(std::chrono::milliseconds(0));
    const NavSettled settled_there = second->nav_settle_report(true);
    ASSERT_EQ(settled_there.result, NavSettled::Result::stored);
    EXPECT_TRUE(settled_there.elsewhere);
    // Owed by whoever stores it, and by whoever holds an earlier invoice until its mark says done.
    const std::vector<std::string> owed_there = second->cashbook_pending();
    EXPECT_EQ(owed_there.size(), 5u);
    EXPECT_NE(std::find(owed_there.begin(), owed_there.end(), settled_there.record_name), owed_there.end());
    second->sync_start(empty_completion());
    // An installation still on an earlier version marks it paid: its record knows nothing of the
    // upload owed, which stays owed.
    Json::object earlier = cloud.row(kAccount, settled_there.record_name).object_items();
    ASSERT_EQ(earlier.erase("cashbook_owed"), 1u);
    earlier["paid"] = 1;
    cloud.put_row(kAccount, "Documents", settled_there.record_name, earlier);
    second->sync_start(empty_completion());
    EXPECT_EQ(count(*second, "SELECT COUNT(*) FROM documents WHERE paid = 1 AND cashbook_owed = 1"), 1);
    g_core = second.release();
    start();
    show("ESTIMATE");
    show("INVOICE");
    ASSERT_TRUE(wait_until([&] { return uploads()[comes_back] == 1 && all_recorded(); },
                           print_limit));
    for (int start_again = 0; start_again < 2; ++start_again) {
        restart();
        show("ESTIMATE");
        show("INVOICE");
        ASSERT_TRUE(wait_until([&] { return uploads()[comes_back] == 1 && all_recorded(); },
                               print_limit));
    }
    ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0; }));
    EXPECT_EQ(uploads()[comes_back], 1);
    EXPECT_EQ(stored_as(*g_core, comes_back), 1);

    // Accepted, its reply lost and the program killed; the data folder is copied to another computer,
    // and both settle it: one document, uploaded once, by the first to mark it (the copy).
    p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string copied = Json(p->document)["number_formatted"].string_value();
    ASSERT_EQ(report_left_waiting(p).result, NavReport::Result::waiting);
    close_program();
    nav.set_processing_delay(std::chrono::milliseconds(0));
    // The data folder copied to another computer, started there; seen from the copy, the original is
    // the other computer.
    auto start_a_copy = [&](const TempDir& elsewhere) {
        const std::string copy = elsewhere.path() + "data/";
        std::filesystem::copy(data, copy, std::filesystem::copy_options::recursive);
        {
            auto opened = make_core(copy, "hu");
            prepare(*opened);
            Json::object local = stored_setting(*opened, "local").object_items();
            local["installation_computer"] = "original-computer";
            Json::object pending = stored_setting(*opened, "nav_pending").object_items();
            pending["machine"] = "original-computer";
            opened->save_record({{"recordName", "local"}, {"value", Json(local).dump()}, {"synced", -1}}, "settings");
            if (!pending.empty())
                opened->save_record({{"recordName", "nav_pending"}, {"value", Json(pending).dump()}, {"synced", -1}},
                                    "settings");
        }
        g_core = make_core(copy, "hu").release();
        prepare(*g_core);
        start();
        show("ESTIMATE");
        show("INVOICE");
    };
    TempDir first_copy;
    start_a_copy(first_copy);
    ASSERT_TRUE(wait_until([&] { return pending_report(*g_core).is_null(); }, uitest::kLimitMs));
    EXPECT_EQ(stored_as(*g_core, copied), 1);
    ASSERT_TRUE(wait_until([&] { return uploads()[copied] == 1 && all_recorded(); }, print_limit));
    restart();
    show("ESTIMATE");
    show("INVOICE");
    ASSERT_TRUE(wait_until([&] { return pending_report(*g_core).is_null() && all_recorded(); },
                           print_limit));

    // A new invoice stored (its number taken anew if another took it meanwhile), its upload owed:
    // its record name, empty when it was not stored.
    const auto stored_owed = [&] {
        p = new_invoice(1);
        if (!p) return std::string();
        document = p->document;
        NavReport owed;
        for (int attempt = 0; attempt < 2 && owed.result != NavReport::Result::stored; ++attempt) {
            document["number"] = stored_value(g_core->read_next_number("INVOICE"), "number");
            document["number_formatted"] = stored_value(g_core->read_next_number_formatted("INVOICE"), "number");
            owed = g_core->nav_report_invoice(p->lines, document);
        }
        p->lines.clear();
        return owed.result == NavReport::Result::stored ? owed.record_name : std::string();
    };
    // Stored, the program killed before its upload, and the folder copied: both owe it, and the first
    // to mark it in the cloud sends it.
    ASSERT_FALSE(stored_owed().empty());
    const std::string both = Json(document)["number_formatted"].string_value();
    close_program();
    TempDir second_copy;
    start_a_copy(second_copy);
    ASSERT_TRUE(wait_until([&] { return uploads()[both] == 1 && all_recorded(); }, print_limit));
    restart();
    ASSERT_TRUE(wait_until([&] { return all_recorded(); }, print_limit));
    ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0; }));
    EXPECT_EQ(uploads()[copied], 1);
    EXPECT_EQ(uploads()[both], 1);
    EXPECT_EQ(stored_as(*g_core, copied), 1);

    // Stored, the program killed before its upload, and its data folder copied beside it on this same
    // computer: the copy is an installation of its own. It marks the upload and is sending it as the
    // original starts; the original waits on the copy's mark, keeps the upload owed until the mark
    // says the service took it, and then drops it.
    const std::string beside_name = stored_owed();
    ASSERT_FALSE(beside_name.empty());
    const std::string beside_number = Json(document)["number_formatted"].string_value();
    close_program();
    TempDir beside;
    std::filesystem::copy(data, beside.path() + "data/", std::filesystem::copy_options::recursive);
    auto copy_here = make_core(beside.path() + "data/", "hu");
    prepare(*copy_here);
    const Core::UploadTurn copy_turn = copy_here->cashbook_mark_upload(beside_name);
    ASSERT_EQ(copy_turn.mark, Core::UploadMark::send);
    restart();
    EXPECT_NE(nav_report::installation_id(*g_core), nav_report::installation_id(*copy_here));
    const std::string mark = "cashbook_upload_" + beside_name;
    auto mark_looked_up = [&] {
        for (const RecordedRequest& request : cloud.requests())
            if (request.path.find("records/lookup") != std::string::npos && request.body.find(mark) != std::string::npos)
                return true;
        return false;
    };
    show("ESTIMATE");
    show("INVOICE");
    ASSERT_TRUE(wait_until(mark_looked_up, print_limit));
    EXPECT_EQ(g_core->cashbook_pending(), std::vector<std::string>{beside_name}) << "still owed while the copy sends";
    const auto beside_rows = stored_rows(*copy_here, "SELECT * FROM documents WHERE recordName = ?", {Json(beside_name)});
    ASSERT_EQ(beside_rows.size(), 1u);
    std::vector<Json> beside_lines;
    for (Json::object& row :
         stored_rows(*copy_here, "SELECT * FROM document_lines WHERE documentRecordName = ?", {Json(beside_name)}))
        beside_lines.emplace_back(std::move(row));
    ASSERT_TRUE(Core::cashbook_accepted(copy_here->cashbook_upload(beside_lines, beside_rows.front(), "tok-123", "")));
    copy_here->cashbook_upload_accepted(beside_name, copy_turn);
    show("ESTIMATE");
    show("INVOICE");
    // What stands when it does not end: the uploads owed here, the marks, and the requests made.
    auto standing = [&] {
        std::string seen = "owed " + std::to_string(g_core->cashbook_pending().size()) + ", accepted " +
                           stored_setting(*g_core, "cashbook_accepted").dump() + ", copy's accepted " +
                           stored_setting(*copy_here, "cashbook_accepted").dump();
        for (const CloudStore::Record& record : cloud.records(kAccount))
            if (record.name == mark) seen += ", mark " + record.change_tag + " " + record.fields["data"]["value"].string_value();
        for (const RecordedRequest& request : cloud.requests())
            if (request.body.find(mark) != std::string::npos) seen += "\n" + request.path;
        return seen;
    };
    ASSERT_TRUE(wait_until([&] { return all_recorded(); }, print_limit)) << standing();
    ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0; }));
    EXPECT_EQ(uploads()[beside_number], 1);
    copy_here.reset();

    // The accounting service is down as an invoice is saved: its sender's mark stands, the upload not
    // taken. The data folder is copied to another computer and the original deleted: the copy finds
    // the original's mark, keeps the upload owed, waits out the mark's moment and takes it over.
    cashbook.set_down(true);
    std::string lost_number;
    {
        ScopedEnv short_mark("TAVRIN_CASHBOOK_REQUEST_SECONDS", "2");
        p = new_invoice(1);
        ASSERT_NE(p, nullptr);
        ui::ContentDialog* result = save(p);
        ASSERT_NE(result, nullptr);
        // The result says what is still owed, and that it goes by itself.
        EXPECT_EQ(result->ContentText().toStdString(), text("saving_successful") + "\n" + text("saving_upload_owed"));
        picture(window->document_window, result, "upload_owed");
        close_result(result, Result::Primary);
        const std::vector<std::string> owed = g_core->cashbook_pending();
        ASSERT_EQ(owed.size(), 1u);
        lost_number = Json(stored_rows(*g_core, "SELECT number_formatted FROM documents WHERE recordName = ?",
                                       {Json(owed.front())})
                               .at(0))["number_formatted"]
                          .string_value();
        close_program();
    }
    cashbook.set_down(false);
    ASSERT_EQ(uploads()[lost_number], 0);
    TempDir away;
    start_a_copy(away);
    std::filesystem::remove_all(data);
    ASSERT_TRUE(wait_until([&] { return uploads()[lost_number] == 1 && all_recorded(); },
                           print_limit));
    ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0; }));
    EXPECT_EQ(uploads()[lost_number], 1);
}

}  // namespace document_save

namespace document_save {

// The service is down as an invoice is saved: its upload's mark is this installation's, and the user
// closes the program. The close frees the mark, and the next start sends the upload at once rather
// than after the closed run's holding.
TEST_F(DocumentSave, AnUploadNotSentIsFreedAsTheProgramClosesAndSentAtTheNextStart) {
    start();
    cashbook.set_down(true);
    ASSERT_FALSE(saved_new_invoice().empty());
    auto mark = [&] {
        for (const CloudStore::Record& record : cloud.records(kAccount))
            if (record.type == "AccountingUpload") return Json::parse(record.fields["data"]["value"].string_value());
        return Json();
    };
    ASSERT_TRUE(wait_until([&] { return cashbook.request_count() >= 1 && !mark()["sender"].string_value().empty(); },
                           uitest::kEngineLimitMs));
    ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0; }));
    ASSERT_TRUE(ended_by_close());
    EXPECT_TRUE(mark()["released"].bool_value()) << mark().dump();
    cashbook.set_down(false);
    start_again();
    EXPECT_TRUE(wait_until([&] { return cashbook.taken().size() == 1u && g_core->cashbook_pending().empty(); },
                           uitest::kEngineLimitMs));
}

}  // namespace document_save

namespace document_save {

// Another program holds the company's file as an invoice's upload reads it after its save: nothing of
// the invoice is known, so its upload stays owed and the save says so; once the file is free it goes,
// once.
TEST_F(DocumentSave, AnUploadThatCannotReadItsInvoiceStaysOwedAndGoesOnceTheFileIsFree) {
    start();
    // A mark of an upload under way in the cloud: the upload reads its invoice right after it.
    auto marked = [&] {
        for (const CloudStore::Record& record : cloud.records(kAccount))
            if (record.type == "AccountingUpload" &&
                !Json::parse(record.fields["data"]["value"].string_value())["released"].bool_value())
                return true;
        return false;
    };
    auto visit_invoices = [&] {
        for (const char* section : {"ESTIMATE", "INVOICE"})
            for (ui::NavigationViewItem* item : window->listItems)
                if (ui::Name(item) == section) window->navigationView->SelectedItem(item);
    };

    // Held from the moment the upload's mark is taken until the save has told its result.
    cloud.hold_reply("records/modify", marked);
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    std::optional<HeldStore> held;
    dialogs.answers.push_back([](ui::ContentDialog&) { return Result::Primary; });
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
    QTest::mouseClick(p->saveButton, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return cloud.wait_held(std::chrono::milliseconds(0)); }, uitest::kEngineLimitMs));
    held.emplace(store::file_path(*g_core));
    cloud.release();
    const QString ok = ui::qs(text("ok"));
    ASSERT_TRUE(wait_until([&] {
        ui::ContentDialog* shown = ui::ContentDialog::Current();
        return shown && shown->PrimaryButtonText() == ok && dialogs.answers.empty();
    }, uitest::kEngineLimitMs));
    // Whatever else it could read, it says the upload is owed.
    const std::string told = ui::ContentDialog::Current()->ContentText().toStdString();
    EXPECT_TRUE(told.ends_with("\n" + text("saving_upload_owed"))) << told;
    EXPECT_EQ(cashbook.request_count(), 0u);
    held.reset();
    close_result(ui::ContentDialog::Current(), Result::Primary);
    visit_invoices();
    ASSERT_TRUE(wait_until([&] { return cashbook.taken().size() == 1u && g_core->cashbook_pending().empty(); },
                           uitest::kEngineLimitMs));
    ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0; }));
    EXPECT_EQ(cashbook.taken().size(), 1u);
}

}  // namespace document_save
