/*
 * Builds the client edit form and moves data between the client record and its controls. The
 * constructor calls InitializeComponent first, which builds the grid and stores each control in
 * its field through Connect; only then does it fill the lists and boxes from the stored client or
 * from starting values. LayoutAddressFields uses address_keys to show up to four address boxes in
 * the selected country's order, and FormRecord reads them back under the same keys. A save runs
 * through the content dialog's primary check: SaveOnPrimary starts the write off the window's
 * thread, and SaveDone answers the dialog again with the result kept in answered_ and refusal_.
 * The taxpayer look-up fills the name, tax number and address from the authority's reply, or
 * explains in the info bar why it did not.
 */
#include "app/editor/ClientDlg.h"

#include "app/App.h"
#include "app/OffThread.h"
#include "app/editor/RecordForm.h"
#include "core/Core.h"
#include "ui/ContentDialog.h"
#include "ui/Threading.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include <utility>

using json11::Json;

namespace Tavrin {

using namespace record_form;

namespace {

// The selected code; the stored one while the list does not hold it (nothing is selected then), so
// that a save does not drop it.
std::string code_of(const ui::ComboBox* box, const Json::object& client, const char* member) {
    // For example, a stored country code that the countries list lacks leaves nothing selected, so
    // the stored code is returned rather than an empty one.
    if (box->SelectedIndex() < 0) return Json(client)[member].string_value();
    // An entry that shows more than its code keeps the code as its Tag.
    const QVariant tag = box->SelectedTag();
    // Countries are appended with their code as Tag, so "HU - name" yields "HU". Currencies have
    // no Tag, so their shown text is the code.
    return ui::utf8(tag.isValid() ? tag.toString() : box->SelectedText());
}

}  // namespace

// Works without a table of formats: each key is given its own name as its value, and the formatted
// text is scanned for those names.
std::vector<std::string> address_keys(const std::string& country_code) {
    std::vector<std::string> keys;
    if (g_core) {
        // Each address key holds its own name, so the formatted text lists the keys in the country's order.
        const std::string text = g_core->formatted_address(true, {{"country_code", country_code},
                                                                  {"state", "state"},
                                                                  {"city", "city"},
                                                                  {"street", "street"},
                                                                  {"postcode", "postcode"}});
        // Only a space-separated word that exactly equals one of the four names counts. A key the
        // format names twice is pushed twice.
        for (const std::string& word : split(' ', text))
            if (word == "street" || word == "postcode" || word == "city" || word == "state") keys.push_back(word);
    }
    // Without a core, or when no word matched, all four keys are used in a fixed order.
    if (keys.empty()) keys = {"street", "postcode", "city", "state"};
    // There are only four address boxes, so any extra keys are dropped.
    if (keys.size() > 4) keys.resize(4);
    // The result always holds one to four keys.
    return keys;
}

ClientDlg::ClientDlg(store::RecordChoices choices) : choices_(std::move(choices)) {
    // Must run before any fill below, because the control fields stay null until Connect stores
    // them.
    InitializeComponent();
    // Without a core the form stays empty.
    if (!g_core) return;
    if (!choices_.record.empty()) {
        client = choices_.record;
    } else {
        // A new client starts with the first country and currency code. On an empty list json11's
        // out-of-range index gives null, so the code is "".
        client = Json::object{{"country_code", Json(choices_.list("countries"))[0]["code"].string_value()},
                              {"currency_code", Json(choices_.list("currencies"))[0]["code"].string_value()}};
    }
    const Json record(client);

    fill(statusesCombBox, g_core->constants["client_statuses"].array_items(), record["status"].string_value());
    fill(paymentsCombBox, choices_.list("payments"), record["payment_id"].string_value());
    fill(termsCombBox, choices_.list("terms"), record["term_id"].string_value());
    // Countries show their names in the program's language beside the code.
    const std::string country = record["country_code"].string_value();
    for (const Json& entry : choices_.list("countries")) {
        const std::string code = entry["code"].string_value();
        const std::string name = country_name(code, g_core->language);
        countriesCombBox->Append(ui::qs(name.empty() ? code : code + " - " + name), ui::qs(code));
        // Only the first entry with the stored code is selected, because later matches see an
        // index that is already set.
        if (code == country && countriesCombBox->SelectedIndex() < 0)
            countriesCombBox->SelectedIndex(countriesCombBox->Size() - 1);
    }
    for (const Json& entry : choices_.list("currencies")) currenciesCombBox->Append(ui::qs(entry["code"].string_value()));
    // Selection is by shown text, which for currencies is the code itself.
    currenciesCombBox->SelectedItem(ui::qs(record["currency_code"].string_value()));

    nameTextBox->Text(ui::qs(record["name"].string_value()));
    identifierNumberTextBox->Text(ui::qs(record["identifier_number"].string_value()));
    otherTextBox->Text(ui::qs(record["other"].string_value()));
    emailTextBox->Text(ui::qs(record["email"].string_value()));
    phoneTextBox->Text(ui::qs(record["phone"].string_value()));
    noteTextBox->Text(ui::qs(record["note"].string_value()));
    // The address boxes are filled here rather than above, because their keys depend on the
    // country just selected.
    LayoutAddressFields();
}

// The name and the tax number first, the address beside the payment terms, the contacts last.
void ClientDlg::InitializeComponent() {
    // A second call returns at once, so the grid and controls are never built twice.
    if (content_loaded_) return;
    content_loaded_ = true;
    setMinimumWidth(620);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);

