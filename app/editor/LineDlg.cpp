/*
 * Lets the user edit one line of a document in a form built once in code. The constructor builds
 * the form, and Connect stores each control in its field. Then the combo boxes are filled from the
 * core's constants and the record choices. FillFromItem loads a line and its document into the
 * controls, and ReadLine writes the edits back over a copy of that line. Problem runs the line
 * through Core::line_limit; showEvent registers it as the dialog's primary-button check. A combo
 * box's position doubles as the index into the list it was filled from, so the fill order and the
 * lists must match.
 */
#include "app/editor/LineDlg.h"

#include "app/App.h"
#include "app/editor/RecordForm.h"
#include "core/Core.h"
#include "ui/ContentDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include <cmath>
#include <utility>

using json11::Json;

namespace Tavrin {

namespace {

// Gives an empty array when no core exists yet, so the combo boxes simply stay empty.
Json::array constant_list(const char* key) {
    return g_core ? g_core->constants[key].array_items() : Json::array();
}

// Selects the item that shows the name of the list entry with `id` (the first entry when none has it).
void select_by_id(ui::ComboBox* box, const Json::array& list, const std::string& id) {
    // The `true` argument is what makes find_object fall back to the first entry, so an unknown or
    // empty id still selects something whenever the list has entries.
    const Json entry(find_object(list, true, "id", id));
    box->SelectedItem(ui::qs(entry["name"].string_value()));
}

// The list entry at a combo box's position: null when nothing is selected.
Json entry_at(const Json::array& list, int index) {
    // A combo box's position is used directly as the index into the list it was filled from.
    return index < 0 ? Json() : Json(list)[static_cast<std::size_t>(index)];
}

// An empty box counts as 0.
double number_of(const ui::NumberBox* box) {
    // A cleared NumberBox reports NaN, which would otherwise be stored in the line.
    return std::isnan(box->Value()) ? 0.0 : box->Value();
}

}  // namespace

// InitializeComponent must run before the fills below, because it is what assigns the control
// fields they use.
LineDlg::LineDlg(store::RecordChoices choices) : choices_(std::move(choices)) {
    InitializeComponent();
    const Json::array item_types = constant_list("item_types");
    // A line typed in by hand is a product or a service; stock tracking comes only with an item.
    for (std::size_t i = 0; i + 1 < item_types.size(); ++i) itemTypesCombBox->Append(ui::qs(item_types[i]["name"].string_value()));
    // These lists are appended in their own order, so position i maps back to list[i] in ReadLine.
    for (const Json& entry : constant_list("price_types")) priceTypesCombBox->Append(ui::qs(entry["name"].string_value()));
    for (const Json& entry : constant_list("discount_types")) discountTypesCombBox->Append(ui::qs(entry["name"].string_value()));
    for (const Json& entry : choices_.list("units")) unitsCombBox->Append(ui::qs(entry["name"].string_value()));
    for (const Json& entry : choices_.list("taxes")) taxesCombBox->Append(ui::qs(entry["name"].string_value()));
}

// The content_loaded_ guard makes a second call a no-op instead of building a second set of
// controls.
void LineDlg::InitializeComponent() {
    if (content_loaded_) return;
    content_loaded_ = true;
    setMinimumWidth(520);

    // Passing `this` installs the grid on the widget, and each addWidget below reparents its
    // control into it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);

    auto* item_types = new ui::ComboBox;
    item_types->setObjectName("itemTypesCombBox");
    item_types->Header(tr_key("type"));
    auto* name = new ui::TextBox;
    name->setObjectName("nameTextBox");
    name->Header(tr_key("name"));
    auto* description = new ui::TextBox;
    description->setObjectName("descriptionTextBox");
    description->Header(tr_key("description"));
    description->AcceptsReturn(true);
    description->setMinimumHeight(90);
    auto* notes = new ui::Button;
    notes->setObjectName("notesButton");
    notes->Content(tr_key("line_notes") + QString::fromUtf8(" \u25BE"));
    auto* notes_menu = new ui::MenuFlyout(notes);
    notes_menu->setObjectName("notesMenuFlyout");
    notes->Flyout(notes_menu);
    auto* quantity = new ui::NumberBox;
    quantity->setObjectName("quantityNumberBox");
    quantity->Header(tr_key("quantity"));
    auto* units = new ui::ComboBox;
    units->setObjectName("unitsCombBox");
    units->Header(tr_key("unit"));
    auto* price = new ui::NumberBox;
    price->setObjectName("priceNumberBox");
    price->Header(tr_key("selling_price"));
    auto* price_types = new ui::ComboBox;
    price_types->setObjectName("priceTypesCombBox");
    // The header is a non-breaking space, so this combo still gets a caption row like the price
    // box beside it.
    price_types->Header(QString::fromUtf8("\u00A0"));
    auto* taxes = new ui::ComboBox;
    taxes->setObjectName("taxesCombBox");
    taxes->Header(tr_key("tax"));
    auto* discount = new ui::NumberBox;
    discount->setObjectName("discountNumberBox");
    discount->Header(tr_key("discount"));
    auto* discount_types = new ui::ComboBox;
    discount_types->setObjectName("discountTypesCombBox");
    discount_types->Header(QString::fromUtf8("\u00A0"));
    auto* completed = new ui::CheckBox;
    completed->setObjectName("taskCompletedCheckBox");
    completed->Content(tr_key("task_completed"));

    grid->addWidget(item_types, 0, 0);
    grid->addWidget(name, 1, 0, 1, 2);
    grid->addWidget(description, 2, 0, 1, 2);
    grid->addWidget(notes, 3, 1, Qt::AlignRight);
    grid->addWidget(quantity, 4, 0);
    grid->addWidget(units, 4, 1);
    grid->addWidget(price, 5, 0);
    grid->addWidget(price_types, 5, 1);
    grid->addWidget(taxes, 6, 0);
    grid->addWidget(discount, 7, 0);
    grid->addWidget(discount_types, 7, 1);
    grid->addWidget(completed, 8, 0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // The connection table, in id order; the tab order follows the form from top to bottom.
    Connect(2, completed);
    Connect(3, discount);
    Connect(4, discount_types);
    Connect(5, price);
    Connect(6, price_types);
    Connect(7, taxes);
    Connect(8, quantity);
    Connect(9, units);
    Connect(10, description);
    Connect(11, notes);
    Connect(12, notes_menu);
    Connect(13, name);
    Connect(14, item_types);
    QWidget::setTabOrder(item_types, name);
    // The description's tab stop is its inner Editor() widget.
    QWidget::setTabOrder(name, description->Editor());
    QWidget::setTabOrder(description->Editor(), notes);
    QWidget::setTabOrder(notes, quantity);
    QWidget::setTabOrder(quantity, units);
    QWidget::setTabOrder(units, price);
    QWidget::setTabOrder(price, price_types);
    QWidget::setTabOrder(price_types, taxes);
    QWidget::setTabOrder(taxes, discount);
    QWidget::setTabOrder(discount, discount_types);
    QWidget::setTabOrder(discount_types, completed);
}

void LineDlg::Connect(int connection_id, QObject* target) {
    switch (connection_id) {
    case 2: taskCompletedCheckBox = static_cast<ui::CheckBox*>(target); break;
    case 3: discountNumberBox = static_cast<ui::NumberBox*>(target); break;
    case 4: discountTypesCombBox = static_cast<ui::ComboBox*>(target); break;
    case 5: priceNumberBox = static_cast<ui::NumberBox*>(target); break;
    case 6: priceTypesCombBox = static_cast<ui::ComboBox*>(target); break;
    case 7: taxesCombBox = static_cast<ui::ComboBox*>(target); break;
    case 8: quantityNumberBox = static_cast<ui::NumberBox*>(target); break;
    case 9: unitsCombBox = static_cast<ui::ComboBox*>(target); break;
    case 10: descriptionTextBox = static_cast<ui::TextBox*>(target); break;
    case 11:
        notesButton = static_cast<ui::Button*>(target);
        // The notes menu is filled on each click of this button, not up front; see OnNotesClick.
        notesButton->Click.Add(this, [this](QObject* sender) { OnNotesClick(sender); });
        break;
    case 12: notesMenuFlyout = static_cast<ui::MenuFlyout*>(target); break;
    case 13: nameTextBox = static_cast<ui::TextBox*>(target); break;
    case 14: itemTypesCombBox = static_cast<ui::ComboBox*>(target); break;
    default: break;
    }
}

// Each call appends another item type when the line comes from a record, so it is meant to run
// once per dialog.
void LineDlg::FillFromItem(Json::object document_in, Json::object line_in) {
    document = std::move(document_in);
    line = std::move(line_in);
    const Json doc(document);
    const Json item(line);
    const std::string type = doc["type"].string_value();
    // Only these two document types count as purchases. A purchase shows the purchase price
    // caption, hides the discount and locks the price type.
    const bool purchase = type == "PURCHASE_RECEIVE" || type == "PURCHASE_ORDER";
    const Json::array item_types = constant_list("item_types");

    const bool from_item = !item["recordName"].is_null();
    // The constructor left out the last item type; with exactly three types that is index 2, and
    // appending it here keeps positions aligned with item_types. For example, with 3 types the
    // combo holds entries 0 and 1, and a line from a record adds entry 2.
    if (from_item && item_types.size() >= 3) itemTypesCombBox->Append(ui::qs(item_types[2]["name"].string_value()));
    select_by_id(itemTypesCombBox, item_types, item["type"].string_value());
    // A line from a record keeps its type, so the combo is locked.
    itemTypesCombBox->IsEnabled(!from_item);

    nameTextBox->Text(ui::qs(item["name"].string_value()));
    descriptionTextBox->Text(ui::qs(item["description"].string_value()));
    select_by_id(unitsCombBox, choices_.list("units"), item["unit_id"].string_value());
    select_by_id(taxesCombBox, choices_.list("taxes"), item["tax_id"].string_value());

    priceNumberBox->Header(tr_key(purchase ? "purchase_price" : "selling_price"));
    priceNumberBox->Value(item["price"].number_value());
    quantityNumberBox->Value(item["quantity"].number_value());
    // An empty id makes select_by_id fall back to the first price type for purchases.
    select_by_id(priceTypesCombBox, constant_list("price_types"), purchase ? std::string() : item["price_type"].string_value());
    priceTypesCombBox->IsEnabled(!purchase);
    discountNumberBox->Value(item["discount"].number_value());
    ui::SetVisibility(discountNumberBox, purchase ? ui::Visibility::Collapsed : ui::Visibility::Visible);
    select_by_id(discountTypesCombBox, constant_list("discount_types"), item["discount_type"].string_value());
    ui::SetVisibility(discountTypesCombBox, purchase ? ui::Visibility::Collapsed : ui::Visibility::Visible);

    ui::SetVisibility(taskCompletedCheckBox, type == "TASK" ? ui::Visibility::Visible : ui::Visibility::Collapsed);
    // Only a number equal to 1 ticks the box; a missing member or a string leaves it clear.
    taskCompletedCheckBox->IsChecked(item["task_completed"].is_number() && item["task_completed"].int_value() == 1);
    // Typing starts in the name.
    nameTextBox->setFocus();
}

Json::object LineDlg::ReadLine() {
    // Starting from the stored line keeps every member the form does not show, such as recordName.
    Json::object result = line;
    // When nothing is selected, entry_at gives null and this stores an empty string.
    result["type"] = entry_at(constant_list("item_types"), itemTypesCombBox->SelectedIndex())["id"].string_value();
    result["name"] = normalize_whitespace(ui::utf8(nameTextBox->Text()));
    result["description"] = normalize_whitespace(ui::utf8(descriptionTextBox->Text()));
    result["quantity"] = number_of(quantityNumberBox);
    // The id Json is stored as it is, so with no selection unit_id becomes null rather than an
    // empty string.
    result["unit_id"] = entry_at(choices_.list("units"), unitsCombBox->SelectedIndex())["id"];
    result["tax_id"] = entry_at(choices_.list("taxes"), taxesCombBox->SelectedIndex())["id"];
    result["price"] = number_of(priceNumberBox);
    result["price_type"] = entry_at(constant_list("price_types"), priceTypesCombBox->SelectedIndex())["id"].string_value();
    result["discount"] = number_of(discountNumberBox);
    result["discount_type"] =
        entry_at(constant_list("discount_types"), discountTypesCombBox->SelectedIndex())["id"].string_value();
    // Stored as 1 or 0, matching the numeric test in FillFromItem.
    result["task_completed"] = taskCompletedCheckBox->IsChecked() ? 1 : 0;
    return result;
}

QString LineDlg::Problem() {
    // A document without a numeric exchange_rate is checked at rate 1.0.
    const Json rate = Json(document)["exchange_rate"];
    return record_form::limit_message(
        Core::line_limit(Json(ReadLine()), choices_.list("taxes"), rate.is_number() ? rate.number_value() : 1.0));
}

void LineDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a ContentDialog host gets the check; shown elsewhere, the form adds none. The check is
    // registered again on each show.
    if (auto* dialog = qobject_cast<ui::ContentDialog*>(window())) {
        // The QPointer lets the check return an empty message, which passes, once this form is
        // gone.
        QPointer<LineDlg> self(this);
        dialog->PrimaryCheck([self] { return self ? self->Problem() : QString(); });
    }
}

void LineDlg::OnNotesClick(QObject* sender) {
    // A click on a menu entry arrives with that entry as sender; a click on the notes button does
    // not match here and rebuilds the menu instead.
    if (auto* entry = qobject_cast<ui::MenuFlyoutItem*>(sender)) {
        // The note is matched by its shown name; with no match it falls back to the first note.
        const Json note(find_object(choices_.list("line_notes"), true, "name", ui::utf8(entry->Text())));
        // The note replaces the whole description; it is not appended.
        descriptionTextBox->Text(ui::qs(note["note"].string_value()));
        return;
    }
    // Clearing first keeps the entries from piling up on repeated clicks.
    notesMenuFlyout->clear();
    std::string type = Json(document)["type"].string_value();
    // An archived invoice is shown and printed as an invoice, and has the invoices' notes.
    if (type == "ARCHIVE_INVOICE") type = "INVOICE";
    for (const Json& note : choices_.list("line_notes")) {
        // Only notes whose type equals the document's type (after the archive mapping) are
        // offered.
        if (note["type"].string_value() != type) continue;
        auto* entry = new ui::MenuFlyoutItem(notesMenuFlyout);
        entry->Text(ui::qs(note["name"].string_value()));
        // Each entry routes its click back into this method, which then takes the first branch.
        entry->Click.Add(this, [this](QObject* s) { OnNotesClick(s); });
        notesMenuFlyout->Append(entry);
    }
}

}  // namespace Tavrin
