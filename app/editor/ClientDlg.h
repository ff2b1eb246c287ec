// The client dialog: edits one client inside a content dialog of its host, whose save button stores
// it (SaveOnPrimary) and then takes SavedRecordName.
#pragma once

#include "core/store/record_reads.h"
#include "json11/json11.hpp"
#include "ui/Action.h"
#include "ui/Controls.h"
#include "ui/Inputs.h"

#include <QString>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

namespace Tavrin {

class ClientDlg : public QWidget {
    Q_OBJECT
public:
    // The client read with its choices (read_choices): one without a stored record starts a new client.
    explicit ClientDlg(store::RecordChoices choices);

    // Builds the form once, connecting each control through Connect.
    void InitializeComponent();
    // Stores control `connection_id` (2 to 19) in its field and hooks its events.
    void Connect(int connection_id, QObject* target);

    // Shows the address slots the selected country's address format has, captioned and filled from `client`.
    void LayoutAddressFields();
    void OnCountryChanged(QObject* sender);
    // The form as the client record to store.
    json11::Json::object FormRecord() const;
    // The save of the content dialog showing the form, run when its save button is pressed: why the
    // dialog stays open (the save running on a pool thread, a write the store refused), empty when it
    // may close. The finished save presses the button again for its answer.
    QString SaveOnPrimary();
    // The record name that save stored; empty until it stored one.
    const std::string& SavedRecordName() const { return saved_; }
    // Asks the tax authority for the taxpayer of the typed tax number, off the window's thread, and
    // fills the form from it when it answers.
    ui::Action OnTaxpayerLookupClick(QObject* sender);
    void ApplyTaxpayerResult(json11::Json reply);
    // Look-ups answered so far (each finished look-up counts one, a refused one too).
    int taxpayer_answers = 0;

    // --- controls, by connection id --------------------------------------------------------------
    ui::ComboBox* currenciesCombBox = nullptr;       // 2
    ui::ComboBox* paymentsCombBox = nullptr;         // 3
    ui::ComboBox* termsCombBox = nullptr;            // 4
    ui::Panel* addressPanel = nullptr;               // 5: the countries and the four address slots
    ui::ComboBox* countriesCombBox = nullptr;        // 6
    ui::TextBox* address1TextBox = nullptr;          // 7
    ui::TextBox* address2TextBox = nullptr;          // 8
    ui::TextBox* address3TextBox = nullptr;          // 9
    ui::TextBox* address4TextBox = nullptr;          // 10
    ui::InfoBar* taxpayerInfoBar = nullptr;          // 11
    ui::ComboBox* statusesCombBox = nullptr;         // 12
    ui::TextBox* nameTextBox = nullptr;              // 13
    ui::TextBox* noteTextBox = nullptr;              // 14
    ui::TextBox* emailTextBox = nullptr;             // 15
    ui::TextBox* phoneTextBox = nullptr;             // 16
    ui::TextBox* identifierNumberTextBox = nullptr;  // 17
    ui::Button* taxpayerButton = nullptr;            // 18
    ui::TextBox* otherTextBox = nullptr;             // 19

    // The client as stored, or the starting values of a new one; the address slots are filled from it.
    json11::Json::object client;

protected:
    // The name takes the keyboard when the dialog opens.
    void showEvent(QShowEvent* event) override;

private:
    std::array<ui::TextBox*, 4> address_slots() const;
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

// The address keys (street, postcode, city, state) of a country's address format, in its order. A
// country without a format gives all four, so that nothing typed is lost.
std::vector<std::string> address_keys(const std::string& country_code);

}  // namespace Tavrin
