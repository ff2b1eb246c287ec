// The one click handler of the settings page: which button was pressed, the editor it opens, the
// store step after a save, the list delete action and the commands that open no editor.
#include "app/settings/SettingsPage.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/settings/SettingsSupport.h"
#include "core/Core.h"
#include "ui/Pickers.h"
#include "ui/SettingsControls.h"

#include <QPointer>

#include <algorithm>

using json11::Json;

namespace Tavrin {

using settings::caption;

namespace {

// Deletes the run's dialog when the run ends, however it ends.
class DialogHolder {
public:
    explicit DialogHolder(ui::ContentDialog* dialog) : dialog_(dialog) {}
    ~DialogHolder() {
        if (dialog_) dialog_->deleteLater();
    }
    DialogHolder(const DialogHolder&) = delete;
    DialogHolder& operator=(const DialogHolder&) = delete;
    ui::ContentDialog* get() const { return dialog_.data(); }

private:
    QPointer<ui::ContentDialog> dialog_;
};

// "%s" with nothing to put in its place is left out rather than shown.
std::string translated_with(const std::string& key, const std::string& arg) {
    if (!arg.empty()) return g_core->translated(key, arg);
    std::string text = g_core->translated(key, "");
    for (std::size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at)) text.erase(at, 2);
    return text;
}

}  // namespace

