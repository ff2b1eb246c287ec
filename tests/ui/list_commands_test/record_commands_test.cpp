// The main window's commands on the selected record of the DEMO account: paid, edit, copy, derive,
// re-save, delete, the web-shop order, the stock return and the valuation method.
#include "tests/ui/list_commands_test/demo_window.h"

namespace list_commands_test {

TEST_F(DemoWindow, CommandsOnTheSelectedRecord) {
    // Paid and back: the value written once per click, the list's dot following it.
    const std::string invoice =
        row("SELECT recordName FROM documents WHERE type = 'INVOICE' AND paid = 0 ORDER BY issue_date DESC")["recordName"]
            .string_value();
    ASSERT_FALSE(invoice.empty());
    store::run(*g_core, "UPDATE documents SET synced = 1 WHERE recordName = ?", {Json(invoice)});
    open_tab(invoice, "INVOICE");
    const QString dot = QString::fromStdString("document.getElementById('" + invoice + "').innerHTML.includes('#34c759')");
    EXPECT_EQ(wait_for_script(w->listWebView, dot, "false"), "false");
    // The mark is written off the window's thread; the menu offers the way back once it is stored.
    const auto toggle_paid = [&](int expected) {
        w->actionPaid->trigger();
        return wait_until([&] {
            return row("SELECT paid FROM documents WHERE recordName = ?", {invoice})["paid"].int_value() == expected &&
                   w->actionPaid->Tag() == QVariant(expected == 1 ? 0 : 1);
        });
    };
    ASSERT_TRUE(toggle_paid(1));
    EXPECT_EQ(row("SELECT paid, synced FROM documents WHERE recordName = ?", {invoice})["synced"].int_value(), 0);
    EXPECT_EQ(wait_for_script(w->listWebView, dot, "true"), "true");
    ASSERT_TRUE(toggle_paid(0));
    EXPECT_EQ(wait_for_script(w->listWebView, dot, "false"), "false");
    // A disk that is full, or a folder that cannot be written: the mark is not stored and the user
    // reads why; the list keeps the stored mark, and the same click goes through once writable.
    for (const auto& [state, reason] : {std::pair{failing_disk::State::full, "a lemez megtelt"},
                                        std::pair{failing_disk::State::read_only, "az adatmappa nem írható"}}) {
        std::string told;
        dialogs.answers.push_back([&](ui::ContentDialog& dialog) -> std::optional<Result> {
            told = dialog.ContentText().toStdString();
            return Result::Primary;
        });
        {
            // Refused until the user has read why: nothing the click set off may write meanwhile.
            failing_disk::Scoped refused(state);
            w->actionPaid->trigger();
            ASSERT_TRUE(wait_until([&] { return !told.empty(); }))
                << "paid " << row("SELECT paid FROM documents WHERE recordName = ?", {invoice})["paid"].int_value()
                << ", dialog open: "
                << (ui::ContentDialog::Current() ? ui::ContentDialog::Current()->ContentText().toStdString() : "none");
        }
        EXPECT_NE(told.find(reason), std::string::npos) << told;
        EXPECT_EQ(row("SELECT paid FROM documents WHERE recordName = ?", {invoice})["paid"].int_value(), 0);
    }
    EXPECT_EQ(wait_for_script(w->listWebView, dot, "false"), "false");
    EXPECT_TRUE(toggle_paid(1));
    EXPECT_TRUE(toggle_paid(0));

    // Storno and copy of the invoice: new documents in the document window, the stored one unchanged.
    w->actionStorno->trigger();
    Tavrin::DocumentPage* page = document_page();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->editing);
    EXPECT_EQ(Json(page->document)["reference_recordName"].string_value(), invoice);
    close_document_window();

