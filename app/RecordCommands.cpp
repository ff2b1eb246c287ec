// The main window's client and item dialogs: a new record or an edited one, saved and shown in its tab.
#include "app/MainWindow.h"

#include "app/App.h"
#include "app/editor/ClientDlg.h"
#include "app/editor/ItemDlg.h"
#include "app/editor/RecordForm.h"
#include "core/Core.h"
#include "core/store/bounded_reads.h"
#include "core/store/store_internal.h"
#include "ui/ContentDialog.h"

using json11::Json;

namespace Tavrin {

namespace {

// Shows the form of one client or item; its save button stores it (a refused write keeps the dialog
// open and says why), and its tab shows what was stored. The record and its choices are read first,
// off the window's thread: a store that refuses them is told, and no form opens with choices unread.
template <class Form>
ui::Action show_record_dialog(QPointer<MainWindow> self, std::string recordName, bool isClient) {
    if (!g_core || ui::ContentDialog::Current()) co_return;
    store::RecordChoices choices = co_await record_form::read_choices(isClient ? "clients" : "items", recordName);
    if (!self || !g_core || ui::ContentDialog::Current()) co_return;
    if (choices.failure != StoreFailure::none) {
        tell_read_failure(self, choices.failure);
        co_return;
    }
    QPointer<ui::ContentDialog> dialog = self->NewCommandDialog();
    QPointer<Form> form = new Form(std::move(choices));
    dialog->Content(form.data());
    const ui::ContentDialogResult result = co_await dialog->ShowAsyncOrNone();
    if (dialog) dialog->deleteLater();
    if (!self || !form || !g_core || result != ui::ContentDialogResult::Primary) co_return;
    const std::string saved = form->SavedRecordName();
    if (!saved.empty()) self->ShowRecordTab(saved, isClient);
}

}  // namespace

ui::Action MainWindow::ShowClientDialog(std::string recordName) {
    return show_record_dialog<ClientDlg>(this, std::move(recordName), true);
}

ui::Action MainWindow::ShowItemDialog(std::string recordName) {
    return show_record_dialog<ItemDlg>(this, std::move(recordName), false);
}

ui::Action MainWindow::ShowRecordTab(std::string recordName, bool isClient) {
    if (!g_core) co_return;
    const std::string type = isClient ? "client" : "item";
    // An edited record whose tab is open is shown again there.
    for (int index = 1; index < tabView->Size(); ++index) {
        ui::TabViewItem* tab = tabView->GetAt(index);
        if (ui::TagText(tab->Tag()) != recordName) continue;
        if (auto* view = qobject_cast<ui::WebView2*>(tab->Content())) WriteHtmlToWebView(view, type, recordName);
        tabView->SelectedItem(tab);
        RefreshList(std::string());
        OnTabSelectionChanged();
        co_return;
    }

    std::string header;
    {
        // Within the window's bound; a store that does not answer leaves the tab its name for later.
        const store::BoundedHold hold(*g_core);
        const store::StoreRead<std::string> name =
            hold.held() ? master_record_name(*g_core, type, recordName) : store::StoreRead<std::string>::refused(hold.failure());
        if (name.found()) header = record_tab_header(*name.found());
    }
    QPointer<MainWindow> self(this);
    QPointer<ui::TabViewItem> tab = new ui::TabViewItem;
    tab->Tag(ui::qs(recordName));
    tab->Header(ui::qs(header.empty() ? std::string(" ") : header));
    QPointer<ui::WebView2> view = new ui::WebView2(tab);
    co_await view->EnsureCoreWebView2Async();
    if (!self || !tab || !view || !g_core) {
        delete tab.data();
        co_return;
    }
    view->WebMessageReceived.Add(
        this, [this](ui::WebView2* sender, ui::WebMessageReceivedEventArgs args) { OnListMessage(sender, args); });
    view->NavigateToString(QString());
    QPointer<ui::WebView2> held(view);
    view->NavigationCompleted.Add(this, [this, held, type, recordName](ui::WebView2*, ui::NavigationCompletedEventArgs) {
        if (held) WriteHtmlToWebView(held, type, recordName);
    });
    tab->Content(view);
    tabView->Append(tab);
    tabView->SelectedItem(tab);
    RefreshList(std::string());
    OnTabSelectionChanged();
}

}  // namespace Tavrin