    auto* currencies = captioned<ui::ComboBox>("currenciesCombBox", tr_key("currency"));
    auto* payments = captioned<ui::ComboBox>("paymentsCombBox", tr_key("payment"));
    auto* terms = captioned<ui::ComboBox>("termsCombBox", tr_key("term"));
    auto* address = new ui::Panel;
    address->setObjectName("addressPanel");
    auto* countries = captioned<ui::ComboBox>("countriesCombBox", tr_key("country"));
    // The four boxes get empty captions here; LayoutAddressFields gives them their captions and
    // shows or hides them.
    std::array<ui::TextBox*, 4> boxes{};
    const char* const box_names[] = {"address1TextBox", "address2TextBox", "address3TextBox", "address4TextBox"};
    address->Append(countries);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        boxes[i] = captioned<ui::TextBox>(box_names[i], QString());
        address->Append(boxes[i]);
    }
    auto* info = new ui::InfoBar;
    info->setObjectName("taxpayerInfoBar");
    auto* statuses = captioned<ui::ComboBox>("statusesCombBox", tr_key("status"));
    auto* name = captioned<ui::TextBox>("nameTextBox", tr_key("name"));
    auto* note = captioned<ui::TextBox>("noteTextBox", tr_key("note"));
    note->AcceptsReturn(true);
    note->setMinimumHeight(70);
    auto* email = captioned<ui::TextBox>("emailTextBox", tr_key("email"));
    auto* phone = captioned<ui::TextBox>("phoneTextBox", tr_key("phone"));
    auto* identifier = captioned<ui::TextBox>("identifierNumberTextBox", tr_key("identifier_number"));
    auto* lookup = new ui::Button;
    lookup->setObjectName("taxpayerButton");
    lookup->Content(own_caption("Lekérdezés", "Look Up"));
    auto* other = captioned<ui::TextBox>("otherTextBox", tr_key("other"));

    auto* identifier_row = new QWidget;
    auto* identifier_layout = new QHBoxLayout(identifier_row);
    identifier_layout->setContentsMargins(0, 0, 0, 0);
    identifier_layout->addWidget(identifier, 1);
    identifier_layout->addWidget(lookup, 0, Qt::AlignBottom);

    grid->addWidget(name, 0, 0, 1, 2);
    grid->addWidget(statuses, 0, 2);
    grid->addWidget(identifier_row, 1, 0, 1, 2);
    grid->addWidget(other, 1, 2);
    grid->addWidget(info, 2, 0, 1, 3);
    // The address panel spans rows 3 to 6 of the first two columns, beside currency, payment and
    // terms in column 2. Email and phone start below it in row 7.
    grid->addWidget(address, 3, 0, 4, 2, Qt::AlignTop);
    grid->addWidget(currencies, 3, 2);
    grid->addWidget(payments, 4, 2);
    grid->addWidget(terms, 5, 2);
    grid->addWidget(email, 7, 0);
    grid->addWidget(phone, 7, 1);
    grid->addWidget(note, 8, 0, 1, 3);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    // The ids match the field comments in the header. Each control must pass through Connect
    // before any code reads its field.
    Connect(2, currencies);
    Connect(3, payments);
    Connect(4, terms);
    Connect(5, address);
    Connect(6, countries);
    // Ids 7 to 10 fill the address slots in order, and address_slots returns them in that order.
    for (int i = 0; i < 4; ++i) Connect(7 + i, boxes[static_cast<std::size_t>(i)]);
    Connect(11, info);
    Connect(12, statuses);
    Connect(13, name);
    Connect(14, note);
    Connect(15, email);
    Connect(16, phone);
    Connect(17, identifier);
    Connect(18, lookup);
    Connect(19, other);
}

void ClientDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The primary check is registered on every show. Through the QPointer it returns an empty
    // text, which lets the dialog close, once this form is gone.
    if (auto* dialog = qobject_cast<ui::ContentDialog*>(window())) {
        QPointer<ClientDlg> form(this);
        dialog->PrimaryCheck([form] { return form ? form->SaveOnPrimary() : QString(); });
    }
    // Focus is set on the first show only, so a later show does not take the keyboard from another
    // box.
    if (focused_) return;
    focused_ = true;
    nameTextBox->Editor()->setFocus();
}

// The handlers hold the dialog as their context: they do nothing once it is gone.
void ClientDlg::Connect(int connection_id, QObject* target) {
    // One handler serves both the countries and the statuses lists. OnCountryChanged tells them
    // apart by sender.
    auto changed = [this](ui::ComboBox* sender, ui::SelectionChangedEventArgs) { OnCountryChanged(sender); };
    switch (connection_id) {
    case 2: currenciesCombBox = static_cast<ui::ComboBox*>(target); break;
    case 3: paymentsCombBox = static_cast<ui::ComboBox*>(target); break;
    case 4: termsCombBox = static_cast<ui::ComboBox*>(target); break;
    case 5: addressPanel = static_cast<ui::Panel*>(target); break;
    case 6:
        countriesCombBox = static_cast<ui::ComboBox*>(target);
        countriesCombBox->SelectionChanged.Add(this, changed);
        break;
    case 7: address1TextBox = static_cast<ui::TextBox*>(target); break;
    case 8: address2TextBox = static_cast<ui::TextBox*>(target); break;
    case 9: address3TextBox = static_cast<ui::TextBox*>(target); break;
    case 10: address4TextBox = static_cast<ui::TextBox*>(target); break;
    case 11: taxpayerInfoBar = static_cast<ui::InfoBar*>(target); break;
    case 12:
        statusesCombBox = static_cast<ui::ComboBox*>(target);
        statusesCombBox->SelectionChanged.Add(this, changed);
        break;
    case 13: nameTextBox = static_cast<ui::TextBox*>(target); break;
    case 14: noteTextBox = static_cast<ui::TextBox*>(target); break;
    case 15: emailTextBox = static_cast<ui::TextBox*>(target); break;
    case 16: phoneTextBox = static_cast<ui::TextBox*>(target); break;
    case 17: identifierNumberTextBox = static_cast<ui::TextBox*>(target); break;
    case 18:
        taxpayerButton = static_cast<ui::Button*>(target);
        taxpayerButton->Click.Add(this, [this](QObject* sender) { OnTaxpayerLookupClick(sender); });
        break;
    case 19: otherTextBox = static_cast<ui::TextBox*>(target); break;
    default: break;
    }
}

// Slot i takes address key i, in the order LayoutAddressFields, FormRecord and ApplyTaxpayerResult
// all rely on.
std::array<ui::TextBox*, 4> ClientDlg::address_slots() const {
    return {address1TextBox, address2TextBox, address3TextBox, address4TextBox};
}

void ClientDlg::OnCountryChanged(QObject* sender) {
    // The status list changes no address.
    if (sender == countriesCombBox) LayoutAddressFields();
}

void ClientDlg::LayoutAddressFields() {
    // The constructor's lists fire this before the boxes exist.
    if (!g_core || !address4TextBox) return;
    const std::vector<std::string> keys = address_keys(code_of(countriesCombBox, client, "country_code"));
    const Json record(client);
    const auto boxes = address_slots();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // For example, three keys leave the fourth box collapsed.
        if (i >= keys.size()) {
            ui::SetVisibility(boxes[i], ui::Visibility::Collapsed);
            continue;
        }
        ui::SetVisibility(boxes[i], ui::Visibility::Visible);
        boxes[i]->Header(tr_key(keys[i].c_str()));
        // The text comes from the stored client, so a country change replaces what was typed in
        // the boxes with the stored values for the new keys.
        boxes[i]->Text(ui::qs(record[keys[i]].string_value()));
    }
}

