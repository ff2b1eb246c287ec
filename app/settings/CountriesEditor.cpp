// Adding countries, languages and currencies from the constant tables, and the document labels of
// one language.
#include "app/settings/SettingsPage.h"

#include "app/App.h"

#include "app/settings/SettingsSupport.h"
#include "core/Core.h"

#include <QScrollArea>

#include <set>

using json11::Json;

namespace Tavrin {

using settings::caption;

namespace {

// The text after the first blank of a currency table entry ("EUR €" gives "€").
std::string currency_symbol(const std::string& entry) {
    // An entry with no blank gives an empty symbol, and only the first blank counts: "X a b" gives
    // "a b".
    const std::size_t blank = entry.find(' ');
    return blank == std::string::npos ? std::string() : entry.substr(blank + 1);
}

}  // namespace

void SettingsPage::BuildPicker(ui::ContentDialog* dialog, const std::string& key) {
    // Any key other than "countries" and "languages" takes the currencies list.
    ui::ListView* page_list = key == "countries" ? countriesList : key == "languages" ? languagesList : currenciesList;
    std::set<std::string> listed;
    // The tags of the rows already on the page. A table entry whose first word equals one of them
    // is left out, so the picker offers only codes not yet added; the match is exact, case
    // included.
    for (int i = 0; i < page_list->Size(); ++i) listed.insert(ui::TagText(page_list->TagAt(i)));

    auto* choices = new ui::ListView;
    choices->setMinimumHeight(320);
    for (const Json& entry : g_core->constants[key].array_items()) {
        const std::string& text = entry.string_value();
        const std::string code = settings::first_word(text);
        if (listed.count(code)) continue;
        // Countries and languages show a row built from the table text, while currencies show the
        // table entry itself. That way SavePicked can take the symbol from the chosen currency
        // row's text after its first blank.
        if (key == "countries")
            choices->Append(ui::qs(settings::country_row(text)));
        else if (key == "languages")
            choices->Append(ui::qs(settings::language_row(text)));
        else
            choices->Append(ui::qs(text));
    }
    dialog->Title(caption(key));
    dialog->Content(choices);
}

bool SettingsPage::SavePicked(settings::Change& change, const std::string& key, ui::ContentDialog* dialog) {
    auto* choices = qobject_cast<ui::ListView*>(dialog->ContentWidget());
    // Saved with no row chosen: as if cancelled.
    if (!choices || choices->SelectedIndex() < 0) return true;
    // The code is read back as the first word of the chosen row's shown text, not of the table
    // entry.
    const std::string text = ui::utf8(choices->ContentAt(choices->SelectedIndex()));
    const std::string code = settings::first_word(text);
    // No code in the chosen text: closes like a cancel, with nothing written.
    if (code.empty()) return true;

    const std::optional<Json> stored = change.read(key);
    // false: the stored list could not be read, so nothing is written.
    if (!stored) return false;
    Json::array items = stored->array_items();
    // A new currency starts from fixed separators, two line and two total digits and a fixed
    // pattern; the currency editor changes them later.
    if (key == "currencies")
        items.push_back(Json::object{{"code", code},
                                     {"symbol", currency_symbol(text)},
                                     {"decimal_point", "."},
                                     {"thousands_sep", ","},
                                     {"digits_line", 2},
                                     {"digits_total", 2},
                                     {"pattern", "2034"}});
    else
        items.push_back(Json::object{{"code", code}});
    // The row is appended only after the write succeeds, so the page never shows an entry that is
    // not stored.
    if (!change.write(key, items)) return false;

    ui::ListView* page_list = key == "countries" ? countriesList : key == "languages" ? languagesList : currenciesList;
    const std::string row = key == "countries"   ? settings::country_row(code)
                            : key == "languages" ? settings::language_row(code)
                                                 : settings::currency_row(code, items);
    // A language added (again) starts with the default document labels. The language itself is stored
    // and its row shown, so the editor closes; a refused labels write is told once it has.
    if (key == "languages") {
        // Labels that could not be read are not written over with only the new language's.
        const std::optional<Json> labels = change.read("translate");
        Json::object translate = labels ? labels->object_items() : Json::object();
        // Any labels stored earlier for this code are replaced by the defaults.
        translate[code] = g_core->constants["default_translate"];
        // This failure is only told: the method still returns true, because the language is
        // already stored.
        if (!labels || !change.write("translate", translate)) change.tell_unsaved(g_main_window.data());
    }
    // The code becomes the row's tag, which the next picker and a drag reorder match against.
    page_list->Append(ui::qs(row), ui::qs(code));
    ShowAddedRow(page_list, true);
    return true;
}

void SettingsPage::BuildTranslationsEditor(ui::ContentDialog* dialog, Json::object values) {
    const Json stored(values);
    const Json& defaults = g_core->constants["default_translate"];
    ui::Panel* stack = settings::new_stack();
    // One box per key, in the order of "translate_sorted". Each box is headed by the default label
    // and holds the stored label, or is empty when none is stored.
    for (const Json& key : g_core->constants["translate_sorted"].array_items())
        stack->Append(settings::text_box(ui::qs(defaults[key.string_value()].string_value()),
                                         stored[key.string_value()].string_value()));
    auto* scroller = new QScrollArea;
    // Lets the stack grow to the scroller's width instead of keeping its own size.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setMinimumHeight(420);
    scroller->setWidget(stack);
    // The title is the selected language row's text.
    dialog->Title(languagesList->ContentAt(languagesList->SelectedIndex()));
    dialog->Content(scroller);
}

bool SettingsPage::SaveTranslations(settings::Change& change, const std::string& code, ui::ContentDialog* dialog) {
    auto* scroller = qobject_cast<QScrollArea*>(dialog->ContentWidget());
    // No scroller or no code: closes with nothing written.
    if (!scroller || code.empty()) return true;
    QWidget* stack = scroller->widget();
    const Json::array& keys = g_core->constants["translate_sorted"].array_items();
    Json::object labels;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Box i pairs with keys[i] because the editor appended the boxes in the same order. A
        // missing box ends the save before anything is written.
        auto* box = settings::child_as<ui::TextBox>(stack, static_cast<int>(i));
        if (!box) return true;
        labels[keys[i].string_value()] = normalize_whitespace(settings::text_of(box));
    }
    const std::optional<Json> stored = change.read("translate");
    if (!stored) return false;
    // Only this language's labels are replaced; the other languages keep theirs. Stored labels of
    // this language whose key is not in "translate_sorted" are dropped.
    Json::object translate = stored->object_items();
    translate[code] = labels;
    return change.write("translate", translate);
}

}  // namespace Tavrin
