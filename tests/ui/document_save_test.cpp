// Saving from the document editor against the loopback cloud, tax authority, accounting service and
// exchange-rate service: a new invoice goes through the page's Save button and its dialogs, and is
// checked at the end in the database, in the fakes, in its PDF and on a second installation. The
// program's other roads are in the files of document_save_test/, its fixture in fixture.h there.

#include "tests/ui/document_save_test/fixture.h"

#include <QElapsedTimer>

#include <atomic>
#include <filesystem>
#include <future>

namespace document_save {

TEST_F(DocumentSave, NewInvoiceIsStoredReportedPrintedUploadedMarkedPaidAndSeenByASecondInstallation) {
    start();
    Tavrin::DocumentPage* p = new_invoice(2);
    ASSERT_NE(p, nullptr);
    const std::string number = Json(p->document)["number_formatted"].string_value();
    ASSERT_FALSE(number.empty());

    // The first pass is held in the cloud: a second click and a close of the window meanwhile do nothing.
    cloud.hold("changes/zone");
    dialogs.answers.push_back([](ui::ContentDialog&) { return Result::Primary; });
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
    QTest::mouseClick(p->saveButton, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return cloud.wait_held(std::chrono::milliseconds(0)); }));
    QTest::mouseClick(p->saveButton, Qt::LeftButton);
    ui::ContentDialog* saving = ui::ContentDialog::Current();
    ASSERT_NE(saving, nullptr);
    EXPECT_EQ(saving->Title().toStdString(), number);
    EXPECT_EQ(saving->ContentText().toStdString(), text("saving"));
    EXPECT_TRUE(saving->PrimaryButtonText().isEmpty());
    // (The window's close during the save ends it once the save has ended: failure_roads.cpp.)
    QTest::keyClick(saving, Qt::Key_Escape);
    EXPECT_EQ(ui::ContentDialog::Current(), saving) << "the saving dialog cannot be closed";
    EXPECT_TRUE(window->document_window && window->document_window->isVisible());
    // The page renders on; the worker has its own copy.
    p->RefreshDocument();
    cloud.release();

    ASSERT_TRUE(wait_until([&] { return saving->PrimaryButtonText() == ui::qs(text("ok")); }));
    EXPECT_EQ(dialogs.shown, 2) << "one confirmation and one saving dialog";
    EXPECT_EQ(saving->ContentText().toStdString(), text("saving_successful"));
    // The preview's pages, as the page-break script made them, are the pages of the PDF.
    const std::string preview_pages =
        uitest::script(p->previewWebView, "document.querySelectorAll('div.page').length");
    // The save ends with the store read and written off the window's thread: while another thread
    // holds the store (a pass, a settling), Paid is pressed and the window's events go on; the editor
    // closes once the store is free.
    std::promise<void> store_free;
    std::atomic<bool> store_held{false};
    std::thread holder([&store_held, free = store_free.get_future()] {
        const std::lock_guard<std::recursive_mutex> held(g_core->store_mutex);
        store_held = true;
        free.wait_for(std::chrono::seconds(60));
    });
    ASSERT_TRUE(wait_until([&] { return store_held.load(); }));
    QPointer<ui::Window> editor = window->document_window;
    QElapsedTimer held_for;
    held_for.start();
    saving->Answer(Result::Secondary);
    int turns = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&turns] { ++turns; });
    ticking.start(1);
    EXPECT_TRUE(wait_until([&] { return turns >= 20; }));
    EXPECT_LT(held_for.elapsed(), 30000) << "the window waited for the store";
    EXPECT_FALSE(editor.isNull()) << "the editor closed before the paid mark was stored";
    store_free.set_value();
    holder.join();
    ASSERT_TRUE(wait_until([&] { return editor.isNull() && ui::ContentDialog::Current() == nullptr; }));

    Core& core = *g_core;
    const auto stored = stored_rows(core, "SELECT * FROM documents WHERE type = 'INVOICE'");
    ASSERT_EQ(stored.size(), 1u);
    const Json doc(stored.front());
    const std::string name = doc["recordName"].string_value();
    EXPECT_EQ(doc["number_formatted"].string_value(), number);
    EXPECT_EQ(doc["number"].int_value(), 1);
    EXPECT_EQ(count(core, "SELECT COUNT(*) FROM document_lines WHERE documentRecordName = '" + name + "'"), 2);

    // Reported once, with data that the shipped schemas accept; its transaction id is kept.
    ASSERT_EQ(reported_ids().size(), 1u);
    const std::string transaction = doc["nav_transaction_id"].string_value();
    const NavTransaction reported = nav.transaction(transaction);
    ASSERT_EQ(reported.invoices.size(), 1u);
    std::string invoice_data = reported.invoices[0].second;
    invoice_data.push_back('\0');
    invoice_data.resize(base64_decode(invoice_data.size() - 1, invoice_data.data()));
    std::string problem;
    EXPECT_TRUE(core.validate_invoice_xml(invoice_data, &problem)) << problem;
    EXPECT_NE(invoice_data.find("<invoiceNumber>" + number + "</invoiceNumber>"), std::string::npos);

    // The PDF of the saved document went to the accounting service with its data.
    const std::string pdf = data + "tmp/" + Tavrin::pdf_file_name(number) + ".pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_EQ(std::to_string(pdf_pages(pdf)), preview_pages);
    ASSERT_EQ(cashbook.request_count(), 1u);
    EXPECT_EQ(cashbook.requests()[0].header("Authorization"), "Bearer tok-123");
    EXPECT_NE(cashbook.requests()[0].body.find(base64_encode(read_file(pdf))), std::string::npos);

    // Paid once, and the mark goes up; the main window shows the document in a new selected tab.
    EXPECT_EQ(window->tabView->SelectedItem()->Header().toStdString(), number);
    EXPECT_EQ(ui::TagText(window->tabView->SelectedItem()->Tag()), name);
    ASSERT_TRUE(wait_until([&] {
        return count(core, "SELECT COUNT(*) FROM documents WHERE paid = 1 AND synced > 0") == 1 &&
               ui::ThreadPool::ActiveCount() == 0;
    }));
    EXPECT_EQ(cloud.row(kAccount, name)["paid"].int_value(), 1);

    // A second installation of the account sees the invoice with its lines.
    TempDir other;
    auto second = make_core(other.path() + "data/", "hu");
    prepare(*second);
    second->sync_start(empty_completion());
    EXPECT_EQ(count(*second, "SELECT COUNT(*) FROM documents WHERE recordName = '" + name + "' AND paid = 1"), 1);
    EXPECT_EQ(count(*second, "SELECT COUNT(*) FROM document_lines WHERE documentRecordName = '" + name + "'"), 2);
    // It prints there, and its storno here, with the supplier's contacts it was issued with.
    Json::array downloaded_lines;
    for (Json::object& line : stored_rows(*second, "SELECT * FROM document_lines WHERE documentRecordName = ?", {name}))
        downloaded_lines.emplace_back(std::move(line));
    const std::string printed = second->document_html(
        1, Json(stored_rows(*second, "SELECT * FROM documents WHERE recordName = ?", {name}).at(0)), downloaded_lines, "0,0");
    EXPECT_NE(printed.find(kContacts), std::string::npos) << printed;
    window->OpenDocumentWindow(ui::qs(name), "STORNO", false, std::string());
    ASSERT_TRUE(wait_until([&] { return page() != nullptr; }));
    Tavrin::DocumentPage* storno = page();
    ASSERT_TRUE(wait_until([&] { return storno->previews_shown > 0; }));
    EXPECT_EQ(uitest::script(storno->previewWebView,
                             ui::qs("document.querySelector('.supplier').innerText.indexOf('" + std::string(kContacts) +
                                    "') >= 0")),
              "true");

    // The program is closed while the invoice prints in the print view, and a print starts during the
    // wait (as the accounting upload of an invoice settled meanwhile does): the close waits for both,
    // ten seconds at most.
    auto* upload_view = new ui::WebView2(window);
    upload_view->hide();
    upload_view->NavigateToString(ui::qs(printed));
    ASSERT_EQ(uitest::wait_for_script(upload_view, "document.querySelector('.supplier') ? 1 : 0", "1"), "1");
    window->PrintInView(name, Tavrin::MainWindow::DocumentPdfName(number), printed);
    ASSERT_TRUE(wait_until([&] { return window->print_view->Printing(); }));
    const auto asked = std::chrono::steady_clock::now();
    window->CloseDroppingDocument();
    ASSERT_NE(g_core, nullptr);
    const ui::AsyncOperation<bool> started_meanwhile =
        upload_view->PrintToPdfAsync(ui::qs(data + "tmp/meanwhile.pdf"), Tavrin::a4_print_settings());
    ASSERT_TRUE(wait_until([] { return g_core == nullptr; }, uitest::kEngineLimitMs));
    if (std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(9500)) {
        EXPECT_TRUE(started_meanwhile.IsDone() && started_meanwhile.GetResults());
    }
    // The window goes while a print runs: the program's end lets its page finish before the browser
    // engine goes (the test program fails on the engine's warning of a page left).
    upload_view->PrintToPdfAsync(ui::qs(data + "tmp/end.pdf"), Tavrin::a4_print_settings());
    delete window;
    window = nullptr;
    EXPECT_EQ(ui::WebView2::KeptPages(), 1u);
    const auto ending = std::chrono::steady_clock::now();
    ui::Application::Finish();
    EXPECT_EQ(ui::WebView2::KeptPages(), 0u);
    if (std::chrono::steady_clock::now() - ending < std::chrono::milliseconds(9500)) {
        EXPECT_GT(pdf_pages(data + "tmp/end.pdf"), 0);
    }
    // A print that outlasts the end's wait is not taken from under the engine: it ends with the
    // program, which leaves before the engine goes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* late_view = new ui::WebView2(nullptr);
            late_view->NavigateToString(ui::qs(printed));
            uitest::wait_for_script(late_view, "document.querySelector('.supplier') ? 1 : 0", "1");
            late_view->PrintToPdfAsync(ui::qs(data + "tmp/late.pdf"), Tavrin::a4_print_settings());
            delete late_view;
            ui::Application::Finish(3, 0);
        },
        testing::ExitedWithCode(3), "");
}

}  // namespace document_save
