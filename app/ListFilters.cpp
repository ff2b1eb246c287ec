// The list's filters: the quick date ranges, the overdue invoices and the filter dialog.
#include "app/MainWindow.h"

#include "app/App.h"
#include "app/editor/RecordForm.h"
#include "core/Core.h"
#include "core/store/bounded_reads.h"
#include "ui/Inputs.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

using json11::Json;

namespace Tavrin {

namespace {

// Today as a date of the program's clock.
QDate today() {
    // std::tm counts years from 1900 and months from 0, so the +1900 and +1 turn it into QDate's
    // calendar year and 1-based month.
    const std::tm now = local_time(0);
    return QDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

// Writes a date in the yyyy-MM-dd form that this file stores in the filter's from_date and
// to_date.
std::string iso(const QDate& date) { return date.toString("yyyy-MM-dd").toStdString(); }

// A row of controls side by side, 12 pixels apart.
QWidget* row_of(std::initializer_list<QWidget*> children) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* child : children) layout->addWidget(child);
    // The stretch after the controls takes any spare width, so the controls stay packed to the
    // left instead of spreading out.
    layout->addStretch(1);
    return row;
}

ui::ComboBox* combo(const QString& header, const QStringList& items) {
    auto* box = new ui::ComboBox;
    box->Header(header);
    for (const QString& item : items) box->Append(item);
    // Each box starts on its first item. For currency and payment, that item is the leading "%%"
    // entry, which later reads as no choice.
    box->SelectedIndex(0);
    return box;
}

// A number box's value as a filter bound: an empty box (NaN) reads as 0.
double bound_of(const ui::NumberBox* box) {
    const double value = box->Value();
    // NaN fails isfinite, and so does an infinity, so either one becomes 0.
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

std::string one_year_back() {
    std::tm today = local_time(0);
    today.tm_year -= 1;
    // A year back from 29 February lands on a date that may not exist, so the day is clamped to
    // the 28th.
    if (today.tm_mon == 1 && today.tm_mday == 29) today.tm_mday = 28;
    return format_time(today, "%Y-%m-%d");
}

Json::object fresh_list_filter(const std::string& from_date) {
    // from_to_type 0 means a date range; the dialog writes 1 for a number range. "%%" is the value
    // written whenever no currency, payment or paid state is chosen.
    return Json::object{{"from_to_type", 0},        {"date_type", "issue_date"}, {"from_date", from_date},
                        {"to_date", iso_date(0)},   {"currency_code", "%%"},     {"payment_id", "%%"},
                        {"paid", "%%"}};
}

Json::object MainWindow::ListFilter() const {
    Json::object filter = list_filter;
    // Only the returned copy moves to_date. If the filter was set ending today and is read a day
    // later, it reaches the new today, while list_filter keeps the stored date.
    if (range_ends_today_) filter["to_date"] = iso(today());
    return filter;
}

std::string MainWindow::ListTypeFor(const std::string& section) const {
    // The overdue filter shows its own list until another filter or section replaces it.
    auto paid = list_filter.find("paid");
    // Only the invoice section becomes the overdue list. Any rewrite of "paid", by a quick filter
    // or by the dialog, ends it.
    if (section == "INVOICE" && paid != list_filter.end() && paid->second.string_value() == "overdue") return "overdue";
    return section;
}

void MainWindow::ApplyQuickFilter(QObject* sender) {
    const QDate now = today();
    QDate from = now;
    // Both actions are compared by identity. Any other sender, the past-year action included,
    // falls through to one year back.
    if (sender == actionMonthFilter)
        from = QDate(now.year(), now.month(), 1);
    else if (sender == actionYearFilter)
        from = QDate(now.year(), 1, 1);
    else
        from = now.addYears(-1);
    // The whole filter is replaced, which also drops an overdue "paid" value and any number
    // bounds.
    list_filter = fresh_list_filter(iso(from));
    range_ends_today_ = true;
    RefreshList(std::string());
}

void MainWindow::ShowOverdueInvoices() {
    // The filter is marked overdue before the read. If the read fails and this returns early,
    // ListTypeFor still names the overdue list.
    list_filter["paid"] = "overdue";
    std::string html;
    {
        // The hold lives only inside this block, so it has ended before RefreshList runs.
        const store::BoundedHold hold(*g_core);
        if (!ListReadable(hold)) return;
        const store::StoreRead<std::string> page =
            list_html_read(*g_core, 0, "overdue", Json::object{}, ui::utf8(searchBox->Text()), std::string());
        const std::string* made = page.found();
        if (!made) {
            TellListHeld(page.failure(), false, ListRetry::none);
            return;
        }
        // The page is copied out because `page` is destroyed when the block ends.
        html = *made;
    }
    RefreshList(html);
}

ui::Action MainWindow::ShowFilterDialog() {
    // The coroutine suspends twice. `self` turns null if the window is destroyed meanwhile, and
    // every resume checks it.
    QPointer<MainWindow> self(this);
    ui::NavigationViewItem* selected = navigationView->SelectedItem();
    const std::string section = selected ? ui::Name(selected) : std::string();
    const bool inventory = section == "inventory";
    const bool invoices = section == "INVOICE";
    const Json constants = g_core->constants;
    // The payments and currencies are read off the window's thread; no filter opens with them unread.
    const store::RecordChoices choices = co_await record_form::read_choices("filters", std::string());
    if (!self || !g_core) co_return;
    if (choices.failure != StoreFailure::none) {
        tell_read_failure(this, choices.failure);
        co_return;
    }

    auto* root = new QWidget;
    root->setObjectName("filterDialogContent");
    auto* root_layout = new QVBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);

    auto* from_date = new ui::CalendarDatePicker;
    from_date->Header(tr_key("from_date"));
    from_date->setFixedWidth(128);
    // The dialog always opens on one year back to today, not on the range the current filter
    // holds.
    from_date->Date(today().addYears(-1));
    auto* to_date = new ui::CalendarDatePicker;
    to_date->Header(tr_key("to_date"));
    to_date->setFixedWidth(128);
    to_date->Date(today());

    ui::ComboBox* date_type = nullptr;
    QWidget* date_row = nullptr;
    if (inventory) {
        date_row = row_of({from_date, to_date});
    } else {
        QStringList names;
        for (const Json& type : constants["filter_date_types"].array_items()) names << ui::qs(type["name"].string_value());
        date_type = combo(" ", names);
        date_row = row_of({from_date, to_date, date_type});
    }

    ui::NumberBox* from_number = nullptr;
    ui::NumberBox* to_number = nullptr;
    ui::RadioButtons* range_kind = nullptr;
    ui::ComboBox* currency = nullptr;
    ui::ComboBox* payment = nullptr;
    ui::ComboBox* paid = nullptr;
    const Json::array payments = choices.list("payments");
    if (inventory) {
        root_layout->addWidget(date_row);
    } else {
        from_number = new ui::NumberBox;
        from_number->Header(tr_key("from_number"));
        from_number->setFixedWidth(128);
        to_number = new ui::NumberBox;
        to_number->Header(tr_key("to_number"));
        to_number->setFixedWidth(128);
        range_kind = new ui::RadioButtons;
        range_kind->Append(date_row);
        range_kind->Append(row_of({from_number, to_number}));
        range_kind->SelectedIndex(0);
        root_layout->addWidget(range_kind);

        QStringList codes{tr_key("%%")};
        for (const Json& c : choices.list("currencies")) codes << ui::qs(c["code"].string_value());
        currency = combo(tr_key("currency"), codes);
        QStringList payment_names{tr_key("%%")};
        for (const Json& p : payments) payment_names << ui::qs(p["name"].string_value());
        payment = combo(tr_key("payment"), payment_names);
        QWidget* options = nullptr;
        if (invoices) {
            QStringList paid_names;
            for (const Json& p : constants["filter_paids"].array_items()) paid_names << ui::qs(p["name"].string_value());
            // The paid combo has no extra leading entry, so its index maps straight onto
            // filter_paids.
            paid = combo(" ", paid_names);
            options = row_of({currency, payment, paid});
        } else {
            options = row_of({currency, payment});
        }
        options->setContentsMargins(0, 24, 0, 0);
        root_layout->addWidget(options);
    }

    QPointer<ui::ContentDialog> dialog = NewCommandDialog();
    dialog->Title(tr_key("filter"));
    dialog->PrimaryButtonText(tr_key("filter"));
    dialog->Content(root);
    const ui::ContentDialogResult result = co_await dialog->ShowAsyncOrNone();
    // A dismissed dialog, or a window or core gone while it was shown, leaves the filter
    // untouched.
    if (!self || !g_core || !dialog || result != ui::ContentDialogResult::Primary) {
        if (dialog) dialog->deleteLater();
        co_return;
    }

    // Any index outside the table, such as -1 when nothing is selected, yields an empty id.
    auto id_at = [](const Json& table, int index) {
        const Json::array& items = table.array_items();
        return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(index)]["id"].string_value()
                                                                     : std::string();
    };
    // `!inventory` is tested first, so range_kind, which is null for inventory, is never
    // dereferenced.
    list_filter["from_to_type"] = !inventory && range_kind->SelectedIndex() != 0 ? 1 : 0;
    std::string column = inventory ? std::string() : id_at(constants["filter_date_types"], date_type->SelectedIndex());
    list_filter["date_type"] = column.empty() ? std::string("issue_date") : column;
    // A picker left without a date falls back to the same defaults the dialog opened with.
    list_filter["from_date"] = iso(from_date->Date().value_or(today().addYears(-1)));
    const QDate last_day = to_date->Date().value_or(today());
    list_filter["to_date"] = iso(last_day);
    // The range follows the calendar later only if its last day is today.
    range_ends_today_ = last_day == today();
    // The number boxes exist only outside inventory, so only there are the bounds written.
    if (from_number) {
        list_filter["from_number"] = bound_of(from_number);
        list_filter["to_number"] = bound_of(to_number);
    }
    list_filter["currency_code"] =
        !inventory && currency->SelectedIndex() > 0 ? ui::utf8(currency->SelectedText()) : std::string("%%");
    std::string payment_id = "%%";
    // Subtracts one for the leading "%%" entry: index 2 gives payments[1].
    if (!inventory && payment->SelectedIndex() > 0) payment_id = id_at(Json(payments), payment->SelectedIndex() - 1);
    list_filter["payment_id"] = payment_id;
    std::string paid_id = "%%";
    if (paid) paid_id = id_at(constants["filter_paids"], paid->SelectedIndex());
    // Outside invoices, paid_id stays "%%", so saving the dialog there also clears an overdue
    // filter.
    list_filter["paid"] = paid_id.empty() ? std::string("%%") : paid_id;
    dialog->deleteLater();
    RefreshList(std::string());
}

}  // namespace Tavrin
