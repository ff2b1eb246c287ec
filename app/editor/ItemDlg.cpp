/*
 * Shows one item and one optional stock change of it in a grid form, and stores both when the host
 * content dialog's save button is pressed. The constructor builds the form through
 * InitializeComponent, which hands each control to Connect, and only then fills the controls from
 * the given record or from the first entry of each choice list. On show, the form makes
 * SaveOnPrimary the dialog's primary check. SaveOnPrimary checks the values with Problem, builds
 * the record, stock line and stock document, and stores them on a pool thread through store_item.
 * SaveDone keeps the outcome and presses the button again, so the next SaveOnPrimary call gives
 * the refusal, or an empty text that lets the dialog close.
 */
#include "app/editor/ItemDlg.h"

#include "app/App.h"
#include "app/editor/RecordForm.h"
#include "core/Core.h"
#include "core/store/store_internal.h"
#include "ui/ContentDialog.h"
#include "ui/Threading.h"

#include <QGridLayout>
#include <QLabel>

#include <cmath>
#include <utility>

using json11::Json;

namespace Tavrin {

using namespace record_form;

namespace {

// Without a core there are no constants, so the lists and combo boxes filled from them stay empty.
Json::array constant_list(const char* key) {
    return g_core ? g_core->constants[key].array_items() : Json::array();
}

// An empty box counts as 0.
double number_of(const ui::NumberBox* box) {
    // A cleared box may hold NaN rather than 0, so both an empty text and a NaN value read as 0.
    return box->Text().isEmpty() || std::isnan(box->Value()) ? 0.0 : box->Value();
}

}  // namespace

// InitializeComponent must run first, because every control field stays null until Connect sets
// it.
ItemDlg::ItemDlg(store::RecordChoices choices) : choices_(std::move(choices)) {
    InitializeComponent();
    if (!g_core) return;
    if (!choices_.record.empty()) {
        item = Json(choices_.record);
    } else {
        // A new item starts with the first tax, unit, item type and price type, so each of those
        // combo boxes opens on an entry.
        item = Json(Json::object{{"tax_id", Json(choices_.list("taxes"))[0]["id"].string_value()},
                                 {"unit_id", Json(choices_.list("units"))[0]["id"].string_value()},
                                 {"type", g_core->constants["item_types"][0]["id"].string_value()},
                                 {"price_type", g_core->constants["price_types"][0]["id"].string_value()}});
    }
    fill(itemTypesCombBox, constant_list("item_types"), item["type"].string_value());
    fill(priceTypesCombBox, constant_list("price_types"), item["price_type"].string_value());
    // The reasons box holds names only. Index 0, which is selected here, is the one FormStockLine
    // counts as adding stock.
    for (const Json& entry : constant_list("inventory_item_reasons")) reasonsCombBox->Append(ui::qs(entry["name"].string_value()));
    reasonsCombBox->SelectedIndex(0);
    fill(taxesCombBox, choices_.list("taxes"), item["tax_id"].string_value());
    fill(unitsCombBox, choices_.list("units"), item["unit_id"].string_value());

    nameTextBox->Text(ui::qs(item["name"].string_value()));
    descriptionTextBox->Text(ui::qs(item["description"].string_value()));
    noteTextBox->Text(ui::qs(item["note"].string_value()));
    skuTextBox->Text(ui::qs(item["sku"].string_value()));
    upcTextBox->Text(ui::qs(item["upc"].string_value()));
    sellingPriceNumberBox->Value(item["selling_price"].number_value());
    clearingPriceNumberBox->Value(item["clearing_price"].number_value());
    purchasePriceNumberBox->Value(item["purchase_price"].number_value());
    purchasePriceNumberBox->Header(ui::qs(choices_.purchase_price_header));
    quantityNumberBox->Header(ui::qs(choices_.quantity_header));
    quantityNumberBox->PlaceholderText(own_caption("egész egységek", "whole units"));
}

// The item on the left, its prices on the right, the stock change underneath.
void ItemDlg::InitializeComponent() {
    // Guards against a second call building another grid on the same widget.
    if (content_loaded_) return;
    content_loaded_ = true;
    setMinimumWidth(620);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);

