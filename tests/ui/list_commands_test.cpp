// The main window's list commands on the DEMO account: the quick filters, the filter dialog, the overdue
// invoices, the reports printed to PDF and the invoice export file. The commands on the selected record
// and what reaches a second installation: list_commands_test/.
#include "tests/ui/list_commands_test/demo_window.h"

namespace list_commands_test {

TEST_F(DemoWindow, FiltersReportsAndTheExportFile) {
    const std::string today = iso_date(0);
    const QDate now = QDate::fromString(QString::fromStdString(today), "yyyy-MM-dd");
    auto invoices_issued = [](const std::string& from, const std::string& to) {
        return count("SELECT COUNT(*) FROM documents WHERE type = 'INVOICE' AND issue_date BETWEEN ? AND ?", {from, to});
    };

    // The quick filters: this month, this year, the past year, each from its first day to today.
    const std::pair<ui::MenuFlyoutItem*, QDate> presets[] = {{w->actionMonthFilter, QDate(now.year(), now.month(), 1)},
                                                             {w->actionYearFilter, QDate(now.year(), 1, 1)},
                                                             {w->actionPastYearFilter, now.addYears(-1)}};
    for (const auto& [item, first] : presets) {
        item->trigger();
        const std::string from = first.toString("yyyy-MM-dd").toStdString();
        EXPECT_EQ(Json(w->list_filter)["from_date"].string_value(), from);
        EXPECT_EQ(Json(w->list_filter)["to_date"].string_value(), today);
        // The list is read off the window's thread while the program's own work holds the store: it
        // is waited for.
        const int issued = invoices_issued(from, today);
        EXPECT_TRUE(wait_until([&] { return g_core->list_count == issued; })) << from << ": " << g_core->list_count;
        EXPECT_TRUE(list_shows_count()) << from;
    }
    ASSERT_GT(g_core->list_count, 0);

    // The filter dialog: the month of the newest invoice, its unpaid invoices only.
    const std::string newest = row("SELECT MAX(issue_date) AS d FROM documents WHERE type = 'INVOICE'")["d"].string_value();
    const QDate month = QDate::fromString(QString::fromStdString(newest), "yyyy-MM-dd");
    const QDate month_first(month.year(), month.month(), 1);
    const QDate month_last = month_first.addMonths(1).addDays(-1);
    const std::string from = month_first.toString("yyyy-MM-dd").toStdString();
    const std::string to = month_last.toString("yyyy-MM-dd").toStdString();
    std::size_t dialog_colours = 0;
    dialogs.answers.push_back([&](ui::ContentDialog& dialog) -> std::optional<Result> {
        EXPECT_EQ(dialog.Title().toStdString(), g_core->translated("filter", ""));
        auto* start = uitest::control<ui::CalendarDatePicker>(dialog, g_core->translated("from_date", ""));
        auto* end = uitest::control<ui::CalendarDatePicker>(dialog, g_core->translated("to_date", ""));
        if (!start || !end) return Result::None;
        EXPECT_EQ(start->Date(), now.addYears(-1));
        start->Date(month_first);
        end->Date(month_last);
        for (auto* box : dialog.findChildren<ui::ComboBox*>())
            if (box->ItemText(0).toStdString() == g_core->translated("paid_and_unpaid", "")) box->SelectedIndex(2);
        const QImage picture = dialog.grab().toImage();
        dialog_colours = colours(picture);
        EXPECT_TRUE(picture.save(QString(TAVRIN_UI_TEST_OUTPUT) + "/filter_dialog.png"));
        return Result::Primary;
    });
    w->actionCustomFilter->trigger();
    ASSERT_TRUE(wait_until([&] { return Json(w->list_filter)["from_date"].string_value() == from; }));
    EXPECT_GT(dialog_colours, 8u);
    const Json filter(w->list_filter);
    EXPECT_EQ(filter["to_date"].string_value(), to);
    EXPECT_EQ(filter["paid"].string_value(), "0");
    EXPECT_EQ(filter["from_to_type"].int_value(), 0);
    EXPECT_TRUE(filter["from_number"].is_number());
    const int unpaid_in_month = count(
        "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE' AND paid = 0 AND issue_date BETWEEN ? AND ?", {from, to});
    ASSERT_GT(unpaid_in_month, 0);
    EXPECT_TRUE(wait_until([&] { return g_core->list_count == unpaid_in_month; })) << g_core->list_count;
    EXPECT_TRUE(list_shows_count());

    // The period report of that list: its PDF holds the totals of those invoices in the home currency,
    // and a client name with markup in it as plain text.
    store::run(*g_core,
               "UPDATE documents SET client_name = '<i>K&B</i>' WHERE recordName = (SELECT recordName FROM documents "
               "WHERE type = 'INVOICE' AND paid = 0 AND issue_date BETWEEN ? AND ? LIMIT 1)",
               {from, to});
    const int tabs = w->tabView->Size();
    w->actionReport->trigger();
    ASSERT_EQ(w->tabView->Size(), tabs + 1);
    ui::TabViewItem* report_tab = w->tabView->SelectedItem();
    EXPECT_EQ(ui::TagText(report_tab->Tag()), "report");
    auto* report_view = qobject_cast<ui::WebView2*>(report_tab->Content());
    ASSERT_NE(report_view, nullptr);
    // The report is printed, then loaded in the engine's PDF viewer; a loaded machine takes its time.
    const QUrl report_url = QUrl::fromLocalFile(QString::fromStdString(data + "tavrin-report.pdf"));
    bool report_loaded = false;
    report_view->NavigationCompleted.Add([&](ui::WebView2* view, ui::NavigationCompletedEventArgs args) {
        report_loaded = report_loaded || (args.IsSuccess() && view->url() == report_url);
    });
    ASSERT_TRUE(wait_until([&] { return report_loaded; }, uitest::kEngineLimitMs));
    ASSERT_TRUE(wait_until([&] { return ui::GetVisibility(report_view) == ui::Visibility::Visible; }));
    const Json totals = row(
        "SELECT SUM(total_net_amount * exchange_rate) AS net, SUM(total_gross_amount * exchange_rate) AS gross "
        "FROM documents WHERE type = 'INVOICE' AND paid = 0 AND issue_date BETWEEN ? AND ?",
        {from, to});
    const Json::array currencies = stored_setting(*g_core, "currencies").array_items();
    const std::string report = squeezed(pdf_text(data + "tavrin-report.pdf"));
    EXPECT_NE(report.find(squeezed(g_core->formatted_curr(totals["gross"].number_value(), "", true, currencies))),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(squeezed(g_core->formatted_curr(totals["net"].number_value(), "", true, currencies))),
              std::string::npos);
    for (const auto& invoice : stored_rows(*g_core,
                                           "SELECT number_formatted FROM documents WHERE type = 'INVOICE' AND paid = 0 "
                                           "AND issue_date BETWEEN ? AND ?",
                                           {from, to}))
        EXPECT_NE(report.find(squeezed(Json(invoice)["number_formatted"].string_value())), std::string::npos);
    EXPECT_NE(report.find("<i>K&B</i>"), std::string::npos);
    // The engine's PDF viewer, its document loaded, draws the report's white page, with its text, in
    // its tab. Each look takes a picture of the whole view on the UI thread: it is looked at every
    // 100 ms, not without pause, on a machine that may be short of time.
    auto page_drawn = [&] {
        const QImage picture = report_view->grab().toImage();
        int white = 0, samples = 0;
        for (int y = picture.height() / 4; y < picture.height() * 3 / 4; y += 4)
            for (int x = picture.width() / 2; x < picture.width(); x += 4, ++samples)
                if (picture.pixel(x, y) == qRgb(255, 255, 255)) ++white;
        return samples > 0 && white * 4 > samples && colours(picture) > 40;
    };
    EXPECT_TRUE(wait_until(page_drawn, uitest::kEngineLimitMs, 100));
    EXPECT_EQ(report_view->title().toStdString(), "tavrin-report.pdf");
    EXPECT_TRUE(w->grab().toImage().save(QString(TAVRIN_UI_TEST_OUTPUT) + "/report_tab.png"));

    // The widest amounts a document may hold are printed whole, not cut at the page's edge.
    const Json widest = row("SELECT recordName, currency_code FROM documents WHERE type = 'INVOICE' AND paid = 0 AND "
                            "issue_date BETWEEN ? AND ? LIMIT 1",
                            {from, to});
    const double amounts[] = {-7874015748031.49, -2125984251968.5, -9999999999999.99};
    ASSERT_TRUE(store::run(*g_core,
                           "UPDATE documents SET total_net_amount = ?, total_tax_amount = ?, total_gross_amount = ? "
                           "WHERE recordName = ?",
                           {amounts[0], amounts[1], amounts[2], widest["recordName"]}));
    w->actionReport->trigger();
    auto* wide_view = qobject_cast<ui::WebView2*>(w->tabView->SelectedItem()->Content());
    ASSERT_NE(wide_view, nullptr);
    ASSERT_TRUE(wait_until([&] { return ui::GetVisibility(wide_view) == ui::Visibility::Visible; }));
    const std::string wide = squeezed(pdf_text(data + "tavrin-report.pdf"));
    for (const double amount : amounts)
        EXPECT_NE(wide.find(squeezed(g_core->formatted_amount(amount, widest["currency_code"].string_value(), true,
                                                            currencies))),
                  std::string::npos)
            << wide;
    w->tabView->SelectedIndex(0);

    // The export file of that month: chosen in the save picker, valid against the 2013 schema, with
    // every invoice of the month (paid or not); success is told only then.
    const std::string path = dir.path() + "export.xml";
    QString picked = QString::fromStdString(path);
    int pickers = 0;
    ui::FilePicker::SetResponder([&](const ui::FilePicker& picker) {
        ++pickers;
        EXPECT_TRUE(picker.IsSave());
        EXPECT_EQ(picker.SuggestedFileName(), "NAV-Export.xml");
        return picked;
    });
    std::string told;
    auto tell = [&](ui::ContentDialog& dialog) -> std::optional<Result> {
        EXPECT_EQ(dialog.Title(), QString::fromUtf8("Adóhatósági adatszolgáltatás"));
        told = dialog.ContentText().toStdString();
        return Result::Primary;
    };
    dialogs.answers.push_back(tell);
    w->actionNavExport->trigger();
    ASSERT_TRUE(wait_until([&] { return !told.empty(); }));
    // Writing the file syncs nothing: the message says saved, and no more.
    EXPECT_EQ(told, "Sikeres mentés!");
    EXPECT_TRUE(valid_export(path));
    const std::string xml = read_file(path);
    EXPECT_EQ(static_cast<int>(occurrences(xml, "<szamla>")), invoices_issued(from, to));
    for (const auto& invoice : stored_rows(
             *g_core, "SELECT number_formatted FROM documents WHERE type = 'INVOICE' AND issue_date BETWEEN ? AND ?",
             {from, to}))
        EXPECT_NE(xml.find("<szlasorszam>" + Json(invoice)["number_formatted"].string_value() + "</szlasorszam>"),
                  std::string::npos);

    // An invoice of the month with amounts of more than the 10 digits the 2013 schema carries: it is
    // left out of a file still valid, named, and the export is not told as a success.
    const Json large = row("SELECT recordName, number_formatted FROM documents WHERE type = 'INVOICE' AND issue_date "
                           "BETWEEN ? AND ? ORDER BY created LIMIT 1",
                           {from, to});
    // Well past the 10 digits whatever the line's quantity (a price of 2e10 times 3 still fits).
    const auto prices = stored_rows(*g_core, "SELECT id, price FROM document_lines WHERE documentRecordName = ?",
                                    {large["recordName"]});
    ASSERT_TRUE(store::run(*g_core, "UPDATE document_lines SET price = 2e12 WHERE documentRecordName = ?",
                           {large["recordName"]}));
    told.clear();
    dialogs.answers.push_back(tell);
    w->actionNavExport->trigger();
    ASSERT_TRUE(wait_until([&] { return !told.empty(); }));
    EXPECT_EQ(told.find("Sikeres mentés!"), std::string::npos) << told;
    const std::string large_number = large["number_formatted"].string_value();
    EXPECT_NE(told.find("\u2022 " + large_number + ": egy összege vagy mennyisége több mint 10 számjegyű"),
              std::string::npos)
        << told;
    // The month of the sample's newest invoice may hold that invoice alone: then no file is written.
    if (invoices_issued(from, to) > 1) {
        EXPECT_NE(told.find("előtt.\n\nEzeket a számlákat külön kell átadni."), std::string::npos) << told;
        EXPECT_TRUE(valid_export(path));
        const std::string without = read_file(path);
        EXPECT_EQ(static_cast<int>(occurrences(without, "<szamla>")), invoices_issued(from, to) - 1);
        EXPECT_EQ(without.find("<szlasorszam>" + large_number + "</szlasorszam>"), std::string::npos);
    } else {
        EXPECT_NE(told.find("Fájl nem készült"), std::string::npos) << told;
    }
    for (const auto& line : prices)
        ASSERT_TRUE(store::run(*g_core, "UPDATE document_lines SET price = ? WHERE id = ?",
                               {Json(line)["price"], Json(line)["id"]}));

    // A folder that does not exist: the failure is told, not success.
    told.clear();
    picked = QString::fromStdString(dir.path() + "no-such-folder/export.xml");
    dialogs.answers.push_back(tell);
    w->actionNavExport->trigger();
    ASSERT_TRUE(wait_until([&] { return !told.empty(); }));
    EXPECT_EQ(told, Tavrin::MainWindow::ExportMessage(-1));
    EXPECT_NE(told, "Sikeres mentés!");
    // A range without invoices: no file, and the user is told so.
    told.clear();
    const std::string none_path = dir.path() + "none.xml";
    picked = QString::fromStdString(none_path);
    const Json::object kept = w->list_filter;
    w->list_filter["from_date"] = "1990-01-01";
    w->list_filter["to_date"] = "1990-01-31";
    dialogs.answers.push_back(tell);
    w->actionNavExport->trigger();
    ASSERT_TRUE(wait_until([&] { return !told.empty(); }));
    EXPECT_EQ(told, Tavrin::MainWindow::ExportMessage(0));
    EXPECT_FALSE(std::filesystem::exists(none_path));
    w->list_filter = kept;
    // Cancelled in the picker: nothing written, nothing said.
    picked.clear();
    const int shown = dialogs.shown;
    w->actionNavExport->trigger();
    ASSERT_TRUE(wait_until([&] { return pickers == 5; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown, shown);

    // The overdue invoices: unpaid and past due, and the list stays that when it is built again.
    w->actionOverdueFilter->trigger();
    const int overdue = count("SELECT COUNT(*) FROM documents WHERE type = 'INVOICE' AND paid = 0 AND due_date < ?", {today});
    ASSERT_GT(overdue, 0);
    // Read on the window's thread, or after the program's own work on the store has let go.
    EXPECT_TRUE(wait_until([&] { return g_core->list_count == overdue; })) << g_core->list_count;
    w->RefreshList(std::string());
    EXPECT_TRUE(wait_until([&] { return g_core->list_count == overdue; })) << g_core->list_count;
    ASSERT_TRUE(list_shows_count());
    const std::string ids =
        script(w->listWebView, "JSON.stringify([...document.querySelectorAll('#list tbody tr')].map(r => r.id))");
    std::string error;
    const Json shown_ids = Json::parse(Json::parse(ids, error).string_value(), error);
    ASSERT_EQ(static_cast<int>(shown_ids.array_items().size()), overdue);
    for (const Json& id : shown_ids.array_items()) {
        const Json invoice = row("SELECT paid, due_date FROM documents WHERE recordName = ?", {id});
        EXPECT_EQ(invoice["paid"].int_value(), 0);
        EXPECT_LT(invoice["due_date"].string_value(), today);
    }
    // A quick filter ends it.
    w->actionYearFilter->trigger();
    EXPECT_EQ(Json(w->list_filter)["paid"].string_value(), "%%");

    // The stock report: one line per item with its stock.
    select_section(11);
    ASSERT_EQ(ui::Name(w->navigationView->SelectedItem()), "inventory");
    w->actionInventoryReport->trigger();
    auto* stock_view = qobject_cast<ui::WebView2*>(w->tabView->SelectedItem()->Content());
    ASSERT_NE(stock_view, nullptr);
    EXPECT_EQ(w->tabView->SelectedItem()->Header().toStdString(), g_core->translated("report_inventory", ""));
    ASSERT_TRUE(wait_until([&] { return ui::GetVisibility(stock_view) == ui::Visibility::Visible; }));
    const std::string stock = squeezed(pdf_text(data + "tavrin-report.pdf"));
    const auto items = stored_rows(*g_core, "SELECT item_name, SUM(quantity) AS q FROM inventory GROUP BY itemRecordName");
    ASSERT_FALSE(items.empty());
    for (const auto& item : items) {
        const Json r(item);
        EXPECT_NE(stock.find(squeezed(r["item_name"].string_value()) + squeezed(g_core->formatted_num(r["q"].number_value(), 4))),
                  std::string::npos)
            << r["item_name"].string_value();
    }

    // Every report is printed to the same file, yet each tab keeps its own: the first report tab saves
    // the period report, under the report's name.
    w->tabView->SelectedItem(report_tab);
    ASSERT_TRUE(w->actionSavePdf->IsEnabled());
    const std::string saved = dir.path() + "report.pdf";
    QString chosen = QString::fromStdString(saved);
    QString suggested;
    ui::FilePicker::SetResponder([&](const ui::FilePicker& picker) {
        suggested = picker.SuggestedFileName();
        return chosen;
    });
    w->actionSavePdf->trigger();
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(saved); }));
    EXPECT_EQ(squeezed(pdf_text(saved)), report);
    EXPECT_EQ(suggested.toStdString(), g_core->translated("report", "") + ".pdf");
    // A place that cannot be written: the user is told, with the place.
    chosen = QString::fromStdString(dir.path() + "no-such-folder/report.pdf");
    told.clear();
    dialogs.answers.push_back([&](ui::ContentDialog& dialog) -> std::optional<Result> {
        told = dialog.ContentText().toStdString();
        return Result::Primary;
    });
    w->actionSavePdf->trigger();
    ASSERT_TRUE(wait_until([&] { return !told.empty(); }));
    EXPECT_NE(told.find(chosen.toStdString()), std::string::npos) << told;
    ui::FilePicker::SetResponder(nullptr);
}

}  // namespace list_commands_test
