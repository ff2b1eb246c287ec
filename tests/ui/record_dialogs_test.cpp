// The client and item records through their real widgets: searched, dragged onto and added from the
// document page on the DEMO account. The main window's record dialogs on a cloud account:
// record_dialogs_test/.
#include "tests/ui/record_dialogs_test/record_dialogs.h"

namespace record_dialogs_test {

namespace {

// The bottom of the page's "+ Partner" in its column, the clients shown and the window at `size`.
int partner_bottom_at(Tavrin::DocumentPage* page, QSize size) {
    page->recordsPivot->SelectedIndex(0);
    page->window()->resize(size);
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    QWidget* column = page->newClientButton;
    while (column->parentWidget() && !qobject_cast<QScrollArea*>(column->parentWidget()->parentWidget()))
        column = column->parentWidget();
    return page->newClientButton->mapTo(column, QPoint(0, page->newClientButton->height())).y();
}

}  // namespace

TEST(RecordDialogs, SearchDragAndAddRecordsOnTheDocumentPage) {
    DemoProgram program;
    Tavrin::MainWindow* w = program.window;
    ASSERT_TRUE(wait_until([&] { return w && w->navigationView->SelectedItem() && w->listWebView->IsLoaded(); }));
    program.rates().add_rate(iso_date(0), "USD", "356,25");
    QTest::mouseClick(w->newDocument, Qt::LeftButton);
    Tavrin::DocumentPage* page = nullptr;
    ASSERT_TRUE(wait_until([&] {
        page = w->document_window ? qobject_cast<Tavrin::DocumentPage*>(w->document_window->Content()) : nullptr;
        return page && page->previews_shown > 0;
    }));
    EXPECT_EQ(page->clientsListView->Size(), 12) << "an empty search lists every client";

    // Part of an accented name finds the client with or without its accents, in any case.
    for (const char* typed : {"kavezo", "Kávézó", "KÁVÉ", "  kávézó  "}) {
        page->clientsSearchBox->Text(QString::fromUtf8(typed));
        EXPECT_EQ(names_in(page->clientsListView), std::vector<std::string>{"Tiszavirág Kávézó Kft."}) << typed;
    }
    // Typing in one box searches the other list again with its own text.
    EXPECT_EQ(page->itemsListView->Size(), 10);

    // The client dragged onto the preview becomes the document's client, with its term and currency.
    const std::int64_t shown = page->previews_shown;
    ASSERT_TRUE(drag_onto_preview(page->clientsListView, 0, page->previewWebView));
    Json doc(page->document);
    EXPECT_EQ(doc["client_name"].string_value(), "Tiszavirág Kávézó Kft.");
    EXPECT_EQ(doc["clientRecordName"].string_value(),
              Json(stored_rows(*g_core, "SELECT recordName FROM clients WHERE name = 'Tiszavirág Kávézó Kft.'").at(0))["recordName"]
                  .string_value());
    EXPECT_FALSE(doc["client_address"].string_value().empty());
    EXPECT_EQ(page->recordsPivot->SelectedIndex(), 1) << "the items come forward";
    EXPECT_EQ(page->dueDatePicker->Date(), Tavrin::stored_date(iso_date(0))->addDays(7)) << "its term is 7 days";
    ASSERT_TRUE(wait_until([&] { return page->previews_shown > shown; }));
    EXPECT_TRUE(shows(page->previewWebView, "Tiszavirág Kávézó Kft."));
    EXPECT_EQ(Json(page->document)["due_date"].string_value(),
              ui::utf8(Tavrin::stored_date(iso_date(0))->addDays(7).toString(Qt::ISODate)));

    // An item dragged onto the preview adds a line at its selling price; dragging one over the list
    // itself is refused there.
    page->itemsSearchBox->Text("diofa");
    ASSERT_EQ(names_in(page->itemsListView), std::vector<std::string>{"Diófa vágódeszka"});
    EXPECT_FALSE(page->itemsListView->acceptDrops());
    ASSERT_TRUE(drag_onto_preview(page->itemsListView, 0, page->previewWebView));
    ASSERT_EQ(page->lines.size(), 1u);
    const Json line(page->lines[0]);
    EXPECT_EQ(line["recordName"].string_value(), ui::utf8(page->itemsListView->TagAt(0).toString()));
    EXPECT_EQ(line["name"].string_value(), "Diófa vágódeszka");
    EXPECT_EQ(line["quantity"].number_value(), 1);
    EXPECT_EQ(line["discount"].number_value(), 0);
    EXPECT_EQ(line["price"].number_value(), 8900);
    EXPECT_TRUE(shows(page->previewWebView, "Diófa vágódeszka"));
    // Dragged again, a second line of the tracked item: its stock hint starts where the first one's ends.
    const double stock = Json(stored_rows(*g_core, "SELECT SUM(quantity) AS n FROM inventory WHERE itemRecordName = ?",
                                          {line["recordName"]}).at(0))["n"].number_value();
    const auto hint = [](double from) {
        return g_core->formatted_num(from, 0) + " - 1 = " + g_core->formatted_num(from - 1, 0);
    };
    const std::string hints = Json(hint(stock) + "|" + hint(stock - 1)).dump();
    ASSERT_TRUE(drag_onto_preview(page->itemsListView, 0, page->previewWebView));
    const QString shown_hints = "[...document.querySelectorAll('td i')].map(i => i.innerText).join('|')";
    EXPECT_EQ(wait_for_script(page->previewWebView, shown_hints, hints), hints);
    page->lines.pop_back();

    // A drop without text, or with a text that names nothing, changes nothing.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile("/tmp/x.png")});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page->previewWebView, &drop);
    QMimeData unknown;
    unknown.setText("nincs ilyen");
    QDropEvent drop_unknown(QPointF(10, 10), Qt::CopyAction, &unknown, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page->previewWebView, &drop_unknown);
    EXPECT_EQ(page->lines.size(), 1u);

    // A new client from the page: saved as typed, applied to the document, and found by a search
    // whose apostrophe and '%' match themselves.
    QTest::mouseClick(page->newClientButton, Qt::LeftButton);
    ui::ContentDialog* dialog = wait_for_dialog();
    auto* client = content<Tavrin::ClientDlg>(dialog);
    ASSERT_NE(client, nullptr);
    // The countries are named in the program's language.
    EXPECT_EQ(ui::utf8(client->countriesCombBox->SelectedText()), "HU - Magyarország");
    EXPECT_EQ(client->address1TextBox->Header(), tr_key("postcode"));
    EXPECT_EQ(ui::GetVisibility(client->address4TextBox), ui::Visibility::Collapsed);
    type_text(client->nameTextBox, "  O'Brien   50%  Fazekas ");
    client->countriesCombBox->SelectedItem("US - Egyesült Államok");
    EXPECT_EQ(client->address3TextBox->Header(), tr_key("state"));
    EXPECT_EQ(ui::GetVisibility(client->address4TextBox), ui::Visibility::Visible);
    type_text(client->address1TextBox, "5th Avenue 1");
    type_text(client->address2TextBox, "New York");
    type_text(client->address3TextBox, "NY");
    type_text(client->address4TextBox, "10001");
    client->currenciesCombBox->SelectedItem("USD");
    picture(dialog, "client_dialog.png");
    press(dialog, tr_key("save"));
    ASSERT_TRUE(wait_until([&] { return Json(page->document)["client_name"].string_value() != "Tiszavirág Kávézó Kft."; }));
    const std::string made_client = Json(page->document)["clientRecordName"].string_value();
    const auto stored = rows("SELECT * FROM clients WHERE recordName = ?", made_client);
    ASSERT_EQ(stored.size(), 1u);
    const Json c(stored[0]);
    EXPECT_EQ(c["name"].string_value(), "O'Brien 50% Fazekas");
    EXPECT_EQ(c["street"].string_value(), "5th Avenue 1");
    EXPECT_EQ(c["state"].string_value(), "NY");
    EXPECT_EQ(c["postcode"].string_value(), "10001");
    EXPECT_EQ(c["currency_code"].string_value(), "USD");
    EXPECT_EQ(Json(page->document)["client_name"].string_value(), "O'Brien 50% Fazekas");
    // A client in another currency brings the rate of the delivery date, as the rate button does.
    EXPECT_EQ(ui::GetVisibility(page->exchangeRateNumberBox), ui::Visibility::Visible) << "not the home currency";
    ASSERT_TRUE(wait_until([&] { return page->exchangeRateNumberBox->Value() == 356.25; }));
    ASSERT_FALSE(program.rates().queries().empty());
    EXPECT_EQ(program.rates().queries().back().currencies, "USD");
    // A client in the document's currency keeps the rate the user typed.
    type_number(page->exchangeRateNumberBox, "360");
    const std::size_t asked = program.rates().queries().size();
    page->ApplyRecordToDocument(true, made_client);
    EXPECT_EQ(page->exchangeRateNumberBox->Value(), 360.0);
    EXPECT_EQ(program.rates().queries().size(), asked);
    for (const char* typed : {"%", "o'brien", "50% f"}) {
        page->clientsSearchBox->Text(typed);
        EXPECT_EQ(names_in(page->clientsListView), std::vector<std::string>{"O'Brien 50% Fazekas"}) << typed;
    }
    page->clientsSearchBox->Text("_");
    EXPECT_EQ(page->clientsListView->Size(), 0) << "'_' is no wildcard";

    // A new item from the page becomes a line at its selling price.
    QTest::mouseClick(page->newItemButton, Qt::LeftButton);
    dialog = wait_for_dialog();
    auto* item = content<Tavrin::ItemDlg>(dialog);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->reasonsCombBox->SelectedIndex(), 0);
    EXPECT_TRUE(item->quantityNumberBox->Text().isEmpty());
    type_text(item->nameTextBox, "Mázas   csésze");
    // Stock is kept in whole units, prices within what an invoice carries: the dialog says why it
    // stays open, and nothing is stored.
    const auto items_before = stored_rows(*g_core, "SELECT recordName FROM items").size();
    for (const auto& [box, typed] : {std::pair{item->quantityNumberBox, "2,5"}, std::pair{item->quantityNumberBox, "1e300"},
                                     std::pair{item->sellingPriceNumberBox, "1e13"}}) {
        type_number(box, typed);
        refuse(dialog);
        type_number(box, box == item->quantityNumberBox ? "" : "0");
    }
    EXPECT_EQ(stored_rows(*g_core, "SELECT recordName FROM items").size(), items_before);
    type_number(item->sellingPriceNumberBox, "1500");
    picture(dialog, "item_dialog.png");
    press(dialog, tr_key("save"));
    ASSERT_TRUE(wait_until([&] { return page->lines.size() == 2u; }));
    EXPECT_EQ(Json(page->lines[1])["name"].string_value(), "Mázas csésze");
    EXPECT_EQ(Json(page->lines[1])["price"].number_value(), 1500);
    EXPECT_TRUE(shows(page->previewWebView, "Mázas csésze"));