    auto* reasons = captioned<ui::ComboBox>("reasonsCombBox", tr_key("reason"));
    auto* quantity = captioned<ui::NumberBox>("quantityNumberBox", QString());
    auto* stock_note = captioned<ui::TextBox>("stockNoteTextBox", tr_key("note"));
    auto* purchase = captioned<ui::NumberBox>("purchasePriceNumberBox", tr_key("purchase_price"));
    auto* clearing = captioned<ui::NumberBox>("clearingPriceNumberBox", tr_key("clearing_price"));
    auto* sku = captioned<ui::TextBox>("skuTextBox", tr_key("sku"));
    auto* upc = captioned<ui::TextBox>("upcTextBox", tr_key("upc"));
    auto* types = captioned<ui::ComboBox>("itemTypesCombBox", tr_key("type"));
    auto* name = captioned<ui::TextBox>("nameTextBox", tr_key("name"));
    auto* description = captioned<ui::TextBox>("descriptionTextBox", tr_key("description"));
    description->AcceptsReturn(true);
    description->setMinimumHeight(70);
    auto* note = captioned<ui::TextBox>("noteTextBox", tr_key("note"));
    auto* selling = captioned<ui::NumberBox>("sellingPriceNumberBox", tr_key("selling_price"));
    auto* price_types = captioned<ui::ComboBox>("priceTypesCombBox", own_caption("Ártípus", "Price Type"));
    auto* units = captioned<ui::ComboBox>("unitsCombBox", tr_key("unit"));
    auto* taxes = captioned<ui::ComboBox>("taxesCombBox", tr_key("tax"));
    auto* stock = new QLabel(own_caption("Készletmozgás", "Stock Change"));
    stock->setStyleSheet("font-weight: bold");

    // Description spans rows 1 and 2 across columns 0 and 1, with the selling price and price type
    // stacked beside it in column 2.
    grid->addWidget(types, 0, 0);
    grid->addWidget(name, 0, 1, 1, 2);
    grid->addWidget(description, 1, 0, 2, 2);
    grid->addWidget(selling, 1, 2, Qt::AlignTop);
    grid->addWidget(price_types, 2, 2, Qt::AlignTop);
    grid->addWidget(units, 3, 0);
    grid->addWidget(taxes, 3, 1);
    grid->addWidget(clearing, 3, 2);
    grid->addWidget(sku, 4, 0);
    grid->addWidget(upc, 4, 1);
    grid->addWidget(note, 4, 2);
    grid->addWidget(stock, 5, 0, 1, 3);
    grid->addWidget(reasons, 6, 0);
    grid->addWidget(quantity, 6, 1);
    grid->addWidget(purchase, 6, 2);
    grid->addWidget(stock_note, 7, 0, 1, 3);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    // These ids must match the cases in Connect, which casts each target to the type of its field.
    Connect(2, reasons);
    Connect(3, quantity);
    Connect(4, stock_note);
    Connect(5, purchase);
    Connect(6, clearing);
    Connect(7, sku);
    Connect(8, upc);
    Connect(9, types);
    Connect(10, name);
    Connect(11, description);
    Connect(12, note);
    Connect(13, selling);
    Connect(14, price_types);
    Connect(15, units);
    Connect(16, taxes);
}

// Each of the three prices is tried as a one-unit invoice line with the chosen tax and price type.
// The quantity is held at 1 and only the price was typed, so a Quantity verdict is reported as a
// Price one.
QString ItemDlg::Problem() const {
    const Json::array taxes = choices_.list("taxes");
    for (const ui::NumberBox* box : {sellingPriceNumberBox, purchasePriceNumberBox, clearingPriceNumberBox}) {
        const Json line = Json::object{{"price", number_of(box)},
                                       {"quantity", 1},
                                       {"tax_id", id_at(taxes, taxesCombBox->SelectedIndex())},
                                       {"price_type", id_at(constant_list("price_types"), priceTypesCombBox->SelectedIndex())}};
        if (const Core::LineLimit limit = Core::line_limit(line, taxes, 1.0); limit != Core::LineLimit::Fits)
            return limit_message(limit == Core::LineLimit::Quantity ? Core::LineLimit::Price : limit);
    }
    // Stock is kept in whole units, as the invoice data counts them.
    const double quantity = number_of(quantityNumberBox);
    // The negated test also refuses an infinite value. For example, 2.5 fails the whole-unit test
    // below, because trunc gives 2, while -3 passes both tests.
    if (!(std::fabs(quantity) < 1e12))
        return limit_message(Core::LineLimit::Quantity);
    if (quantity != std::trunc(quantity))
        return own_caption("A készlet egész egységekben változik: kérjük, egész számot írjon be.",
                           "Stock changes in whole units: please type a whole number.");
    return QString();
}

