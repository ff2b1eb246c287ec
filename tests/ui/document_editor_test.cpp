// The document editor on the DEMO account, driven through its real controls: a new invoice with lines
// typed into the line dialog and edited from the preview, documents derived, copied and edited in
// place, the close guard, and pictures of the window and the dialog. The selectors, options and the
// task repetition editor: document_editor_test/.
#include "tests/ui/document_editor_test/document_editor.h"

namespace document_editor_test {

TEST(DocumentEditor, NewInvoiceLinesPreviewEditingAndTheCloseGuard) {
    DemoProgram program;
    ASSERT_TRUE(program.ready());
    Tavrin::MainWindow* w = program.window;
    const int documents_before = count_rows("SELECT COUNT(*) AS n FROM documents");
    const int lines_before = count_rows("SELECT COUNT(*) AS n FROM document_lines");
    const std::string expected_number = stored_value(g_core->read_next_number_formatted("INVOICE"), "number");

    // The tool bar's button opens the document window with a new invoice.
    QTest::mouseClick(w->newDocument, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return program.page() && program.page()->previews_shown > 0; }));
    Tavrin::DocumentPage* page = program.page();
    const Json doc(page->document);
    EXPECT_EQ(doc["type"].string_value(), "INVOICE");
    EXPECT_EQ(ui::utf8(page->numberTextBox->Text()), expected_number);
    EXPECT_EQ(doc["number_formatted"].string_value(), expected_number);
    EXPECT_FALSE(page->numberTextBox->IsEnabled()) << "an invoice's number is not typed";
    EXPECT_TRUE(page->docTypesCombBox->IsEnabled());
    EXPECT_EQ(doc["issue_date"].string_value(), iso_date(0));
    EXPECT_EQ(doc["delivery_date"].string_value(), iso_date(0));
    EXPECT_EQ(doc["due_date"].string_value(), iso_date(0));
    EXPECT_EQ(doc["currency_code"].string_value(), "HUF");
    EXPECT_EQ(doc["exchange_rate"].number_value(), 1.0);
    EXPECT_EQ(doc["language_code"].string_value(), "hu");
    EXPECT_EQ(doc["supplier_name"].string_value(), "Minta Műhely Kft.");
    EXPECT_FALSE(doc["supplier_address"].string_value().empty());
    EXPECT_TRUE(doc["recordName"].is_null());
    EXPECT_TRUE(doc["reference_recordName"].is_null());
    EXPECT_EQ(doc["footer_note"].string_value(), "Köszönjük!") << "the type's first footer note is taken";
    EXPECT_EQ(ui::GetVisibility(page->exchangeRateNumberBox), ui::Visibility::Collapsed);
    EXPECT_EQ(ui::GetVisibility(page->taskRepeatButton), ui::Visibility::Collapsed);
    EXPECT_EQ(w->document_window->Title().toStdString(), expected_number);
    EXPECT_EQ(wait_for_script(page->previewWebView, "document.querySelectorAll('.row_line').length", "0"), "0");

    // A second request brings the same window forward and leaves its document alone.
    QPointer<ui::Window> first_window = w->document_window;
    QTest::mouseClick(w->newDocument, Qt::LeftButton);
    EXPECT_EQ(w->document_window, first_window);
    EXPECT_EQ(program.page(), page);

    // Lines typed into the line dialog appear in the preview with their totals (27 % tax).
    add_line(page, "Keramia bogre", "3", "2500");
    ASSERT_EQ(page->lines.size(), 1u);
    const Json first(page->lines[0]);
    EXPECT_EQ(first["name"].string_value(), "Keramia bogre");
    EXPECT_EQ(first["quantity"].number_value(), 3);
    EXPECT_EQ(first["price"].number_value(), 2500);
    EXPECT_EQ(first["price_type"].string_value(), "NET");
    EXPECT_EQ(first["tax_id"], stored_setting(*g_core, "taxes")[0]["id"]);
    EXPECT_EQ(first["unit_id"], stored_setting(*g_core, "units")[0]["id"]);
    EXPECT_EQ(total_text(page), "\"Összesen 9 525 Ft\"");
    add_line(page, "Teaskanna", "1", "8000");
    add_line(page, "Csomagolas", "2", "500");
    EXPECT_EQ(script(page->previewWebView, "document.querySelectorAll('.row_line').length"), "3");
    EXPECT_EQ(total_text(page), "\"Összesen 20 955 Ft\"");

    // A picture of the window with its three-line invoice.
    const QString output(TAVRIN_UI_TEST_OUTPUT);
    EXPECT_TRUE(wait_until([&] { return colours_of(page->previewWebView->grab().toImage()) > 20; }));
    const QImage window_picture = w->document_window->grab().toImage();
    EXPECT_GT(colours_of(window_picture), 20u);
    EXPECT_TRUE(window_picture.save(output + "/document_window.png"));

    // A message that names no line opens nothing: the next click on the first row opens that row.
    script(page->previewWebView, "window.chrome.webview.postMessage(7); window.chrome.webview.postMessage(-1); 1");
    script(page->previewWebView, "document.querySelectorAll('.row_line')[1].click(); 1");
    ui::ContentDialog* dialog = wait_for_dialog();
    Tavrin::LineDlg* line = line_dialog(dialog);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(dialog->Title().toStdString(), "Teaskanna");
    EXPECT_EQ(line->nameTextBox->Text().toStdString(), "Teaskanna");
    EXPECT_EQ(line->quantityNumberBox->Value(), 1);
    EXPECT_EQ(line->priceNumberBox->Value(), 8000);
    EXPECT_EQ(line->priceNumberBox->Header(), tr_key("selling_price"));
    EXPECT_EQ(ui::GetVisibility(line->taskCompletedCheckBox), ui::Visibility::Collapsed);
    EXPECT_TRUE(line->itemTypesCombBox->IsEnabled()) << "a line typed in may change its type";
    EXPECT_EQ(line->itemTypesCombBox->Size(), 2);
    const QImage dialog_picture = dialog->grab().toImage();
    EXPECT_GT(colours_of(dialog_picture), 8u);
    EXPECT_TRUE(dialog_picture.save(output + "/line_dialog.png"));
    std::int64_t shown = page->previews_shown;
    type_number(line->quantityNumberBox, "2");
    press(dialog, tr_key("save"));
    ASSERT_TRUE(wait_until([&] { return page->previews_shown > shown; }));
    EXPECT_EQ(Json(page->lines[1])["quantity"].number_value(), 2);
    EXPECT_EQ(Json(page->lines[1])["name"].string_value(), "Teaskanna");
    EXPECT_EQ(total_text(page), "\"Összesen 31 115 Ft\"");

    // Deleting the first line moves the others up; cancelling changes nothing but renders again.
    script(page->previewWebView, "document.querySelectorAll('.row_line')[0].click(); 1");
    shown = page->previews_shown;
    press(wait_for_dialog(), tr_key("delete"));
    ASSERT_TRUE(wait_until([&] { return page->previews_shown > shown; }));
    ASSERT_EQ(page->lines.size(), 2u);
    EXPECT_EQ(Json(page->lines[0])["name"].string_value(), "Teaskanna");
    script(page->previewWebView, "document.querySelectorAll('.row_line')[1].click(); 1");
    shown = page->previews_shown;
    press(wait_for_dialog(), tr_key("cancel"));
    ASSERT_TRUE(wait_until([&] { return page->previews_shown > shown; }));
    EXPECT_EQ(page->lines.size(), 2u);
    EXPECT_EQ(script(page->previewWebView, "document.querySelectorAll('.row_line').length"), "2");

    // Closing asks first while the document has lines: "cancel" keeps it, "discard" drops it.
    w->document_window->Close();
    dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Title(), tr_key("discard"));
    EXPECT_EQ(dialog->ContentText(), tr_key("discard_text"));
    press(dialog, tr_key("cancel"));
    ASSERT_EQ(w->document_window, first_window);
    EXPECT_TRUE(w->document_window->isVisible());
    EXPECT_EQ(page->lines.size(), 2u);
    w->document_window->Close();
    press(wait_for_dialog(), tr_key("discard"));
    ASSERT_TRUE(wait_until([&] { return first_window.isNull(); })) << "the discarded window goes";
    EXPECT_EQ(w->document_window, nullptr);
    EXPECT_EQ(count_rows("SELECT COUNT(*) AS n FROM documents"), documents_before);
    EXPECT_EQ(count_rows("SELECT COUNT(*) AS n FROM document_lines"), lines_before);

    // A document without lines closes at once, and the next one with lines asks again.
    page = program.open(std::string(), "", false);
    ASSERT_NE(page, nullptr);
    first_window = w->document_window;
    first_window->Close();
    EXPECT_EQ(ui::ContentDialog::Current(), nullptr);
    ASSERT_TRUE(wait_until([&] { return first_window.isNull(); }));
    page = program.open(std::string(), "", false);
    ASSERT_NE(page, nullptr);
    add_line(page, "Egy", "1", "100");
    w->document_window->Close();
    press(wait_for_dialog(), tr_key("cancel"));
    EXPECT_TRUE(w->document_window);

    // Closing the main window asks for the open document too; "cancel" keeps both windows open.
    EXPECT_FALSE(w->Close());
    press(wait_for_dialog(), tr_key("cancel"));
    EXPECT_TRUE(w->document_window);
    EXPECT_NE(g_core, nullptr);
    // "discard" closes the document window and then the main window, Core last.
    EXPECT_FALSE(w->Close());
    press(wait_for_dialog(), tr_key("discard"));
    EXPECT_TRUE(wait_until([] { return g_core == nullptr; }));
}