    // Edit a draft: opened in place.
    const std::string draft = row("SELECT recordName FROM documents WHERE type = 'DRAFT' LIMIT 1")["recordName"].string_value();
    open_tab(draft, "DRAFT");
    w->actionEdit->trigger();
    page = document_page();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->editing);
    EXPECT_EQ(Json(page->document)["recordName"].string_value(), draft);
    close_document_window();

    // An invoice from an estimate.
    const std::string estimate =
        row("SELECT recordName FROM documents WHERE type = 'ESTIMATE' LIMIT 1")["recordName"].string_value();
    open_tab(estimate, "ESTIMATE");
    w->actionInvoice->trigger();
    page = document_page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Json(page->document)["type"].string_value(), "INVOICE");
    EXPECT_NE(Json(page->document)["recordName"].string_value(), estimate);
    close_document_window();

    // Delete: cancelled changes nothing; confirmed removes the draft and its lines, leaves a tombstone
    // and closes its tab.
    open_tab(draft, "DRAFT");
    const std::string draft_number =
        row("SELECT number_formatted FROM documents WHERE recordName = ?", {draft})["number_formatted"].string_value();
    std::string asked;
    dialogs.answers.push_back([&](ui::ContentDialog& dialog) -> std::optional<Result> {
        asked = dialog.ContentText().toStdString();
        return Result::None;
    });
    w->actionDelete->trigger();
    ASSERT_TRUE(wait_until([&] { return !asked.empty(); }));
    EXPECT_EQ(asked, g_core->translated("confirm_delete", draft_number));
    QCoreApplication::processEvents();
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE recordName = ?", {draft}), 1);
    const int lines = count("SELECT COUNT(*) FROM document_lines WHERE documentRecordName = ?", {draft});
    ASSERT_GT(lines, 0);
    dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return Result::Primary; });
    const int tabs = w->tabView->Size();
    w->actionDelete->trigger();
    ASSERT_TRUE(wait_until([&] { return w->tabView->Size() == tabs - 1; }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE recordName = ?", {draft}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM document_lines WHERE documentRecordName = ?", {draft}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted WHERE recordName = ?", {draft}), 1);

    // A record that is gone: no command asks, opens or writes anything.
    const int shown = dialogs.shown;
    w->DeleteRecord(draft);
    w->EditRecord(draft);
    w->ResaveDocument(draft);
    w->ReturnStock("no-such-movement");
    w->ConvertWebshopOrder("WEBSHOP-none");
    // Their reads end off the window's thread; what they found is taken back on it.
    ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown, shown);
    EXPECT_FALSE(w->document_window);
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE recordName = ?", {draft}), 0);

    // Re-save a task: stored anew as changed, its tab closed.
    const std::string task = row("SELECT recordName FROM documents WHERE type = 'TASK' LIMIT 1")["recordName"].string_value();
    store::run(*g_core, "UPDATE documents SET synced = 1 WHERE recordName = ?", {Json(task)});
    const int task_lines = count("SELECT COUNT(*) FROM document_lines WHERE documentRecordName = ?", {task});
    open_tab(task, "TASK");
    const int with_task = w->tabView->Size();
    w->actionResave->trigger();
    ASSERT_TRUE(wait_until([&] { return w->tabView->Size() == with_task - 1; }));
    EXPECT_EQ(row("SELECT synced FROM documents WHERE recordName = ?", {task})["synced"].int_value(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM document_lines WHERE documentRecordName = ?", {task}), task_lines);

    // A web-shop order for a client whose name has a quote: the chooser offers the stored client, and
    // the invoice of the order opens.
    const std::string client = "C-OBRIEN";
    ASSERT_TRUE(g_core->save_record({{"recordName", client}, {"name", "O'Brien Kert Kft."}, {"country_code", "HU"},
                                     {"city", "Szeged"}, {"postcode", "6720"}, {"street", "Fő utca 1."}, {"synced", 0}},
                                    "clients"));
    Json::object order{{"recordName", "WEBSHOP-77"}, {"type", "WEBSHOP_ORDER"}, {"number_formatted", "WEBSHOP-77"},
                       {"client_name", "O'Brien Kert"}, {"client_address", "6720 Szeged\nFő utca 1."},
                       {"client_country_code", "HU"}, {"client_city", "Szeged"}, {"client_postcode", "6720"},
                       {"issue_date", iso_date(0)}, {"currency_code", "HUF"}, {"exchange_rate", 1}};
    ASSERT_FALSE(g_core->save_document({Json::object{{"name", "Bögre"}, {"quantity", 2}, {"price", 1000}}}, true, order).empty());
    open_tab("WEBSHOP-77", "WEBSHOP_ORDER");
    std::vector<std::string> entries;
    dialogs.answers.push_back([&](ui::ContentDialog& dialog) -> std::optional<Result> {
        EXPECT_EQ(dialog.Title().toStdString(), "O'Brien Kert\n6720 Szeged Fő utca 1.");
        auto* chooser = qobject_cast<ui::ComboBox*>(dialog.ContentWidget());
        if (!chooser) return Result::None;
        for (int i = 0; i < chooser->Size(); ++i) entries.push_back(chooser->ItemText(i).toStdString());
        chooser->SelectedIndex(1);
        return Result::Primary;
    });
    w->actionInvoice->trigger();
    page = document_page();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], g_core->translated("<new_client>", ""));
    EXPECT_EQ(entries[1].rfind("O'Brien Kert Kft. | ", 0), 0u) << entries[1];
    EXPECT_NE(entries[1].find("Szeged"), std::string::npos);
    EXPECT_EQ(Json(page->document)["type"].string_value(), "INVOICE");
    EXPECT_EQ(Json(page->document)["reference_recordName"].string_value(), "WEBSHOP-77");
    EXPECT_EQ(Json(page->document)["clientRecordName"].string_value(), client);
    close_document_window();

    // The same order for a new client: the client dialog starts from the order, and the saved client
    // is the invoice's.
    dialogs.answers.push_back([&](ui::ContentDialog&) -> std::optional<Result> { return Result::Primary; });
    std::string typed_name;
    dialogs.answers.push_back([&](ui::ContentDialog& dialog) -> std::optional<Result> {
        auto* form = qobject_cast<Tavrin::ClientDlg*>(dialog.ContentWidget());
        if (!form) return Result::None;
        typed_name = form->nameTextBox->Text().toStdString();
        return Result::Primary;
    });
    w->actionInvoice->trigger();
    page = document_page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(typed_name, "O'Brien Kert");
    const Json made = row("SELECT * FROM clients WHERE name = 'O''Brien Kert'");
    ASSERT_TRUE(made.is_object());
    EXPECT_EQ(made["city"].string_value(), "Szeged");
    EXPECT_EQ(made["postcode"].string_value(), "6720");
    EXPECT_EQ(Json(page->document)["clientRecordName"].string_value(), made["recordName"].string_value());
    close_document_window();
    EXPECT_EQ(row("SELECT type FROM documents WHERE recordName = 'WEBSHOP-77'")["type"].string_value(), "WEBSHOP_ORDER");

    // The stock: a sale's movement given back writes the reversed movement.
    select_section(11);
    const Json sale = row("SELECT * FROM inventory WHERE quantity < 0 ORDER BY created DESC");
    ASSERT_TRUE(sale.is_object());
    w->OnListMessage(w->listWebView, ui::WebMessageReceivedEventArgs(QString::fromStdString(
                                         "{\"action\":\"onListRowSelected\",\"recordName\":\"" +
                                         sale["recordName"].string_value() + "\",\"type\":\"INVOICE\"}")));
    ASSERT_TRUE(wait_until([&] { return ui::TagText(w->actionReturn->Tag()) == sale["recordName"].string_value(); }));
    dialogs.answers.push_back([&](ui::ContentDialog& dialog) -> std::optional<Result> {
        EXPECT_EQ(dialog.ContentText().toStdString(), g_core->translated("confirm_return", sale["item_name"].string_value()));
        return Result::Primary;
    });
    w->actionReturn->trigger();
    ASSERT_TRUE(wait_until([&] {
        return count("SELECT COUNT(*) FROM inventory WHERE reason = 'RETURN' AND documentRecordName = ?",
                     {sale["documentRecordName"]}) == 1 &&
               ui::ThreadPool::ActiveCount() == 0;
    }));
    // The return is written off the window's thread; the list it refreshes is asked for back on it.
    QCoreApplication::processEvents();
    const Json given_back = row("SELECT * FROM inventory WHERE reason = 'RETURN' AND documentRecordName = ?",
                                {sale["documentRecordName"]});
    EXPECT_EQ(given_back["quantity"].number_value(), -sale["quantity"].number_value());
    EXPECT_EQ(given_back["itemRecordName"], sale["itemRecordName"]);

    // The four valuation methods: the setting follows the choice and the list's profit total is the
    // sum of the movements' profits by that method.
    const Json filter(w->list_filter);
    for (ui::MenuFlyoutItem* choice : w->profitItems) {
        const std::string method = ui::TagText(choice->Tag());
        choice->trigger();
        // Stored off the window's thread; back on it, the list is refreshed with the method's profits.
        ASSERT_TRUE(wait_until([&] {
            return stored_setting(*g_core, "defaults")["inventory_profit"].string_value() == method &&
                   ui::ThreadPool::ActiveCount() == 0;
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(stored_setting(*g_core, "defaults")["inventory_profit"].string_value(), method);
        EXPECT_EQ(row("SELECT synced FROM settings WHERE recordName = 'defaults'")["synced"].int_value(), 0);
        // Each movement's profit counts to the hundredth, as the list sums it.
        const double cents = row("SELECT SUM(ROUND(" + method + " * 100)) AS s FROM inventory WHERE issue_date BETWEEN ? AND ?",
                                 {filter["from_date"], filter["to_date"]})["s"]
                                 .number_value();
        const std::string sum = g_core->formatted_cents(static_cast<std::int64_t>(cents), "", false, {});
        EXPECT_NE(g_core->list_summary.find(g_core->translated(method, "") + ": " + sum),
                  std::string::npos)
            << method << ": " << g_core->list_summary;
    }

    // The window closed while a document prints to PDF closes once the print has ended: the engine
    // never loses a page it is printing, and the file is whole.
    const Json last = row("SELECT recordName, number_formatted FROM documents WHERE type = 'INVOICE' ORDER BY created DESC");
    const std::string pdf = g_core->data_folder + Tavrin::pdf_file_name(last["number_formatted"].string_value()) + ".pdf";
    std::filesystem::remove(pdf);
    while (w->tabView->Size() > 1) w->tabView->RemoveAt(1);
    for (std::size_t i = 0; i < w->listItems.size(); ++i)
        if (w->listItems[i] && ui::Name(w->listItems[i]) == "INVOICE") select_section(static_cast<int>(i));
    w->OnListMessage(w->listWebView, ui::WebMessageReceivedEventArgs(QString::fromStdString(
                                         "{\"action\":\"onListRowSelected\",\"recordName\":\"" +
                                         last["recordName"].string_value() + "\",\"type\":\"INVOICE\"}")));
    ASSERT_TRUE(wait_until([&] { return w->print_view->Printing(); }));
    EXPECT_FALSE(w->Close());
    ASSERT_TRUE(wait_until([] { return g_core == nullptr; }));
    EXPECT_FALSE(w->print_view->Printing());
    delete w;
    w = nullptr;
    ASSERT_TRUE(std::filesystem::exists(pdf));
    std::FILE* file = std::fopen(pdf.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char head[5] = {};
    EXPECT_EQ(std::fread(head, 1, 4, file), 4u);
    std::fclose(file);
    EXPECT_STREQ(head, "%PDF");
}

}  // namespace list_commands_test