// The check holds a QPointer, so once the form is destroyed it returns an empty text and no longer
// blocks the dialog.
void ItemDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (auto* dialog = qobject_cast<ui::ContentDialog*>(window())) {
        QPointer<ItemDlg> form(this);
        dialog->PrimaryCheck([form] { return form ? form->SaveOnPrimary() : QString(); });
    }
    // Focus goes to the name only on the first show, not each time the dialog is shown again.
    if (focused_) return;
    focused_ = true;
    nameTextBox->Editor()->setFocus();
}

// Nothing reacts while the user edits: the save reads the controls.
void ItemDlg::Connect(int connection_id, QObject* target) {
    // The cast is unchecked, so each id must arrive with a control of its field's type. Unknown
    // ids are ignored.
    switch (connection_id) {
    case 2: reasonsCombBox = static_cast<ui::ComboBox*>(target); break;
    case 3: quantityNumberBox = static_cast<ui::NumberBox*>(target); break;
    case 4: stockNoteTextBox = static_cast<ui::TextBox*>(target); break;
    case 5: purchasePriceNumberBox = static_cast<ui::NumberBox*>(target); break;
    case 6: clearingPriceNumberBox = static_cast<ui::NumberBox*>(target); break;
    case 7: skuTextBox = static_cast<ui::TextBox*>(target); break;
    case 8: upcTextBox = static_cast<ui::TextBox*>(target); break;
    case 9: itemTypesCombBox = static_cast<ui::ComboBox*>(target); break;
    case 10: nameTextBox = static_cast<ui::TextBox*>(target); break;
    case 11: descriptionTextBox = static_cast<ui::TextBox*>(target); break;
    case 12: noteTextBox = static_cast<ui::TextBox*>(target); break;
    case 13: sellingPriceNumberBox = static_cast<ui::NumberBox*>(target); break;
    case 14: priceTypesCombBox = static_cast<ui::ComboBox*>(target); break;
    case 15: unitsCombBox = static_cast<ui::ComboBox*>(target); break;
    case 16: taxesCombBox = static_cast<ui::ComboBox*>(target); break;
    default: break;
    }
}

// A stored name is kept only when it is 36 characters long. A new item has none, so it gets a
// fresh one from new_record_name.
Json::object ItemDlg::FormRecord() const {
    Json::object record;
    const std::string stored = item["recordName"].string_value();
    record["recordName"] = stored.size() == 36 ? stored : new_record_name();
    record["type"] = id_at(constant_list("item_types"), itemTypesCombBox->SelectedIndex());
    record["tax_id"] = id_at(choices_.list("taxes"), taxesCombBox->SelectedIndex());
    record["unit_id"] = id_at(choices_.list("units"), unitsCombBox->SelectedIndex());
    record["name"] = typed(nameTextBox);
    record["description"] = typed(descriptionTextBox);
    record["sku"] = typed(skuTextBox);
    record["upc"] = typed(upcTextBox);
    record["selling_price"] = number_of(sellingPriceNumberBox);
    record["purchase_price"] = number_of(purchasePriceNumberBox);
    record["clearing_price"] = number_of(clearingPriceNumberBox);
    record["price_type"] = id_at(constant_list("price_types"), priceTypesCombBox->SelectedIndex());
    record["note"] = typed(noteTextBox);
    return record;
}