    // While a save runs, a new document for a client from the main window waits for it: the
    // document being saved keeps its client, and the command runs once the save has ended.
    const std::string other_client =
        Json(stored_rows(*g_core, "SELECT recordName FROM clients WHERE name = 'Tiszavirág Kávézó Kft.'").at(0))["recordName"]
            .string_value();
    page->save_in_flight = true;
    w->DeriveDocument(w->actionNewForRecord, other_client);
    QCoreApplication::processEvents();
    EXPECT_EQ(Json(page->document)["clientRecordName"].string_value(), made_client);
    page->save_in_flight = false;
    ASSERT_TRUE(wait_until([&] { return Json(page->document)["clientRecordName"].string_value() == other_client; }));

    // A cancelled dialog stores nothing.
    const auto clients_before = stored_rows(*g_core, "SELECT recordName FROM clients").size();
    QTest::mouseClick(page->newClientButton, Qt::LeftButton);
    dialog = wait_for_dialog();
    type_text(content<Tavrin::ClientDlg>(dialog)->nameTextBox, "Elvetett");
    press(dialog, tr_key("cancel"));
    QCoreApplication::processEvents();
    EXPECT_EQ(stored_rows(*g_core, "SELECT recordName FROM clients").size(), clients_before);

    // With the file held by another program, the window goes on and says why at each step: a line
    // changed in its dialog keeps the preview's last whole page, typing in the client search keeps the
    // list (no false "no match"), a new line is told so. Once free, both are read again by themselves.
    page->clientsSearchBox->Text(QString());
    const std::vector<std::string> every_client = names_in(page->clientsListView);
    // Where "+ Partner" stands in the column at each window size, without a bar open.
    const std::vector<QSize> sizes = {QSize(800, 600), QSize(1024, 768)};
    std::vector<int> partner_bottoms;
    for (const QSize& size : sizes) partner_bottoms.push_back(partner_bottom_at(page, size));
    uitest::script(page->previewWebView, "document.querySelectorAll('.row_line')[0].click(); 1");
    ui::ContentDialog* line_edit = wait_for_dialog();
    auto* line_editor = content<Tavrin::LineDlg>(line_edit);
    ASSERT_NE(line_editor, nullptr);
    qint64 longest = 0;
    {
        HeldStore held(store::file_path(*g_core));
        StallMeter stalls;
        line_editor->quantityNumberBox->Value(7);
        press(line_edit, tr_key("save"));
        ASSERT_TRUE(wait_until([&] { return page->PreviewStale() && page->storeHeldInfoBar->IsOpen(); }));
        EXPECT_EQ(Json(page->lines[0])["quantity"].number_value(), 7);
        EXPECT_TRUE(page->storeHeldInfoBar->Message().contains("másik program használja"));
        for (const QChar typed : QString("Tisza")) {
            QTest::keyClick(page->clientsSearchBox, typed.toLatin1());
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(page->SearchStale());
        EXPECT_EQ(names_in(page->clientsListView), every_client) << "a search that could not read shows no empty list";
        EXPECT_TRUE(page->searchHeldInfoBar->IsOpen());
        EXPECT_TRUE(page->searchHeldInfoBar->Message().contains("A keresés nem futott le"))
            << ui::utf8(page->searchHeldInfoBar->Message());
        QTest::mouseClick(page->newLineButton, Qt::LeftButton);
        dialog = wait_for_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->ContentWidget(), nullptr);
        EXPECT_TRUE(dialog->ContentText().contains("másik program használja"));
        press(dialog, tr_key("ok"));
        longest = stalls.longest_ms();
        // The bars take their room from the preview's side and the record lists: "+ Partner" stands no
        // lower than without them, inside the window at 1024x768.
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::string size = std::to_string(sizes[i].width()) + "x" + std::to_string(sizes[i].height());
            EXPECT_LE(partner_bottom_at(page, sizes[i]), partner_bottoms[i]) << size;
            EXPECT_TRUE(page->window()->grab().save(QString(TAVRIN_UI_TEST_OUTPUT) + "/document_held_" +
                                                    ui::qs(size) + ".png"));
        }
        EXPECT_TRUE(page->window()->rect().contains(QRect(page->newClientButton->mapTo(page->window(), QPoint(0, 0)),
                                                          page->newClientButton->size())));
    }
    std::printf("held-store document window (line edit, client search, new line): longest stall %lld ms\n",
                static_cast<long long>(longest));
    EXPECT_LT(longest, kHeldStoreStallMs);
    const std::int64_t drawn = page->previews_shown;
    ASSERT_TRUE(wait_until([&] { return !page->PreviewStale() && !page->SearchStale() && page->previews_shown > drawn; }));
    EXPECT_FALSE(page->storeHeldInfoBar->IsOpen());
    EXPECT_FALSE(page->searchHeldInfoBar->IsOpen());
    EXPECT_EQ(names_in(page->clientsListView), std::vector<std::string>{"Tiszavirág Kávézó Kft."});
}

}  // namespace record_dialogs_test