Json::object ClientDlg::FormRecord() const {
    Json::object record;
    const std::string stored = Json(client)["recordName"].string_value();
    // A stored name of 36 characters is kept, so the save updates that client. Any other name,
    // including the empty name of a new client, gets a fresh one.
    record["recordName"] = stored.size() == 36 ? stored : new_record_name();
    record["payment_id"] = id_at(choices_.list("payments"), paymentsCombBox->SelectedIndex());
    record["term_id"] = id_at(choices_.list("terms"), termsCombBox->SelectedIndex());
    const std::string country = code_of(countriesCombBox, client, "country_code");
    record["country_code"] = country;
    record["currency_code"] = code_of(currenciesCombBox, client, "currency_code");
    record["status"] = id_at(g_core->constants["client_statuses"].array_items(), statusesCombBox->SelectedIndex());
    record["name"] = typed(nameTextBox);
    record["identifier_number"] = typed(identifierNumberTextBox);
    record["other"] = typed(otherTextBox);
    record["email"] = typed(emailTextBox);
    record["phone"] = typed(phoneTextBox);
    record["note"] = typed(noteTextBox);
    // Each shown slot under the key its caption shows, as typed.
    const std::vector<std::string> keys = address_keys(country);
    const auto boxes = address_slots();
    // Only the keys of the selected country are written. A stored value under a key the country
    // does not show is left out of the record.
    for (std::size_t i = 0; i < keys.size() && i < boxes.size(); ++i) record[keys[i]] = ui::utf8(boxes[i]->Text());
    return record;
}

// The record is stored on a pool thread, so that a store held by another program never stops the window.
QString ClientDlg::SaveOnPrimary() {
    // Without a name there is nothing to store, as before: the dialog closes.
    if (!g_core || typed(nameTextBox).empty()) return QString();
    // While the write runs, each press gets the saving text, and the dialog stays open.
    if (saving_) return saving_text();
    // std::exchange makes the finished save's answer count once. An empty refusal closes the
    // dialog; a refusal keeps it open, and the next press saves again.
    if (std::exchange(answered_, false)) return refusal_;
    saving_ = true;
    // The record is read from the controls on the window's thread before the write leaves it.
    const Json::object record = FormRecord();
    write_off_thread(
        this,
        [record] {
            // An empty name tells SaveDone that nothing was stored.
            if (!g_core->save_record(record, "clients")) return std::string();
            // Sync is started as a separate pool task and is not awaited, so the save's result
            // does not wait for it.
            ui::ThreadPool::RunAsync([] {
                if (g_core) g_core->sync_start([](Json) {});
            });
            return Json(record)["recordName"].string_value();
        },
        [this](std::string saved, StoreFailure failure) { SaveDone(std::move(saved), failure); });
    return saving_text();
}

void ClientDlg::SaveDone(std::string saved, StoreFailure failure) {
    saving_ = false;
    answered_ = true;
    saved_ = std::move(saved);
    // A refusal text is set only when no name came back. After a stored save it is empty.
    refusal_ = saved_.empty() ? ui::qs(write_failure_text(failure)) : QString();
    // Answering Primary runs the primary check again, which now returns refusal_.
    if (auto* dialog = qobject_cast<ui::ContentDialog*>(window())) dialog->Answer(ui::ContentDialogResult::Primary);
}

ui::Action ClientDlg::OnTaxpayerLookupClick(QObject*) {
    if (!g_core) co_return;
    // The coroutine resumes after the await, so the form may be gone by then. It is checked before
    // any field is touched.
    QPointer<ClientDlg> self(this);
    const std::string tax_number = ui::utf8(identifierNumberTextBox->Text());
    // The supplier's credentials are read, and the authority asked, off the window's thread: the window
    // waits for neither. A store that does not answer is told, and the look-up may be asked again.
    using TaxpayerRead = store::StoreRead<Json>;
    const ui::AsyncOperation<TaxpayerRead> asking = off_window_thread<TaxpayerRead>(
        [tax_number](Core& core) {
            Json supplier;
            if (const StoreFailure failure = store::read_setting(core, "supplier", supplier);
                failure != StoreFailure::none)
                return TaxpayerRead::refused(failure);
            Json reply;
            // The reply is read after the query call returns. A reply left null gets the "not
            // asked" text from taxpayer_failure_text.
            core.nav_query_taxpayer(tax_number, [&reply](Json answer) { reply = std::move(answer); });
            return TaxpayerRead::read(std::move(reply));
        },
        TaxpayerRead::refused(StoreFailure::other));
    const TaxpayerRead read = co_await asking;
    // Nothing is counted or shown once the form or the core is gone.
    if (!self || !g_core) co_return;
    // Counted before the branch, so a store refusal counts as well as an authority reply.
    ++taxpayer_answers;
    if (const Json* reply = read.found()) {
        ApplyTaxpayerResult(*reply);
        co_return;
    }
    // This branch is reached only when the supplier setting could not be read.
    taxpayerInfoBar->Severity(ui::InfoBar::InfoBarSeverity::Warning);
    taxpayerInfoBar->Message(ui::qs(read_failure_text(read.failure())));
    taxpayerInfoBar->IsOpen(true);
}