// The stock change: the reason alone gives its direction, whatever sign was typed.
Json ItemDlg::FormStockLine(const Json::object& record) const {
    // Only the magnitude is kept, and 0 means there is no stock line. For example, 5 or -5 typed
    // with reason 0 gives quantity 5 at the purchase price; any other reason gives -5 and the
    // negated price.
    const double quantity = std::fabs(number_of(quantityNumberBox));
    if (!(quantity > 0)) return Json();
    const double price = Json(record)["purchase_price"].number_value();
    const bool add = reasonsCombBox->SelectedIndex() == 0;
    return Json::object{{"itemRecordName", Json(record)["recordName"]},
                        {"item_name", Json(record)["name"]},
                        {"item_type", "INVENTORY_TRACKING"},
                        {"quantity", add ? quantity : -quantity},
                        {"price", add ? price : -price}};
}

// Stock is posted without a document or client, so those fields are empty. Only the reason's id
// and the note are filled in.
Json ItemDlg::FormStockDocument() const {
    return Json::object{{"documentRecordName", ""},
                        {"clientRecordName", ""},
                        {"number_formatted", ""},
                        {"client_name", ""},
                        {"reason", id_at(constant_list("inventory_item_reasons"), reasonsCombBox->SelectedIndex())},
                        {"header_note", ui::utf8(stockNoteTextBox->Text())}};
}

namespace {

// The item and its stock change are stored together or not at all, so that saving again after a
// refusal posts the change once. Runs on a pool thread.
std::string store_item(const Json::object& record, const Json& stock_line, const Json& stock_document) {
    // Each early return leaves without a commit, so no part of the item or its stock line is
    // stored. The empty name tells the caller that the write failed.
    store::Transaction transaction(*g_core);
    if (!transaction.active() || !g_core->save_record(record, "items")) return std::string();
    if (!stock_line.is_null() && !g_core->post_inventory_checked({stock_line}, stock_document)) return std::string();
    if (!transaction.commit()) return std::string();
    // The program waits for its work items before the store closes, so the pass never outlives it.
    ui::ThreadPool::RunAsync([] {
        // Syncing starts only after the commit, as a separate pool task, so the store call can
        // return the name without waiting for it.
        if (g_core) g_core->sync_start([](Json) {});
    });
    return Json(record)["recordName"].string_value();
}

}  // namespace

// The item is stored on a pool thread, so that a store held by another program never stops the window.
QString ItemDlg::SaveOnPrimary() {
    // Checks run in a fixed order: invalid values keep the dialog open, and a missing name closes
    // it with nothing stored. A running save shows the saving text, and a finished save's answer
    // is used up once. After SaveDone presses the button, this call clears answered_ and returns
    // refusal_, which is empty on success.
    if (const QString problem = Problem(); !problem.isEmpty()) return problem;
    // Without a name there is nothing to store, as before: the dialog closes.
    if (!g_core || typed(nameTextBox).empty()) return QString();
    if (saving_) return saving_text();
    if (std::exchange(answered_, false)) return refusal_;
    // saving_ stays set until SaveDone, so further presses during the write start no second write.
    saving_ = true;
    const Json::object record = FormRecord();
    const Json stock_line = FormStockLine(record);
    const Json stock_document = FormStockDocument();
    write_off_thread(
        this, [record, stock_line, stock_document] { return store_item(record, stock_line, stock_document); },
        [this](std::string saved, StoreFailure failure) { SaveDone(std::move(saved), failure); });
    return saving_text();
}

// An empty saved name means the store refused the write, so the failure text becomes the answer
// that keeps the dialog open. Pressing Primary again runs SaveOnPrimary, which then returns that
// answer.
void ItemDlg::SaveDone(std::string saved, StoreFailure failure) {
    saving_ = false;
    answered_ = true;
    saved_ = std::move(saved);
    refusal_ = saved_.empty() ? ui::qs(write_failure_text(failure)) : QString();
    if (auto* dialog = qobject_cast<ui::ContentDialog*>(window())) dialog->Answer(ui::ContentDialogResult::Primary);
}

}  // namespace Tavrin
