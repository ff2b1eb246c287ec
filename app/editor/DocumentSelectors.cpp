// The type, language, currency, payment and note selectors and the exchange rate.
#include "app/editor/DocumentPage.h"

#include "core/Core.h"
#include "core/store/bounded_reads.h"

using json11::Json;

namespace Tavrin {

void DocumentPage::OnSelectorChanged(QObject* sender) {
    if (!g_core) return;
    if (sender == docTypesCombBox) {
        // The type's number and notes are read within the window's bound; a store that does not
        // answer leaves the page as it was drawn, and the change is made again once it does.
        const store::BoundedHold hold(*g_core, retrying_ ? kRetryBound : store::kWindowBound);
        type_change_stale_ = !hold.held();
        if (type_change_stale_) {
            preview_stale_ = true;
            TellStoreHeld(hold.failure(), hold.own_work());
            return;
        }
        const int index = docTypesCombBox->SelectedIndex();
        const Json entry = index < 0 ? Json() : g_core->constants["doc_types"][static_cast<std::size_t>(index)];
        const std::string type = entry["id"].string_value();
        const bool task = type == "TASK";
        ui::SetVisibility(taskRepeatButton, task ? ui::Visibility::Visible : ui::Visibility::Collapsed);
        ui::SetVisibility(deliveryDatePicker, task ? ui::Visibility::Collapsed : ui::Visibility::Visible);
        const store::StoreRead<std::string> number = g_core->read_next_number_formatted(type);
        if (!number.found()) {
            TellStoreHeld(number.failure(), false);
            return;
        }
        numberTextBox->Text(ui::qs(*number.found()));
        FillDocumentNotes();
        RefreshDocument();
        return;
    } else if (sender == currenciesCombBox) {
        // The last refresh wrote the currency shown until now.
        OnCurrencyChanged(Json(document)["currency_code"].string_value());
    }
    if (sender == headerNotesCombBox || sender == footerNotesCombBox) {
        auto* box = static_cast<ui::ComboBox*>(sender);
        // A type without notes has nothing to choose: the document's note stays.
        if (box->SelectedIndex() >= 0)
            document[sender == headerNotesCombBox ? "header_note" : "footer_note"] = ui::utf8(box->SelectedTag().toString());
    }
    RefreshDocument();
}

void DocumentPage::FillDocumentNotes() {
    if (!g_core) return;
    // Unread, the boxes keep the notes they show, and the page says why.
    const store::StoreRead<Json> header_notes = g_core->setting("header_notes");
    const store::StoreRead<Json> footer_notes = g_core->setting("footer_notes");
    if (!header_notes.found() || !footer_notes.found()) {
        TellStoreHeld(!header_notes.found() ? header_notes.failure() : footer_notes.failure(), false);
        return;
    }
    ShowDocumentNotes(*header_notes.found(), *footer_notes.found());
}

void DocumentPage::ShowDocumentNotes(const Json& header_notes, const Json& footer_notes) {
    if (!g_core) return;
    const int index = docTypesCombBox->SelectedIndex();
    const std::string type =
        index < 0 ? std::string() : g_core->constants["doc_types"][static_cast<std::size_t>(index)]["id"].string_value();
    for (auto [notes, box] : {std::pair{&header_notes, headerNotesCombBox}, std::pair{&footer_notes, footerNotesCombBox}}) {
        box->Clear();
        for (const Json& note : notes->array_items())
            if (note["type"].string_value() == type)
                box->Append(ui::qs(note["name"].string_value()), ui::qs(note["note"].string_value()));
    }
    // An empty list keeps no selection.
    headerNotesCombBox->SelectedIndex(0);
    footerNotesCombBox->SelectedIndex(0);
}

void DocumentPage::OnExchangeRateChanged(ui::NumberBox* sender, ui::NumberBoxValueChangedEventArgs) {
    if (!loaded) return;
    if (!writing_rate_) {
        // Typed by the user, for the delivery date shown.
        rate_typed_ = true;
        rate_date_ = DeliveryDateText();
    }
    document["exchange_rate"] = sender->Value();
    RefreshDocument();
}

}  // namespace Tavrin