ui::Action SettingsPage::OnSectionClick(QObject* sender) {
    if (!g_core || !sender) co_return;
    QPointer<SettingsPage> self(this);

    // The commands that read nothing of the settings.
    if (sender == dateFormatInfoButton) {
        ShowDateFormatInfo();
        co_return;
    }
    if (sender == helpButton) {
        OpenHelp();
        co_return;
    }
    if (sender == signOutButton) {
        SignOut();
        co_return;
    }

    std::string key;
    ui::ListView* list = nullptr;  // the list whose entry is edited, added or deleted
    bool edit = false;
    std::string tag;  // the edited row's Tag; the language code of the labels editor; the document type
    ui::ContentDialog* editor = nullptr;
    {
        // What the editor shows is read within the window's bound, and the editor built from it, before
        // it is shown: a store that does not answer opens no editor over values taken for empty.
        settings::Change look(*g_core);
        Json::object data;
        const auto stored_object = [&](const std::string& name) {
            const std::optional<Json> stored = look.read(name);
            return stored ? stored->object_items() : Json::object();
        };

        // An edit of the selected row: its Tag, and its stored element when the row still stands for it.
        auto selected_element = [&](ui::ListView* source) -> bool {
            list = source;
            const int index = source->SelectedIndex();
            if (index < 0) return false;
            tag = ui::TagText(source->TagAt(index));
            const int checked = CheckedIndex(look, source, tag);
            if (checked < 0) return false;
            const std::optional<Json> stored = look.read(ListKey(source));
            if (!stored) return false;
            data = (*stored)[static_cast<std::size_t>(checked)].object_items();
            return true;
        };

        // Which editor the button opens, and what it shows; false when there is nothing to open (or the
        // store did not answer).
        const bool chosen = [&]() -> bool {
            // The lists whose entries are added and edited in an editor of their own.
            const struct {
                QObject* add;
                QObject* change;
                ui::ListView* source;
                const char* editor;
            } entry_editors[] = {{addPaymentButton, editPaymentButton, paymentsList, "payment"},
                                 {addTermButton, editTermButton, termsList, "terms"},
                                 {addUnitButton, editUnitButton, unitsList, "units"},
                                 {addHeaderNoteButton, editHeaderNoteButton, headerNotesList, "notes"},
                                 {addLineNoteButton, editLineNoteButton, lineNotesList, "notes"},
                                 {addFooterNoteButton, editFooterNoteButton, footerNotesList, "notes"}};
            for (const auto& row : entry_editors) {
                if (sender != row.add && sender != row.change) continue;
                edit = sender == row.change;
                key = row.editor;
                list = row.source;
                return !edit || selected_element(row.source);
            }
            if (sender == supplierButton || sender == navButton) {
                key = sender == supplierButton ? "supplier" : "supplier_nav";
                data = stored_object("supplier");
            } else if (sender == addCountryButton || sender == addLanguageButton || sender == addCurrencyButton) {
                key = sender == addCountryButton ? "countries" : sender == addLanguageButton ? "languages" : "currencies";
            } else if (sender == labelsButton) {
                const int index = languagesList->SelectedIndex();
                if (index < 0) return false;
                tag = ui::TagText(languagesList->TagAt(index));
                key = "translate";
                data = stored_object("translate")[tag].object_items();
            } else if (sender == editCurrencyButton) {
                if (!selected_element(currenciesList)) return false;
                key = "currencies_edit";
            } else if (sender == importClientsButton || sender == importItemsButton || sender == importInvoicesButton) {
                key = sender == importClientsButton ? "import_clients" : sender == importItemsButton ? "import_items" : "import_invoices";
            } else if (sender == webshopButton) {
                key = "webshop_connect";
                data = stored_object("webshop_connect");
            } else if (sender == accountingButton) {
                key = "accounting";
                data = stored_object("defaults");
            } else if (sender == addAccountButton || sender == editAccountButton) {
                edit = sender == editAccountButton;
                key = "accounts";
                list = accountsList;
                if (edit && !selected_element(accountsList)) return false;
            } else if (sender == numberingButton) {
                const int index = docTypeSelector->SelectedIndex();
                const Json::array& doc_types = g_core->constants["doc_types"].array_items();
                if (index < 0 || static_cast<std::size_t>(index) + 2 >= doc_types.size()) return false;
                tag = doc_types[static_cast<std::size_t>(index)]["id"].string_value();
                key = "formats";
                data = Json::object{{"doc_type", tag}};
            } else {
                // A list's delete button, known by the list name before the first "_" of its element name.
                const std::string name = split('_', ui::Name(sender))[0];
                ui::ListView* source = name == "countries"     ? countriesList
                                       : name == "languages"   ? languagesList
                                       : name == "currencies"  ? currenciesList
                                       : name == "payments"    ? paymentsList
                                       : name == "terms"       ? termsList
                                       : name == "units"       ? unitsList
                                       : name == "headerNotes" ? headerNotesList
                                       : name == "lineNotes"   ? lineNotesList
                                       : name == "footerNotes" ? footerNotesList
                                       : name == "accounts"    ? accountsList
                                                               : nullptr;
                if (!source) return false;
                const int index = source->SelectedIndex();
                if (index < 0) return false;
                const bool keeps_one = source != headerNotesList && source != lineNotesList && source != footerNotesList &&
                                       source != accountsList;
                if (keeps_one && source->Size() == 1) return false;
                if (!selected_element(source)) return false;
                // The open account is never deleted.
                if (source == accountsList && to_lower(tag) == to_lower(g_core->current_account)) return false;
                // Only the user's own units can go.
                if (source == unitsList) {
                    const Json& own = data["own"];
                    if (!own.is_number() || own.number_value() != 1) return false;
                }
                const std::string content = ui::utf8(source->ContentAt(index));
                key = "delete";
                data = Json::object{{"message", content.empty() ? tag : content}};
            }
            return true;
        }();
        if (!chosen && !look.refused()) co_return;
        if (!look.refused()) editor = OpenSectionEditor(look, key, data);
        if (look.refused()) {
            if (editor) editor->deleteLater();
            look.tell_unread(window());
            co_return;
        }
    }

    DialogHolder holder(editor);
    // The editor's store step runs on its save button, so that a write the store refuses keeps the
    // editor open with what was typed, saying why; the same button stores it once the store can.
    holder.get()->PrimaryCheck([self, key, list, edit, tag, dialog = holder.get()] {
        return self ? self->SaveSection(key, list, edit, tag, dialog) : QString();
    });
    const ui::ContentDialogResult result = co_await holder.get()->ShowAsync();
    // The page or Core may have gone while the dialog was open (the window closed).
    if (!self || !g_core || !holder.get()) co_return;
    if (key == "import_invoices" && result == ui::ContentDialogResult::Secondary) {
        // The converter page makes the import file out of another program's export.
        ui::LaunchUriAsync(ui::qs(endpoint_config().maker_url + "/convert/"));
        co_return;
    }
    if (result != ui::ContentDialogResult::Primary) co_return;
    ui::ContentDialog* dialog = holder.get();

    if (key == "import_clients" || key == "import_items" || key == "import_invoices") {
        const QString title = dialog->Title();
        ui::FileOpenPicker picker;
        picker.Owner(window());
        picker.FileTypeFilter({key == "import_invoices" ? QStringLiteral(".tavrinimport") : QStringLiteral(".csv")});
        const ui::StorageFile file = co_await picker.PickSingleFileAsync();
        if (!self || !g_core || !holder.get() || !file) co_return;
        auto* modes = settings::child_as<ui::ComboBox>(holder.get()->ContentWidget(), 1);
        const int mode = key == "import_invoices" && modes ? std::max(modes->SelectedIndex(), 0) : 0;
        StartImport(key, file.Path(), mode, title);
        co_return;
    }

    if (key == "accounts")
        SaveAccount(edit, tag, dialog);
    else if (key == "delete" && list == accountsList)
        StartAccountDelete(tag);
    else if (key == "delete")
        DeleteEntry(list, tag);
}

