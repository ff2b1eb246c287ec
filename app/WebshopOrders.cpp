// An order imported from the web shop made into an invoice, for a stored client or a new one.
#include "app/MainWindow.h"

#include "app/App.h"
#include "app/OffThread.h"
#include "core/store/command_work.h"
#include "app/editor/ClientDlg.h"
#include "app/editor/RecordForm.h"
#include "core/Core.h"
#include "ui/ContentDialog.h"
#include "ui/Inputs.h"

#include <utility>

using json11::Json;

namespace Tavrin {

namespace {

std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// How many refused orders the message names one by one; the rest it counts.
constexpr std::size_t kNamedRefusals = 10;

std::string refused_order_line(const WebshopImport::Refused& refused) {
    using Why = WebshopImport::Refused::Why;
    const std::string which =
        refused.id.empty()
            ? own_text("a(z) ", "order ") + std::to_string(refused.place) +
                  own_text(". rendelés a webáruház válaszának ", " on page ") + std::to_string(refused.page) +
                  own_text(". oldalán", " of the shop's reply")
            : own_text("a(z) ", "order ") + refused.id + own_text(". számú rendelés", "");
    const std::string why =
        refused.why == Why::no_date ? own_text("a rendelés dátuma nem érvényes dátum", "its date is no valid date")
        : refused.why == Why::no_id ? own_text("a rendelés azonosítója nem egész szám", "its id is no whole number")
                                    : own_text("nem rendelés", "it is no order");
    return "• " + which + ": " + why;
}

std::string webshop_import_text(const WebshopImport& outcome) {
    std::string text = own_text("A webáruházból ", "From the web shop ") + std::to_string(outcome.stored) +
                       own_text(" új rendelés került be, ", " new order(s) came in, and ") +
                       std::to_string(outcome.refused) +
                       own_text(" rendelést a program nem vett át:", " order(s) were not taken:");
    for (std::size_t i = 0; i < outcome.refusals.size() && i < kNamedRefusals; ++i)
        text += "\n" + refused_order_line(outcome.refusals[i]);
    if (outcome.refusals.size() > kNamedRefusals)
        text += "\n" + own_text("• és még ", "• and ") + std::to_string(outcome.refusals.size() - kNamedRefusals) +
                own_text(" rendelés", " more");
    return text + "\n\n" +
           own_text("Ezek a rendelések nem kerültek be a programba. Javítsa őket a webáruházban: a program a következő "
                    "átvételkor újra megpróbálja.",
                    "These orders were not stored. Correct them in the web shop: the program tries them again at the "
                    "next import.");
}

}  // namespace

void MainWindow::TakeWebshopImport(const WebshopImport& outcome) {
    if (!g_core || switching_account_) return;
    const std::string account = g_core->current_account;
    // An order the shop sends at every import is told once a run, not at each visit of the list.
    bool news = false;
    for (const WebshopImport::Refused& refused : outcome.refusals) {
        const std::string order = refused.id.empty()
                                      ? std::to_string(refused.page) + ":" + std::to_string(refused.place)
                                      : refused.id;
        news = told_refusals_.insert(account + "\n" + order).second || news;
    }
    if (!news) return;
    untold_webshop_ = {account, webshop_import_text(outcome)};
    ShowWebshopImport();
}

void MainWindow::ShowWebshopImport() {
    // One dialog at a time: with another open, the import waits for the next time.
    if (!g_core || ui::ContentDialog::Current() || untold_webshop_.second.empty()) return;
    const auto [account, text] = std::exchange(untold_webshop_, {});
    if (account != g_core->current_account) return;
    ShowMessage(tr_key("webshop"), ui::qs(text));
}

ui::Action MainWindow::ConvertWebshopOrder(std::string sel) {
    if (!g_core) co_return;
    QPointer<MainWindow> self(this);
    // The order and its likely clients are read off the window's thread: a store held by another
    // program is told, and no chooser offers clients it could not read. Made before it is awaited:
    // no temporary of the call lives across the suspension.
    using OrderRead = store::StoreRead<store::OrderChoices>;
    const ui::AsyncOperation<OrderRead> reading = off_window_thread<OrderRead>(
        [sel](Core& core) { return store::read_order_choices(core, sel); }, OrderRead::refused(StoreFailure::other));
    const OrderRead read = co_await reading;
    if (!self || !g_core) co_return;
    const store::OrderChoices* choices = read.found();
    if (!choices) {
        tell_command_refused(this, tr_key("create_invoice"), read.failure());
        co_return;
    }
    // The order is gone: nothing to convert.
    if (choices->order.empty()) co_return;
    const Json order(choices->order);
    const std::vector<Json::object>& candidates = choices->clients;
    auto* chooser = new ui::ComboBox;
    chooser->setObjectName("webshopClientChooser");
    chooser->Append(tr_key("<new_client>"));
    for (const Json::object& row : candidates) {
        const Json client(row);
        std::map<std::string, std::string> fields;
        for (const char* key : {"country_code", "state", "street", "city", "postcode"})
            fields[key] = client[key].string_value();
        chooser->Append(ui::qs(client["name"].string_value() + " | " + g_core->formatted_address(true, fields)));
    }
    chooser->SelectedIndex(0);

    QPointer<ui::ContentDialog> dialog = NewCommandDialog();
    dialog->Title(ui::qs(order["client_name"].string_value() + "\n" + one_line(order["client_address"].string_value())));
    dialog->Content(chooser);
    const ui::ContentDialogResult result = co_await dialog->ShowAsyncOrNone();
    const int index = dialog ? chooser->SelectedIndex() : -1;
    if (dialog) dialog->deleteLater();
    if (!self || !g_core || result != ui::ContentDialogResult::Primary || index < 0) co_return;

    if (index == 0) {
        ConvertOrderForNewClient(sel, order);
        co_return;
    }
    const std::string client = Json(candidates[static_cast<std::size_t>(index - 1)])["recordName"].string_value();
    // The chosen client is applied to the invoice the window holds.
    OpenDocumentWindow(ui::qs(sel), "INVOICE", false, client);
}

ui::Action MainWindow::ConvertOrderForNewClient(std::string sel, Json order) {
    // The client dialog starts from the order's client: its name, contacts, currency and address.
    QPointer<MainWindow> self(this);
    store::RecordChoices choices = co_await record_form::read_choices("clients", std::string());
    if (!self || !g_core) co_return;
    if (choices.failure != StoreFailure::none) {
        tell_read_failure(this, choices.failure);
        co_return;
    }
    QPointer<ui::ContentDialog> dialog = NewCommandDialog();
    dialog->Title(ui::qs(order["client_name"].string_value() + "\n" + one_line(order["client_address"].string_value())));
    QPointer<ClientDlg> page = new ClientDlg(std::move(choices));
    dialog->Content(page.data());
    page->nameTextBox->Text(ui::qs(order["client_name"].string_value()));
    page->emailTextBox->Text(ui::qs(order["client_email"].string_value()));
    page->phoneTextBox->Text(ui::qs(order["client_phone"].string_value()));
    page->currenciesCombBox->SelectedItem(ui::qs(order["currency_code"].string_value()));
    page->client = Json::object{{"country_code", order["client_country_code"]},
                                {"state", order["client_state"]},
                                {"street", order["client_street"]},
                                {"city", order["client_city"]},
                                {"postcode", order["client_postcode"]}};
    page->countriesCombBox->SelectedItem(ui::qs(order["client_country_code"].string_value()));
    page->LayoutAddressFields();
    const ui::ContentDialogResult result = co_await dialog->ShowAsyncOrNone();
    if (dialog) dialog->deleteLater();
    // Closed without saving: no client and no invoice.
    if (!self || !page || !g_core || result != ui::ContentDialogResult::Primary) co_return;
    const std::string client = page->SavedRecordName();  // stored by the dialog's save button
    OpenDocumentWindow(ui::qs(sel), "INVOICE", false, client);
}

}  // namespace Tavrin
