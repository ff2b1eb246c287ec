// Header, line and footer notes: one editor for the three kinds, each note tied to a document type.
#include "app/settings/SettingsPage.h"

#include "app/settings/SettingsSupport.h"
#include "core/Core.h"

using json11::Json;

namespace Tavrin {

using settings::caption;

// Children are added in the order type box, name, note text. SaveNote reads them back by position
// as 0, 1 and 2, so this order must stay.
void SettingsPage::BuildNotesEditor(ui::ContentDialog* dialog, Json::object note) {
    const Json stored(note);
    ui::Panel* stack = settings::new_stack();

    auto* type = new ui::ComboBox;
    type->Header(caption("type"));
    const Json::array& doc_types = g_core->constants["doc_types"].array_items();
    // Entries are appended in doc_types order, so a selected index i stands for doc_types[i] when
    // SaveNote reads it back.
    for (const Json& doc_type : doc_types) type->Append(ui::qs(doc_type["name"].string_value()));
    // A note without a type belongs to invoices; an unknown type shows the first entry.
    const std::string current = stored["type"].string_value().empty() ? "INVOICE" : stored["type"].string_value();
    type->SelectedIndex(index_of(doc_types, "id", current));
    stack->Append(type);

    stack->Append(settings::text_box(caption("name"), stored["name"].string_value()));

    ui::TextBox* text = settings::text_box(caption("note"), stored["note"].string_value());
    text->AcceptsReturn(true);
    text->setMinimumHeight(140);
    stack->Append(text);

    dialog->Title(caption("note"));
    dialog->Content(stack);
}

bool SettingsPage::SaveNote(settings::Change& change, ui::ListView* list, bool edit, const std::string& tag,
                            ui::ContentDialog* dialog) {
    QWidget* stack = dialog->ContentWidget();
    const std::string key = ListKey(list);
    const std::string name = normalize_whitespace(settings::text_of(settings::child_as<ui::TextBox>(stack, 1)));
    // A blank name stores nothing and returns true, which is not a refusal. Only false makes
    // SaveSection answer with the change's unsaved text.
    if (name.empty()) return true;
    const Json::array& doc_types = g_core->constants["doc_types"].array_items();
    auto* type_box = settings::child_as<ui::ComboBox>(stack, 0);
    const int chosen = type_box ? type_box->SelectedIndex() : -1;
    // No selection, or an index past the array, gives "INVOICE", the same default the editor shows
    // for a note without a type.
    const std::string type =
        chosen >= 0 && static_cast<std::size_t>(chosen) < doc_types.size()
            ? doc_types[static_cast<std::size_t>(chosen)]["id"].string_value()
            : std::string("INVOICE");
    const std::string text = normalize_whitespace(settings::text_of(settings::child_as<ui::TextBox>(stack, 2)));

    const std::optional<Json> stored = change.read(key);
    // A refused read stops here, before anything is written.
    if (!stored) return false;
    Json::array notes = stored->array_items();
    int index = -1;
    std::string id;
    if (edit) {
        // The row selected now, when it still stands for the same note.
        index = CheckedIndex(change, list, tag);
        if (change.refused()) return false;
        // The row no longer matches the store. CheckedIndex has already refilled the list, and
        // nothing is stored.
        if (index < 0) return true;
        // An edit keeps the note's id, so the row keeps its Tag.
        id = notes[static_cast<std::size_t>(index)]["id"].string_value();
    } else {
        id = new_record_name();
        if (id.empty()) return true;
    }

    const Json entry = Json::object{{"id", id}, {"type", type}, {"name", name}, {"note", text}};
    if (edit)
        notes[static_cast<std::size_t>(index)] = entry;
    else
        notes.push_back(entry);
    // The list is changed only after the write is kept. A refused write leaves the rows as they
    // were.
    if (!change.write(key, notes)) return false;

    // This is the same "name - translated type" text that FillList builds for note rows, so a
    // later refill shows the row unchanged.
    const QString row = ui::qs(name + " - " + g_core->translated(type, ""));
    if (edit) {
        list->SetAt(index, row, ui::qs(id));
    } else {
        list->Append(row, ui::qs(id));
        ShowAddedRow(list, false);
    }
    return true;
}

}  // namespace Tavrin
