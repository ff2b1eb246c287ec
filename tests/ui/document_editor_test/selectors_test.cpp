// The document editor's selectors and options on the DEMO account, and the task repetition editor.
#include "tests/ui/document_editor_test/document_editor.h"

namespace document_editor_test {

TEST(DocumentEditor, SelectorsOptionsAndTheTaskRepetitionEditor) {
    DemoProgram program;
    ASSERT_TRUE(program.ready());
    Tavrin::DocumentPage* page = program.open(std::string(), "", false);
    ASSERT_NE(page, nullptr);

    // The payment method changed with the keys, its list closed, reaches the preview with its bank line.
    const Json payments = stored_setting(*g_core, "payments");
    page->document["client_name"] = "Próba Vevő";  // a document without a client shows no parties
    page->RefreshDocument();
    const QString transfer_bank = ui::qs("document.body.innerText.indexOf('" + payments[0]["bank"].string_value() + "') >= 0");
    ASSERT_EQ(wait_for_script(page->previewWebView, transfer_bank, "true"), "true");
    QTest::keyClick(page->paymentsCombBox->List(), Qt::Key_Down);
    ASSERT_TRUE(wait_until([&] { return Json(page->document)["payment_id"] == payments[1]["id"]; }));
    EXPECT_EQ(wait_for_script(page->previewWebView, transfer_bank, "false"), "false");

    // A foreign currency shows the rate box with the rate of the delivery date; a typed one
    // reaches the document. Chosen again after the home currency, it is fetched again.
    program.rates().add_rate(iso_date(0), "EUR", "391,25");
    for (int round = 0; round < 2; ++round) {
        choose(page->currenciesCombBox, 0);
        choose(page->currenciesCombBox, 1);
        EXPECT_EQ(ui::GetVisibility(page->exchangeRateNumberBox), ui::Visibility::Visible);
        ASSERT_TRUE(wait_until([&] { return Json(page->document)["exchange_rate"].number_value() == 391.25; })) << round;
        page->exchangeRateNumberBox->Value(1.0);
    }
    EXPECT_EQ(program.rates().queries().size(), 2u);
    std::int64_t shown = page->previews_shown;
    type_number(page->exchangeRateNumberBox, "391,5");
    ASSERT_TRUE(wait_until([&] { return page->previews_shown > shown; }));
    EXPECT_EQ(Json(page->document)["exchange_rate"].number_value(), 391.5);
    EXPECT_EQ(Json(page->document)["currency_code"].string_value(), "EUR");
    // Another delivery date: the typed rate is not replaced unasked. Kept, it stays; asked for, the
    // date's rate comes; a fetched rate then follows the date unasked.
    const QDate today = *Tavrin::stored_date(iso_date(0));
    const std::string later = ui::utf8(today.addDays(3).toString(Qt::ISODate));
    program.rates().add_rate(later, "EUR", "395,5");
    const std::size_t queries = program.rates().queries().size();
    for (const bool fetch : {false, true}) {
        page->deliveryDatePicker->Date(today.addDays(fetch ? 3 : 1));
        ui::ContentDialog* asked = wait_for_dialog();
        ASSERT_NE(asked, nullptr);
        EXPECT_NE(asked->ContentText().indexOf("391"), -1) << ui::utf8(asked->ContentText());
        press(asked, ui::qs(fetch ? Tavrin::own_text("Új árfolyam lekérése", "Fetch the new rate")
                                  : Tavrin::own_text("Beírt árfolyam marad", "Keep the typed rate")));
    }
    ASSERT_TRUE(wait_until([&] { return Json(page->document)["exchange_rate"].number_value() == 395.5; }));
    EXPECT_EQ(program.rates().queries().size(), queries + 1) << "the kept rate asked for nothing";
    EXPECT_EQ(program.rates().queries().back().end_date, later);
    page->deliveryDatePicker->Date(today);
    ASSERT_TRUE(wait_until([&] { return Json(page->document)["exchange_rate"].number_value() == 391.25; }));
    choose(page->currenciesCombBox, 0);
    EXPECT_EQ(ui::GetVisibility(page->exchangeRateNumberBox), ui::Visibility::Collapsed);
    ASSERT_TRUE(wait_until([&] { return Json(page->document)["exchange_rate"].number_value() == 1.0; }));

    ui::ContentDialog* dialog = nullptr;

    // The layout template steps round the five and is kept per type.
    ASSERT_EQ(stored_setting(*g_core, "templates")["INVOICE"].string_value(), "001");
    QTest::mouseClick(page->templatePreviousButton, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return Json(page->document)["template"].string_value() == "005"; }));
    EXPECT_EQ(stored_setting(*g_core, "templates")["INVOICE"].string_value(), "005");
    QTest::mouseClick(page->templateNextButton, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return Json(page->document)["template"].string_value() == "001"; }));
    EXPECT_EQ(stored_setting(*g_core, "templates")["ESTIMATE"].string_value(), "001");
    // Two quick clicks while the first step's write waits for the program's own work on the store (the
    // window's thread holds it, so that its own reads still pass) are two steps, stored in turn.
    {
        const std::unique_lock<std::recursive_mutex> own_work(g_core->store_mutex);
        QTest::mouseClick(page->templateNextButton, Qt::LeftButton);
        QTest::mouseClick(page->templateNextButton, Qt::LeftButton);
        EXPECT_TRUE(page->TemplatesWriting());
    }
    ASSERT_TRUE(wait_until([&] { return !page->TemplatesWriting() && Json(page->document)["template"].string_value() == "003"; }));
    EXPECT_EQ(stored_setting(*g_core, "templates")["INVOICE"].string_value(), "003");
    EXPECT_FALSE(page->PreviewStale());

    // The line dialog's notes menu offers the notes of the document's type; one replaces the description.
    const Json::array notes{Json::object{{"id", "1"}, {"name", "Garancia"}, {"note", "Két év garancia"}, {"type", "INVOICE"}},
                            Json::object{{"id", "2"}, {"name", "Szállítás"}, {"note", "Házhoz"}, {"type", "ESTIMATE"}}};
    ASSERT_TRUE(g_core->save_record({{"recordName", "line_notes"}, {"value", Json(notes).dump()}, {"synced", 0}}, "settings"));
    QTest::mouseClick(page->newLineButton, Qt::LeftButton);
    dialog = wait_for_dialog();
    Tavrin::LineDlg* line = line_dialog(dialog);
    ASSERT_NE(line, nullptr);
    type_text(line->descriptionTextBox, "mas");
    QTest::mouseClick(line->notesButton, Qt::LeftButton);
    ASSERT_EQ(line->notesMenuFlyout->actions().size(), 1);
    EXPECT_EQ(line->notesMenuFlyout->actions()[0]->text().toStdString(), "Garancia");
    line->notesMenuFlyout->actions()[0]->trigger();
    EXPECT_EQ(ui::utf8(line->descriptionTextBox->Text()), "Két év garancia");
    line->notesMenuFlyout->hide();
    type_text(line->nameTextBox, "Munkadij");
    shown = page->previews_shown;
    press(dialog, tr_key("save"));
    // Another refresh may show the preview first: the line is waited for too.
    ASSERT_TRUE(wait_until([&] { return !page->lines.empty() && page->previews_shown > shown; }));
    EXPECT_EQ(Json(page->lines.at(0))["description"].string_value(), "Két év garancia");

    // An emptied rate box shows the home-currency amounts as missing, not as 0 Ft.
    choose(page->currenciesCombBox, 1);
    ASSERT_TRUE(wait_until([&] { return page->exchangeRateNumberBox->Value() == 391.25; }));
    shown = page->previews_shown;
    type_number(page->exchangeRateNumberBox, "");
    ASSERT_TRUE(wait_until([&] { return page->previews_shown > shown && std::isnan(Json(page->document)["exchange_rate"].number_value()); }));
    EXPECT_EQ(wait_for_script(page->previewWebView, "document.body.innerText.indexOf('\u2014 Ft') >= 0", "true"), "true");
    // The rate itself is shown as missing too.
    EXPECT_EQ(script(page->previewWebView, "/\\bnan\\b/i.test(document.body.innerText)"), "false");
    EXPECT_EQ(script(page->previewWebView, "document.body.innerText.indexOf(': \u2014') >= 0"), "true");
    choose(page->currenciesCombBox, 0);

    // The header note editor: white space runs become one blank; the preview shows the note.
    shown = page->previews_shown;
    QTest::mouseClick(page->headerNoteButton, Qt::LeftButton);
    dialog = wait_for_dialog();
    auto* note_box = dialog ? qobject_cast<ui::TextBox*>(dialog->ContentWidget()) : nullptr;
    ASSERT_NE(note_box, nullptr);
    EXPECT_EQ(dialog->Title(), tr_key("header_note"));
    note_box->Text("  Fizetés   30 napon belül \t `${x}` ");
    press(dialog, tr_key("save"));
    ASSERT_TRUE(wait_until([&] { return page->previews_shown > shown; }));
    // An earlier refresh may still land first: the note's own one is waited for.
    wait_until([&] { return !Json(page->document)["header_note"].string_value().empty(); });
    EXPECT_EQ(Json(page->document)["header_note"].string_value(), "Fizetés 30 napon belül `${x}`");
    EXPECT_EQ(wait_for_script(page->previewWebView, "document.body.innerText.indexOf('30 napon belül `${x}`') >= 0", "true"),
              "true")
        << "a backquote and ${ in the document reach the preview as text";

    // A task: the repetition button replaces the delivery date, the number is a dated name.
    const Json::array types = g_core->constants["doc_types"].array_items();
    const int task = index_of(types, "id", "TASK");
    choose(page->docTypesCombBox, task);
    EXPECT_EQ(ui::GetVisibility(page->taskRepeatButton), ui::Visibility::Visible);
    EXPECT_EQ(ui::GetVisibility(page->deliveryDatePicker), ui::Visibility::Collapsed);
    ASSERT_TRUE(wait_until([&] { return Json(page->document)["type"].string_value() == "TASK"; }));
    EXPECT_TRUE(page->numberTextBox->IsEnabled());
    EXPECT_EQ(page->headerNotesCombBox->Size(), 0) << "the sample has notes for invoices only";
    // The notes the task keeps, which its preview shows, are what its empty selectors show.
    EXPECT_EQ(ui::utf8(page->headerNotesCombBox->List()->placeholderText()), "Fizetés 30 napon belül `${x}`");
    EXPECT_EQ(ui::utf8(page->footerNotesCombBox->List()->placeholderText()), "Köszönjük!");
    EXPECT_EQ(page->deliveryDatePicker->Header(), tr_key("from_date"));

    // The repetition editor, in both languages: each choice rewrites the rule and its description.
    for (const char* language : {"hu", "en"}) {
        g_core->language = language;
        QTest::mouseClick(page->taskRepeatButton, Qt::LeftButton);
        dialog = wait_for_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->Title(), tr_key("repeat"));
        auto* days = dialog->findChild<ui::ComboBox*>("repeatDaysCombBox");
        auto* months = dialog->findChild<ui::ComboBox*>("repeatMonthsCombBox");
        auto* description = dialog->findChild<ui::TextBlock*>("repeatDescriptionText");
        ASSERT_TRUE(days && months && description);
        ASSERT_EQ(days->Size(), 50);
        ASSERT_EQ(months->Size(), 13);
        const std::string every_month = g_core->translated("every_month", "");
        const std::string jan = g_core->month_names[1], may = g_core->month_names[4];

        choose(months, 3);  // no day yet: the month choice goes back
        EXPECT_EQ(months->SelectedIndex(), 0);
        choose(days, 3);
        EXPECT_EQ(Json(page->document)["task_repeat"].string_value(), R"({"day": 3, "day_type": "day", "months": []})");
        EXPECT_EQ(ui::utf8(description->Text()), every_month + " 3.");
        choose(months, 2);
        choose(months, 5);
        EXPECT_EQ(Json(page->document)["task_repeat"].string_value(), R"({"day": 3, "day_type": "day", "months": [1, 4]})");
        EXPECT_EQ(ui::utf8(description->Text()), jan + " 3, " + may + " 3");
        choose(months, 2);  // chosen again: taken out
        EXPECT_EQ(ui::utf8(description->Text()), may + " 3");
        choose(days, 29);  // every first weekday of the week, in the months chosen
        const std::string weekday = g_core->weekday_names[0].begin()->second;
        EXPECT_EQ(ui::utf8(description->Text()), may + " " + g_core->translated("every", "") + " " + weekday);
        choose(months, 0);
        EXPECT_EQ(ui::utf8(description->Text()), every_month + ", " + g_core->translated("every", "") + " " + weekday);
        choose(days, 0);
        EXPECT_EQ(Json(page->document)["task_repeat"].string_value(), "");
        EXPECT_EQ(ui::utf8(description->Text()), g_core->translated("no_repeat", ""));
        choose(days, 3);
        choose(months, 2);
        choose(months, 5);
        press(dialog, tr_key("ok"));
        const QDate next = QDateTime::fromSecsSinceEpoch(g_core->next_repeat_date(
                                                             Json(page->document)["task_repeat"].string_value()))
                               .date();
        EXPECT_TRUE(wait_until([&] { return page->dueDatePicker->Date() == next; }));
        EXPECT_FALSE(page->dueDatePicker->IsEnabled());

        // Opened again, the editor shows the rule's day and first month.
        QTest::mouseClick(page->taskRepeatButton, Qt::LeftButton);
        dialog = wait_for_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<ui::ComboBox*>("repeatDaysCombBox")->SelectedIndex(), 3);
        EXPECT_EQ(dialog->findChild<ui::ComboBox*>("repeatMonthsCombBox")->SelectedIndex(), 2);
        choose(dialog->findChild<ui::ComboBox*>("repeatDaysCombBox"), 0);
        press(dialog, tr_key("ok"));
        EXPECT_TRUE(wait_until([&] { return page->dueDatePicker->IsEnabled(); }));
        EXPECT_EQ(page->dueDatePicker->Date(), Tavrin::stored_date(iso_date(0)));
    }
    g_core->language = "hu";
}

}  // namespace document_editor_test
