// The item dialog: edits one item, and one optional stock change of it, inside a content dialog of
// its host, whose save button stores it (SaveOnPrimary) and then takes SavedRecordName.
#pragma once

#include "core/store/record_reads.h"
#include "json11/json11.hpp"
#include "ui/Controls.h"
#include "ui/Inputs.h"

#include <QString>
#include <QWidget>

#include <string>

namespace Tavrin {

class ItemDlg : public QWidget {
    Q_OBJECT
public:
    // The item read with its choices (read_choices): one without a stored record starts a new item.
    explicit ItemDlg(store::RecordChoices choices);

    // Builds the form once, connecting each control through Connect.
    void InitializeComponent();
    // Stores control `connection_id` (2 to 16) in its field.
    void Connect(int connection_id, QObject* target);

    // The form as the item record to store, and the stock movement typed in (null when none).
    json11::Json::object FormRecord() const;
    json11::Json FormStockLine(const json11::Json::object& record) const;
    json11::Json FormStockDocument() const;
    // The save of the content dialog showing the form, run when its save button is pressed: why the
    // dialog stays open (a value it refuses, the save running on a pool thread, a write the store
    // refused), empty when it may close. The finished save presses the button again for its answer.
    QString SaveOnPrimary();
    // The record name that save stored; empty until it stored one.
    const std::string& SavedRecordName() const { return saved_; }
    // Why the item cannot be saved: a price the invoice cannot carry, or a stock change that is not a
    // whole number of units. Empty when it can; the dialog it is shown in refuses it with this text.
    QString Problem() const;

    // --- controls, by connection id --------------------------------------------------------------
    ui::ComboBox* reasonsCombBox = nullptr;          // 2
    ui::NumberBox* quantityNumberBox = nullptr;      // 3
    ui::TextBox* stockNoteTextBox = nullptr;         // 4
    ui::NumberBox* purchasePriceNumberBox = nullptr; // 5
    ui::NumberBox* clearingPriceNumberBox = nullptr; // 6
    ui::TextBox* skuTextBox = nullptr;               // 7
    ui::TextBox* upcTextBox = nullptr;               // 8
    ui::ComboBox* itemTypesCombBox = nullptr;        // 9
    ui::TextBox* nameTextBox = nullptr;              // 10
    ui::TextBox* descriptionTextBox = nullptr;       // 11
    ui::TextBox* noteTextBox = nullptr;              // 12
    ui::NumberBox* sellingPriceNumberBox = nullptr;  // 13
    ui::ComboBox* priceTypesCombBox = nullptr;       // 14
    ui::ComboBox* unitsCombBox = nullptr;            // 15
    ui::ComboBox* taxesCombBox = nullptr;            // 16

    // The item as stored, or the starting values of a new one.
    json11::Json item;

protected:
    // The name takes the keyboard when the dialog opens.
    void showEvent(QShowEvent* event) override;

private:
    void SaveDone(std::string saved, StoreFailure failure);
    store::RecordChoices choices_;
    bool saving_ = false;
    // A finished save whose answer the next press gives: the refusal, or none once stored.
    bool answered_ = false;
    QString refusal_;
    bool content_loaded_ = false;
    bool focused_ = false;
    std::string saved_;
};

}  // namespace Tavrin
