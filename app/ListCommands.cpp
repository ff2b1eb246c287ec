// The commands of the list's tool bar.
#include "app/MainWindow.h"

#include "app/App.h"
#include "core/Core.h"
#include "core/store/bounded_reads.h"

#include <algorithm>
#include <charconv>
#include <optional>

using json11::Json;

namespace Tavrin {

namespace {

// A step of the paging buttons: a whole decimal number, nothing else.
int parse_step(const std::string& text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text with anything after the digits ("12px") leaves end short of the text and throws, and
    // from_chars refuses a leading '+' or spaces, so only forms such as "3" or "-1" pass.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        throw std::invalid_argument("paging step is not a number: " + text);
    return value;
}

}  // namespace

// Commands are told apart by the sender object or by its object name. The selected tab's record is
// read once, before any branch, so a later tab change does not redirect the command. Branches that
// read the store either wait within the window's bound or move the wait off the window's thread.
ui::Action MainWindow::OnCommandClick(QObject* sender) {
    if (!g_core) co_return;
    const std::string name = ui::Name(sender);
    // The record of the selected tab, read once: a later tab change does not redirect the command.
    std::string sel;
    if (ui::TabViewItem* tab = tabView->SelectedItem()) sel = ui::TagText(tab->Tag());

    if (name == "newDocument") {
        OpenDocumentWindow(QString(), QString(), false, std::string());
        co_return;
    }
    if (name == "newClient") {
        ShowClientDialog(std::string());
        co_return;
    }
    if (name == "newItem") {
        ShowItemDialog(std::string());
        co_return;
    }
    // The tab title button refreshes the list as a tab change would.
    if (sender == tabTitleButton) {
        OnTabSelectionChanged();
    } else if (sender == actionMonthFilter || sender == actionYearFilter || sender == actionPastYearFilter) {
        ApplyQuickFilter(sender);
    } else if (sender == actionOverdueFilter) {
        ShowOverdueInvoices();
    } else if (sender == actionCustomFilter) {
        ShowFilterDialog();
    } else if (sender == actionPaid) {
        TogglePaid(sel);
    } else if (sender == actionResave) {
        ResaveDocument(sel);
    } else if (name == "listPageBackButton" || name == "listPageForwardButton") {
        auto* pager = qobject_cast<ui::Button*>(sender);
        ui::NavigationViewItem* selected = navigationView->SelectedItem();
        if (!pager || !selected) co_return;
        // The tag's number is passed both to the calendar and to the list read: a tag of "-1"
        // moves the calendar one month back, and "2" moves it two months forward.
        const int step = parse_step(ui::TagText(pager->Tag()));
        const std::string section = ui::Name(selected);
        if (section == "TASK") {
            // The task calendar moves by months, whether or not it is shown.
            calendar_month = calendar_month.addMonths(step);
            RefreshList(std::string());
        } else {
            const std::string type = ListTypeFor(section);
            // The list's filter applies only when the section lists its own type; any other
            // section reads the page unfiltered.
            const Json::object filter = type == section ? ListFilter() : Json::object{};
            const std::string search = ui::utf8(searchBox->Text());
            std::string html;
            bool behind_own_work = false;
            {
                // The hold lasts only for this block. When the program's own work holds the store
                // (and the file is not locked by another program), the read is postponed below
                // instead of being refused. ListReadable decides every other case where the store
                // is not held.
                const store::BoundedHold hold(*g_core);
                behind_own_work = !hold.held() && hold.own_work() && hold.failure() != StoreFailure::locked;
                if (!behind_own_work && !ListReadable(hold)) co_return;
                if (hold.held()) {
                    const store::StoreRead<std::string> page =
                        list_html_read(*g_core, step, type, filter, search, std::string());
                    const std::string* made = page.found();
                    if (!made) {
                        // Refused while held: told once, with no retry, and the list stays as
                        // shown.
                        TellListHeld(page.failure(), false, ListRetry::none);
                        co_return;
                    }
                    html = *made;
                }
            }
            if (behind_own_work) {
                // The program's own work holds the store: the page is turned once it lets go, off the
                // window's thread, so that the click is not lost.
                QPointer<MainWindow> self(this);
                const ui::DispatcherQueue queue = ui::DispatcherQueue::GetForCurrentThread();
                co_await ui::resume_background();
                StoreFailure failure = StoreFailure::other;
                if (Core* core = g_core) {
                    // The hold comes first and the scope only after the hold succeeded, so that
                    // every statement of the page reads the same state of the file.
                    const store::StoreHold held = store::hold_store(*core);
                    failure = held.failure;
                    // One state of the file, as the list's refresh off the window's thread reads it:
                    // no statement of the page waits on, or is refused by, another program.
                    std::optional<store::ReadScope> scope;
                    if (failure == StoreFailure::none) failure = scope.emplace(*core).failure();
                    if (failure == StoreFailure::none) {
                        const store::StoreRead<std::string> page =
                            list_html_read(*core, step, type, filter, search, std::string());
                        failure = page.failure();
                        if (const std::string* made = page.found()) html = *made;
                    }
                }
                // The window may have closed while the read waited off its thread, so self and the
                // Core are checked again before anything is shown.
                co_await ui::resume_foreground(queue);
                if (!self || !g_core) co_return;
                if (failure != StoreFailure::none) {
                    tell_list_refusal(this, failure);
                    co_return;
                }
            }
            // Both paths reach here only with the page read in full; a refusal has returned
            // already.
            RefreshList(html);
        }
    } else if (name == "actionEdit") {
        EditRecord(sel);
    } else if (sender == actionDelete) {
        DeleteRecord(sel);
    } else if (sender == actionInvoice && sel.find("WEBSHOP") != std::string::npos) {
        ConvertWebshopOrder(sel);
    } else if (sender == actionCopy || sender == actionNewForRecord || sender == actionInvoice ||
               sender == actionPurchaseReceive || sender == actionStorno) {
        DeriveDocument(sender, sel);
    } else if (sender == actionReturn) {
        ReturnStock(ui::TagText(actionReturn->Tag()));
    } else if (std::find(profitItems.begin(), profitItems.end(), sender) != profitItems.end()) {
        ChooseProfitMethod(sender);
    } else if (sender == actionReport || sender == actionInventoryReport) {
        OpenReport(sender == actionInventoryReport);
    } else if (sender == actionNavExport) {
        ExportInvoices();
    } else if (sender == actionSavePdf) {
        SavePdf(tabView->SelectedItem());
    } else if (sender == actionPrintPdf) {
        PrintPdf(tabView->SelectedItem());
    } else if (sender == actionTaskList || sender == actionTaskCalendar) {
        // Both actions only switch the view; the list is then built again in the chosen form.
        show_task_calendar = sender == actionTaskCalendar;
        RefreshList(std::string());
    }
}

// The dialog is parented to the window, so Qt deletes it along with the window at the latest.
// Callers set the title and content themselves and may delete it earlier, as ReturnStock does with
// deleteLater once it is answered.
ui::ContentDialog* MainWindow::NewCommandDialog() {
    auto* dialog = new ui::ContentDialog(this);
    dialog->XamlRoot(this);
    dialog->PrimaryButtonText(tr_key("save"));
    dialog->CloseButtonText(tr_key("cancel"));
    dialog->DefaultButton(ui::ContentDialogButton::Primary);
    return dialog;
}
}  // namespace Tavrin