QString SettingsPage::SaveSection(const std::string& key, ui::ListView* list, bool edit, const std::string& tag,
                                  ui::ContentDialog* dialog) {
    if (!g_core) return QString();
    // The step's reads and writes within the window's bound: a store held by another program refuses
    // the save at once, and the editor keeps what was typed.
    settings::Change change(*g_core);
    bool stored = true;
    if (key == "supplier")
        stored = SaveSupplier(change, dialog);
    else if (key == "supplier_nav")
        stored = SaveCredentials(change, dialog);
    else if (key == "countries" || key == "languages" || key == "currencies")
        stored = SavePicked(change, key, dialog);
    else if (key == "translate")
        stored = SaveTranslations(change, tag, dialog);
    else if (key == "currencies_edit")
        stored = SaveCurrency(change, tag, dialog);
    else if (key == "payment" || key == "terms" || key == "units")
        stored = SaveListEntry(change, list, edit, tag, dialog);
    else if (key == "formats")
        stored = SaveNumbering(change, tag, dialog);
    else if (key == "notes")
        stored = SaveNote(change, list, edit, tag, dialog);
    else if (key == "webshop_connect")
        stored = SaveWebshop(change, dialog);
    else if (key == "accounting" && AccountingKeyRefused(dialog))
        // Refused before anything is stored; the editor stays open with the key as typed.
        return ui::qs(own_text("A kulcs nem tartalmazhat \"_\" karaktert. Javítsa, majd mentse újra.",
                               "The key cannot hold the character \"_\". Correct it, then save again."));
    else if (key == "accounting")
        stored = SaveAccounting(change, dialog);
    return stored ? QString() : change.unsaved_text();
}