TEST(DocumentEditor, DerivedCopiedAndStoredDocumentsOpenByTheirRules) {
    DemoProgram program;
    ASSERT_TRUE(program.ready());

    // An invoice made from an estimate carries its client and lines and refers to it.
    const Json estimate(stored_rows(*g_core, "SELECT * FROM documents WHERE type = 'ESTIMATE' ORDER BY recordName").at(0));
    const std::string estimate_name = estimate["recordName"].string_value();
    const auto estimate_lines =
        stored_rows(*g_core, "SELECT * FROM document_lines WHERE documentRecordName = ? ORDER BY id", {estimate_name});
    ASSERT_FALSE(estimate_lines.empty());
    Tavrin::DocumentPage* page = program.open(estimate_name, "INVOICE", false);
    ASSERT_NE(page, nullptr);
    Json doc(page->document);
    EXPECT_EQ(doc["type"].string_value(), "INVOICE");
    EXPECT_EQ(doc["client_name"], estimate["client_name"]);
    EXPECT_EQ(doc["reference_recordName"].string_value(), estimate_name);
    EXPECT_EQ(doc["reference_number_formatted"], estimate["number_formatted"]);
    EXPECT_TRUE(doc["recordName"].is_null());
    EXPECT_EQ(ui::utf8(page->numberTextBox->Text()), stored_value(g_core->read_next_number_formatted("INVOICE"), "number"));
    EXPECT_FALSE(page->docTypesCombBox->IsEnabled());
    ASSERT_EQ(page->lines.size(), estimate_lines.size());
    for (std::size_t i = 0; i < estimate_lines.size(); ++i) {
        EXPECT_EQ(page->lines[i]["name"], Json(estimate_lines[i])["name"]);
        EXPECT_EQ(page->lines[i]["quantity"], Json(estimate_lines[i])["quantity"]);
        EXPECT_EQ(page->lines[i]["recordName"].string_value(), Json(estimate_lines[i])["itemRecordName"].string_value());
    }
    EXPECT_EQ(script(page->previewWebView, "document.querySelectorAll('.row_line').length"),
              std::to_string(estimate_lines.size()));
    EXPECT_EQ(script(page->previewWebView,
                     "document.body.innerText.indexOf(" + ui::qs(Json(estimate["client_name"]).dump()) + ") >= 0"),
              "true");
    program.close_document();

    // A storno of a reported invoice: negated amounts, the reference, the stored dates, not reported.
    const Json invoice(stored_rows(*g_core, "SELECT * FROM documents WHERE recordName = 'INVOICE-2026-000004'").at(0));
    ASSERT_TRUE(store::run(*g_core, "UPDATE documents SET nav_status = 'DONE', nav_transaction_id = 'T1' WHERE recordName = ?",
                           {"INVOICE-2026-000004"}));
    const auto invoice_lines = stored_rows(
        *g_core, "SELECT * FROM document_lines WHERE documentRecordName = 'INVOICE-2026-000004' ORDER BY id");
    page = program.open("INVOICE-2026-000004", "STORNO", false);
    ASSERT_NE(page, nullptr);
    doc = Json(page->document);
    EXPECT_EQ(doc["type"].string_value(), "INVOICE");
    EXPECT_EQ(doc["reference_recordName"].string_value(), "INVOICE-2026-000004");
    EXPECT_EQ(doc["reference_number_formatted"], invoice["number_formatted"]);
    EXPECT_EQ(doc["delivery_date"], invoice["delivery_date"]);
    EXPECT_EQ(doc["due_date"], invoice["due_date"]);
    EXPECT_EQ(doc["issue_date"].string_value(), iso_date(0));
    EXPECT_EQ(doc["nav_status"].string_value(), "");
    EXPECT_EQ(doc["nav_transaction_id"].string_value(), "");
    ASSERT_EQ(page->lines.size(), invoice_lines.size());
    for (std::size_t i = 0; i < invoice_lines.size(); ++i) {
        const Json source(invoice_lines[i]);
        ASSERT_NE(source["quantity"].number_value(), 0);
        EXPECT_EQ(page->lines[i]["quantity"].number_value(), -source["quantity"].number_value());
        EXPECT_EQ(page->lines[i]["gross_amount"].number_value(), -source["gross_amount"].number_value());
        EXPECT_EQ(page->lines[i]["price"].number_value(), source["price"].number_value()) << "prices stay";
    }
    EXPECT_EQ(script(page->previewWebView, "document.querySelector('.footer-total b').innerText.indexOf('-') >= 0"), "true");
    program.close_document();
    // A storno of stocked items gives the stock back: its hints add what comes back.
    page = program.open("INVOICE-2026-000005", "STORNO", false);
    ASSERT_NE(page, nullptr);
    const std::string hints = script(page->previewWebView, "[...document.querySelectorAll('td b i')].map(e => e.innerText).join('|')");
    EXPECT_NE(hints.find(" + 10 = "), std::string::npos) << hints;
    EXPECT_NE(hints.find(" + 4 = "), std::string::npos) << hints;
    EXPECT_EQ(hints.find(" - "), std::string::npos) << hints;
    program.close_document();

    // A copy keeps the type, gets a fresh number and no record name or reference.
    page = program.open("INVOICE-2026-000004", "", false);
    ASSERT_NE(page, nullptr);
    doc = Json(page->document);
    EXPECT_EQ(doc["type"].string_value(), "INVOICE");
    EXPECT_TRUE(doc["recordName"].is_null());
    EXPECT_EQ(doc["reference_recordName"].string_value(), "");
    EXPECT_NE(doc["number_formatted"], invoice["number_formatted"]);
    EXPECT_EQ(doc["number_formatted"].string_value(), stored_value(g_core->read_next_number_formatted("INVOICE"), "number"));
    EXPECT_EQ(doc["delivery_date"].string_value(), iso_date(0));
    EXPECT_TRUE(page->docTypesCombBox->IsEnabled());
    program.close_document();

    // An invoice edited in place keeps its number: editing never moves the numbering on.
    page = program.open("INVOICE-2026-000004", "INVOICE", true);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Json(page->document)["number"].number_value(), invoice["number"].number_value());
    EXPECT_EQ(Json(page->document)["number_formatted"], invoice["number_formatted"]);
    program.close_document();

    // An archived invoice edited in place stays archived, with its own number text and dates.
    const Json archive(stored_rows(*g_core, "SELECT * FROM documents WHERE type = 'ARCHIVE_INVOICE' ORDER BY recordName").at(0));
    page = program.open(archive["recordName"].string_value(), "ARCHIVE_INVOICE", true);
    ASSERT_NE(page, nullptr);
    doc = Json(page->document);
    EXPECT_EQ(doc["type"].string_value(), "ARCHIVE_INVOICE");
    EXPECT_EQ(doc["number"].number_value(), 0);
    EXPECT_EQ(doc["recordName"], archive["recordName"]);
    EXPECT_EQ(doc["number_formatted"], archive["number_formatted"]);
    EXPECT_EQ(doc["issue_date"], archive["issue_date"]);
    EXPECT_EQ(doc["due_date"], archive["due_date"]);
    EXPECT_FALSE(page->docTypesCombBox->IsEnabled());
    // It is shown and printed as an invoice: its template buttons and line notes are the invoices'.
    const Json::array invoice_note{Json::object{{"id", "1"}, {"name", "Garancia"}, {"note", "Két év"}, {"type", "INVOICE"}}};
    ASSERT_TRUE(g_core->save_record({{"recordName", "line_notes"}, {"value", Json(invoice_note).dump()}, {"synced", 0}}, "settings"));
    QTest::mouseClick(page->templateNextButton, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return Json(page->document)["template"].string_value() == "002"; }));
    EXPECT_EQ(stored_setting(*g_core, "templates")["INVOICE"].string_value(), "002");
    EXPECT_TRUE(stored_setting(*g_core, "templates")["ARCHIVE_INVOICE"].is_null());
    ASSERT_FALSE(page->lines.empty());
    script(page->previewWebView, "document.querySelectorAll('.row_line')[0].click(); 1");
    ui::ContentDialog* notes_dialog = wait_for_dialog();
    ASSERT_NE(line_dialog(notes_dialog), nullptr);
    QTest::mouseClick(line_dialog(notes_dialog)->notesButton, Qt::LeftButton);
    EXPECT_EQ(line_dialog(notes_dialog)->notesMenuFlyout->actions().size(), 1);
    line_dialog(notes_dialog)->notesMenuFlyout->hide();
    press(notes_dialog, tr_key("cancel"));
    program.close_document();

    // A foreign-currency document copied with the rate of its own earlier delivery date gets the rate
    // of the copy's delivery date.
    const Json euro(stored_rows(*g_core, "SELECT * FROM documents WHERE currency_code = 'EUR' ORDER BY recordName").at(0));
    ASSERT_NE(euro["delivery_date"].string_value(), iso_date(0));
    program.rates().add_rate(iso_date(0), "EUR", "392,75");
    page = program.open(euro["recordName"].string_value(), "", false);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(wait_until([&] { return Json(page->document)["exchange_rate"].number_value() == 392.75; }));
    EXPECT_EQ(Json(page->document)["currency_code"].string_value(), "EUR");
    program.close_document();

    // A record name that names nothing (an apostrophe in it included) opens a new document.
    page = program.open("NO-SUCH-'DOCUMENT", "INVOICE", false);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->loaded);
    EXPECT_TRUE(page->lines.empty());
    EXPECT_EQ(Json(page->document)["type"].string_value(), "INVOICE");
    EXPECT_EQ(Json(page->document)["number_formatted"].string_value(), stored_value(g_core->read_next_number_formatted("INVOICE"), "number"));
    program.close_document();

    // A stored date too short to read leaves a working page with today in its picker.
    ASSERT_TRUE(store::run(*g_core, "UPDATE documents SET delivery_date = '2026-1' WHERE recordName = 'INVOICE-2026-000004'"));
    page = program.open("INVOICE-2026-000004", "STORNO", false);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->loaded);
    EXPECT_EQ(Json(page->document)["delivery_date"].string_value(), iso_date(0));
    EXPECT_EQ(Json(page->document)["due_date"], invoice["due_date"]);
    program.close_document();

    // A purchase receipt from an order: purchase lines, not negated; the line dialog shows purchase prices.
    const Json order(stored_rows(*g_core, "SELECT * FROM documents WHERE type = 'PURCHASE_ORDER' ORDER BY recordName").at(0));
    page = program.open(order["recordName"].string_value(), "PURCHASE_RECEIVE", false);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Json(page->document)["type"].string_value(), "PURCHASE_RECEIVE");
    ASSERT_FALSE(page->lines.empty());
    EXPECT_GT(page->lines[0]["quantity"].number_value(), 0);
    script(page->previewWebView, "document.querySelectorAll('.row_line')[0].click(); 1");
    ui::ContentDialog* dialog = wait_for_dialog();
    Tavrin::LineDlg* line = line_dialog(dialog);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->priceNumberBox->Header(), tr_key("purchase_price"));
    EXPECT_FALSE(line->priceTypesCombBox->IsEnabled());
    EXPECT_EQ(line->priceTypesCombBox->SelectedIndex(), 0);
    EXPECT_EQ(ui::GetVisibility(line->discountNumberBox), ui::Visibility::Collapsed);
    EXPECT_EQ(line->itemTypesCombBox->Size(), 3) << "a line from an item offers stock tracking too";
    press(dialog, tr_key("cancel"));
    program.close_document();

    // Empty language and currency lists leave nothing to choose, and the preview still renders.
    for (const char* key : {"languages", "currencies"})
        ASSERT_TRUE(g_core->save_record({{"recordName", key}, {"value", "[]"}, {"synced", 0}}, "settings"));
    page = program.open(std::string(), "", false);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->languagesCombBox->SelectedIndex(), -1);
    EXPECT_EQ(Json(page->document)["language_code"].string_value(), "");
    EXPECT_EQ(Json(page->document)["currency_code"].string_value(), "");
    add_line(page, "Munkadij", "1", "1000");
    EXPECT_EQ(script(page->previewWebView, "document.querySelectorAll('.row_line').length"), "1");

    // Ending the process closes both windows without a question; the open document is dropped.
    program.window->CloseDroppingDocument();
    EXPECT_EQ(ui::ContentDialog::Current(), nullptr);
    EXPECT_EQ(program.window->document_window, nullptr);
    EXPECT_EQ(g_core, nullptr);
}

}  // namespace document_editor_test
