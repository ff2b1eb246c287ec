// Payment methods and payment terms, and the add-or-edit store step they share with the units.
#include "app/settings/SettingsPage.h"

#include "app/settings/SettingsSupport.h"
#include "core/Core.h"

#include <QLabel>

using json11::Json;

namespace Tavrin {

using settings::caption;

// Boxes are added in the order name, payment_name, bank. SaveListEntry reads them back as children
// 0, 1 and 2.
void SettingsPage::BuildPaymentEditor(ui::ContentDialog* dialog, Json::object item) {
    const Json stored(item);
    ui::Panel* stack = settings::new_stack();
    for (const char* key : {"name", "payment_name", "bank"})
        stack->Append(settings::text_box(caption(key), stored[key].string_value()));
    dialog->Title(caption("payment"));
    dialog->Content(stack);
}

void SettingsPage::BuildTermsEditor(ui::ContentDialog* dialog, Json::object item) {
    ui::Panel* stack = settings::new_stack();
    // Only the name is edited. The info text after it is never read back.
    stack->Append(settings::text_box(caption("name"), Json(item)["name"].string_value()));
    auto* info = new ui::TextBlock;
    info->setWordWrap(true);
    info->Text(caption("terms_info"));
    stack->Append(info);
    dialog->Title(caption("terms"));
    dialog->Content(stack);
}

// Shared by the payments, terms and units lists. Child 0 is read as the name for all three, and
// the extra fields depend on which list is being edited.
bool SettingsPage::SaveListEntry(settings::Change& change, ui::ListView* list, bool edit, const std::string& tag,
                                 ui::ContentDialog* dialog) {
    QWidget* stack = dialog->ContentWidget();
    const std::string key = ListKey(list);
    const std::string name = normalize_whitespace(settings::text_of(settings::child_as<ui::TextBox>(stack, 0)));
    if (name.empty()) return true;
    const std::optional<Json> stored_items = change.read(key);
    if (!stored_items) return false;
    Json::array items = stored_items->array_items();

    int index = -1;
    std::string id;
    if (edit) {
        index = CheckedIndex(change, list, tag);
        if (change.refused()) return false;
        if (index < 0) return true;
        id = items[static_cast<std::size_t>(index)]["id"].string_value();
    } else {
        id = new_record_name();
        if (id.empty()) return true;
    }

    // The element is built anew. An edit replaces the stored element whole, keeping only id and
    // name plus whatever fields the branch below sets for this list.
    Json::object entry{{"id", id}, {"name", name}};
    if (list == paymentsList) {
        entry["payment_name"] = normalize_whitespace(settings::text_of(settings::child_as<ui::TextBox>(stack, 1)));
        entry["bank"] = normalize_whitespace(settings::text_of(settings::child_as<ui::TextBox>(stack, 2)));
    } else if (list == unitsList) {
        const Json stored = edit ? items[static_cast<std::size_t>(index)] : Json();
        auto* digits = settings::child_as<ui::ComboBox>(stack, 1);
        const int chosen = digits ? digits->SelectedIndex() : -1;
        // No choice (a stored count outside 0 to 4): the stored count stays.
        entry["digits"] = chosen >= 0 ? Json(chosen) : edit ? stored["digits"] : Json(0);
        // New units get own set to 1, which the delete action requires before a unit can go. An
        // edit keeps the stored flag.
        entry["own"] = edit ? stored["own"].int_value() : 1;
    }

    if (edit)
        items[static_cast<std::size_t>(index)] = entry;
    else
        items.push_back(entry);
    // Rows change only after the write is kept. On refusal the editor stays open with the unsaved
    // text.
    if (!change.write(key, items)) return false;
    if (edit) {
        // The name is the row text and the id is the Tag, the same as FillList builds for these
        // lists.
        list->SetAt(index, ui::qs(name), ui::qs(id));
    } else {
        list->Append(ui::qs(name), ui::qs(id));
        ShowAddedRow(list, false);
    }
    return true;
}

}  // namespace Tavrin
