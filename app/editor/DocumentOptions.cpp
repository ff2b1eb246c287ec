// The option buttons beside the preview: the header and footer note editors and the layout template.
#include "app/editor/DocumentPage.h"

#include "app/App.h"
#include "core/store/bounded_reads.h"
#include "core/Core.h"
#include "ui/ContentDialog.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>

using json11::Json;

namespace Tavrin {

ui::Action DocumentPage::OnOptionClick(QObject* sender) {
    if (!g_core) co_return;
    QPointer<DocumentPage> self(this);

    if (sender == taskRepeatButton) {
        EditTaskRepeat();
        co_return;
    }
    if (sender == exchangeRateButton) {
        FetchExchangeRate();
        co_return;
    }
    if (sender == logoButton) {
        ChooseLogo();
        co_return;
    }
    if (sender == colorsButton) {
        ToggleColorsPanel();
        co_return;
    }
    if (sender == fontColorButton || sender == backgroundColorButton) {
        ChooseColorTarget(sender);
        co_return;
    }
    if (sender == headerNoteButton || sender == footerNoteButton) {
        const char* key = sender == headerNoteButton ? "header_note" : "footer_note";
        QPointer<ui::ContentDialog> dialog = new ui::ContentDialog(window());
        dialog->XamlRoot(window());
        dialog->PrimaryButtonText(tr_key("save"));
        dialog->CloseButtonText(tr_key("cancel"));
        dialog->DefaultButton(ui::ContentDialogButton::Primary);
        dialog->Title(tr_key(key));
        QPointer<ui::TextBox> box = new ui::TextBox;
        box->AcceptsReturn(true);
        box->setMinimumSize(420, 160);
        box->Text(ui::qs(Json(document)[key].string_value()));
        dialog->Content(box.data());
        const ui::ContentDialogResult result = co_await dialog->ShowAsyncOrNone();
        if (!self || !dialog || !box) co_return;
        if (result == ui::ContentDialogResult::Primary) {
            document[key] = normalize_whitespace(ui::utf8(box->Text()));
            RefreshDocument();
        }
        dialog->deleteLater();
        co_return;
    }
    if (sender == templatePreviousButton || sender == templateNextButton)
        StepTemplate(sender == templatePreviousButton ? -1 : 1);
}

void DocumentPage::StepTemplate(int step) {
    if (!g_core) return;
    // The type the document is shown and printed as: an archived invoice edited in place is shown as
    // an invoice, with the invoices' template.
    const int index = docTypesCombBox->SelectedIndex();
    const std::string type =
        index < 0 ? std::string() : g_core->constants["doc_types"][static_cast<std::size_t>(index)]["id"].string_value();
    if (type.empty() || type == "TASK") return;  // tasks have one look
    // While a write is under way, the step is made over the templates it was given, not over the older
    // ones the store still holds.
    std::optional<Json> stored = templates_.Given();
    if (!stored) stored = StoredTemplates();
    if (!stored) {
        // Not a template taken for none: the steps wait, and the bar says why.
        template_steps_waiting_ += step;
        return;
    }
    const std::string current = (*stored)[type].string_value();
    int number = 0;
    std::from_chars(current.data(), current.data() + current.size(), number);
    // Five templates, the arrows going round them; from none, forward is the first and back the last.
    const int direction = step < 0 ? -1 : 1;
    for (int moved = 0; moved != step; moved += direction) {
        number += direction;
        if (number <= 0)
            number = 5;
        else if (number >= 6)
            number = 1;
    }
    char code[8];
    std::snprintf(code, sizeof code, "%03d", number);
    Json::object templates = stored->object_items();
    templates[type] = std::string(code);
    QPointer<DocumentPage> self(this);
    templates_.Store(this, Json(std::move(templates)), [self] { self->RefreshDocument(); });
}

std::optional<Json> DocumentPage::StoredTemplates() {
    Json stored;
    StoreFailure failure = StoreFailure::none;
    bool own_work = false;
    {
        const store::BoundedHold hold(*g_core, retrying_ ? kRetryBound : store::kWindowBound);
        failure = hold.held() ? store::read_setting(*g_core, "templates", stored) : hold.failure();
        own_work = hold.own_work();
    }
    if (failure == StoreFailure::none) return stored;
    preview_stale_ = true;
    TellStoreHeld(failure, own_work);
    return std::nullopt;
}

}  // namespace Tavrin