ui::ContentDialog* SettingsPage::OpenSectionEditor(settings::Change& change, std::string key, Json::object data) {
    auto* dialog = new ui::ContentDialog(window());
    dialog->XamlRoot(window());
    dialog->setMinimumWidth(380);
    dialog->PrimaryButtonText(caption("save"));
    dialog->CloseButtonText(caption("cancel"));
    dialog->DefaultButton(ui::ContentDialogButton::Primary);
    if (!g_core) return dialog;

    if (key == "supplier")
        BuildSupplierEditor(change, dialog, std::move(data));
    else if (key == "supplier_nav")
        BuildCredentialsEditor(dialog, std::move(data));
    else if (key == "countries" || key == "languages" || key == "currencies")
        BuildPicker(dialog, key);
    else if (key == "translate")
        BuildTranslationsEditor(dialog, std::move(data));
    else if (key == "currencies_edit")
        BuildCurrencyEditor(dialog, std::move(data));
    else if (key == "payment")
        BuildPaymentEditor(dialog, std::move(data));
    else if (key == "terms")
        BuildTermsEditor(dialog, std::move(data));
    else if (key == "units")
        BuildUnitsEditor(dialog, std::move(data));
    else if (key == "formats")
        BuildNumberingEditor(change, dialog, std::move(data));
    else if (key == "delete")
        BuildDeleteConfirmation(dialog, std::move(data));
    else if (key == "notes")
        BuildNotesEditor(dialog, std::move(data));
    else if (key == "import_clients" || key == "import_items" || key == "import_invoices")
        BuildImportEditor(dialog, key);
    else if (key == "webshop_connect")
        BuildWebshopEditor(dialog, std::move(data));
    else if (key == "accounting")
        BuildAccountingEditor(dialog, std::move(data));
    else if (key == "accounts")
        BuildAccountsEditor(dialog, std::move(data));
    return dialog;
}

void SettingsPage::BuildDeleteConfirmation(ui::ContentDialog* dialog, Json::object data) {
    dialog->Title(caption("delete"));
    dialog->PrimaryButtonText(caption("delete"));
    dialog->Content(ui::qs(translated_with("confirm_delete", Json(data)["message"].string_value())));
}

// The confirmed delete: the element at the selected index goes from the stored array and its row
// from the list, when the row still stands for that element.
void SettingsPage::DeleteEntry(ui::ListView* list, const std::string& tag) {
    settings::Change change(*g_core);
    const int index = CheckedIndex(change, list, tag);
    const std::optional<Json> stored = change.refused() || index < 0 ? std::nullopt : change.read(ListKey(list));
    if (stored) {
        Json::array items = stored->array_items();
        items.erase(items.begin() + index);
        // Removed from the list only once it is gone from the store.
        if (change.write(ListKey(list), items)) return list->RemoveAt(index);
    }
    // Refused: the row stays, as it is stored; the user may delete it again.
    if (change.refused()) change.tell_unsaved(window());
}

// --- commands without an editor ------------------------------------------------------------------------

void SettingsPage::ShowDateFormatInfo() {
    auto* dialog = new ui::ContentDialog(window());
    dialog->XamlRoot(window());
    dialog->Content(caption("formats_date_info"));
    dialog->PrimaryButtonText(caption("ok"));
    dialog->DefaultButton(ui::ContentDialogButton::Primary);
    dialog->ShowNotice();
}

ui::ContentDialog* SettingsPage::ShowProgress(const QString& title) {
    auto* dialog = new ui::ContentDialog(window());
    dialog->XamlRoot(window());
    dialog->setMinimumWidth(380);
    dialog->Title(title);
    dialog->Content(caption("saving"));
    dialog->DefaultButton(ui::ContentDialogButton::Primary);
    // No buttons while the work runs; a result with an OK button goes with its button.
    dialog->Closed.Add([dialog](ui::ContentDialog*, ui::ContentDialogClosedEventArgs) {
        if (!dialog->PrimaryButtonText().isEmpty()) dialog->deleteLater();
    });
    dialog->ShowAsync();
    return dialog;
}

void SettingsPage::ShowMessage(const QString& text) {
    auto* dialog = new ui::ContentDialog(window());
    dialog->XamlRoot(window());
    dialog->Content(text);
    dialog->PrimaryButtonText(caption("ok"));
    dialog->DefaultButton(ui::ContentDialogButton::Primary);
    dialog->ShowNotice();
}

void SettingsPage::OpenHelp() {
    ui::LaunchUriAsync(ui::qs(endpoint_config().maker_url + "/help/"));
}

void SettingsPage::SignOut() {
    g_core->save_web_auth_token(std::string());
    // The main window sets its web view up again; with no token the cloud asks for a sign-in.
    if (auto* window = qobject_cast<MainWindow*>(g_main_window.data())) window->SetupWebView();
}

}  // namespace Tavrin