// Why a look-up filled nothing in, and what to do: the authority's own words when it refused.
static QString taxpayer_failure_text(const json11::Json& reply) {
    // A null reply gets the text saying the authority was not asked.
    if (reply.is_null())
        return own_caption("A NAV lekérdezés nem indult: az adószámnak legalább 8 karakteresnek kell lennie, és a "
                           "beállításokban meg kell adni a cég adószámát és NAV belépési adatait. Az űrlap nem változott.",
                           "The tax authority was not asked: the tax number needs at least 8 characters, and the "
                           "company's tax number and tax authority login must be set in the settings. The form is "
                           "unchanged.");
    // A failure value that none of the checks below names, or none at all, falls through to the
    // text for an authority that did not answer.
    const std::string failure = reply["failure"].string_value();
    if (failure == "refused")
        return own_caption("A NAV elutasította a lekérdezést. Válasza: ", "The tax authority refused the query. It said: ") +
               ui::qs(reply["message"].string_value()) +
               own_caption("\nHa a belépési adatokat kifogásolja, javítsa őket a beállításokban; egyébként próbálja újra "
                           "később. Az űrlap nem változott.",
                           "\nIf it objects to the login, correct it in the settings; otherwise try again later. The "
                           "form is unchanged.");
    if (failure == "invalid")
        return own_caption("A NAV szerint ehhez az adószámhoz nem tartozik érvényes adózó. Ellenőrizze a beírt "
                           "adószámot. Az űrlap nem változott.",
                           "The tax authority says no valid taxpayer has this tax number. Check the number typed. "
                           "The form is unchanged.");
    if (failure == "unreadable")
        return own_caption("A NAV válasza nem olvasható (csonka vagy hibás), ezért semmit sem vettünk át belőle. "
                           "Próbálja újra később. Az űrlap nem változott.",
                           "The tax authority's reply cannot be read (cut short or malformed), so nothing was taken "
                           "from it. Try again later. The form is unchanged.");
    if (failure == "no_taxpayer")
        return own_caption("A NAV válasza nem tartalmazta ennek az adószámnak az adózói adatait. Próbálja újra később. "
                           "Az űrlap nem változott.",
                           "The tax authority's reply held no taxpayer data for this tax number. Try again later. "
                           "The form is unchanged.");
    return own_caption("A NAV nem válaszolt: nincs internetkapcsolat, vagy a szolgáltatás most nem érhető el. Próbálja "
                       "újra később. Az űrlap nem változott.",
                       "The tax authority did not answer: there is no internet connection, or the service cannot be "
                       "reached now. Try again later. The form is unchanged.");
}

// A reply without a taxpayer leaves the form as the user typed it and says why.
void ClientDlg::ApplyTaxpayerResult(json11::Json reply) {
    const std::string name = reply["name"].string_value();
    // An empty name is how a reply shows that it carries no taxpayer. Its failure member picks the
    // text.
    if (name.empty()) {
        taxpayerInfoBar->Severity(ui::InfoBar::InfoBarSeverity::Warning);
        taxpayerInfoBar->Message(taxpayer_failure_text(reply));
        taxpayerInfoBar->IsOpen(true);
        return;
    }
    nameTextBox->Text(ui::qs(name));
    // The tax number is replaced with the form the authority returns.
    identifierNumberTextBox->Text(ui::qs(reply["identifierNumber"].string_value()));
    // The address parts go into the boxes of their keys in the selected country's layout.
    const std::vector<std::string> keys = address_keys(code_of(countriesCombBox, client, "country_code"));
    const auto boxes = address_slots();
    for (std::size_t i = 0; i < keys.size() && i < boxes.size(); ++i)
        if (keys[i] != "state") boxes[i]->Text(ui::qs(reply[keys[i]].string_value()));
    // A one-character name still fills the form but opens no success bar.
    if (name.size() > 1) {
        taxpayerInfoBar->Severity(ui::InfoBar::InfoBarSeverity::Success);
        taxpayerInfoBar->Message(own_caption("Kitöltve a NAV adózói adataiból.", "Filled in from the tax authority's taxpayer data."));
        taxpayerInfoBar->IsOpen(true);
    }
}

}  // namespace Tavrin
