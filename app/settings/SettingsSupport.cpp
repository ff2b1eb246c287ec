/*
 * Helpers for the settings page: translated captions, vertical stacks with 24-pixel spacing,
 * lookup of a panel's controls by position, making and reading text boxes, closing a progress
 * dialog or turning it into a result message, the text for a failed cloud change, and the row
 * texts of the country, language and currency lists. Helpers that need translations, names or
 * currency formats read the global g_core and give an empty text, or the bare code, when it is
 * null. child_count and child_at count only layout items that hold a widget, so their indexes
 * follow the order in which controls were appended.
 */
#include "app/settings/SettingsSupport.h"

#include "app/App.h"
#include "core/Core.h"

#include <QBoxLayout>

using json11::Json;

namespace Tavrin::settings {

QString caption(const std::string& key) {
    return g_core ? ui::qs(g_core->translated(key, "")) : QString();
}

ui::Panel* new_stack() {
    auto* stack = new ui::Panel(ui::Panel::Orientation::Vertical);
    auto* layout = static_cast<QBoxLayout*>(stack->layout());
    // The top margin equals the spacing, so the first control sits 24 pixels below the top, as
    // each later one sits below its predecessor.
    layout->setContentsMargins(0, 24, 0, 0);
    layout->setSpacing(24);
    return stack;
}

int child_count(QWidget* panel) {
    QLayout* layout = panel ? panel->layout() : nullptr;
    if (!layout) return 0;
    int count = 0;
    // Stretches and spacers are layout items without a widget and are not counted: three text
    // boxes and a stretch give 3.
    for (int i = 0; i < layout->count(); ++i)
        if (layout->itemAt(i)->widget()) ++count;
    return count;
}

QWidget* child_at(QWidget* panel, int index) {
    QLayout* layout = panel ? panel->layout() : nullptr;
    if (!layout || index < 0) return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* child = layout->itemAt(i)->widget();
        if (!child) continue;
        // Only widget items count down: with items [A, stretch, B], index 1 passes A (index
        // becomes 0), skips the stretch and returns B.
        if (index-- == 0) return child;
    }
    return nullptr;
}

ui::TextBox* text_box(const QString& header, const std::string& text) {
    auto* box = new ui::TextBox;
    box->Header(header);
    box->Text(ui::qs(text));
    return box;
}

std::string text_of(const ui::TextBox* box) {
    return box ? ui::utf8(box->Text()) : std::string();
}

void finish_progress(ui::ContentDialog* progress) {
    if (!progress) return;
    // It is hidden only when it is the dialog now showing. deleteLater frees it in every case, so
    // the caller must not use the pointer afterwards.
    if (ui::ContentDialog::Current() == progress) progress->Hide();
    progress->deleteLater();
}

void progress_result(ui::ContentDialog* progress, const std::string& message) {
    if (!progress) return;
    progress->PrimaryButtonText(caption("ok"));
    progress->Content(ui::qs(message));
    // A dialog still showing is changed in place. Only one that is no longer current is shown
    // again.
    if (ui::ContentDialog::Current() != progress) progress->ShowAsync();
}

// The checks run in order: a store refusal, then a server code (with the reason in brackets when
// there is one), then an empty object, meaning no answer, and otherwise an unexpected answer.
// Example: {"serverErrorCode":"X","reason":"Y"} gives "The cloud refused the change: X (Y)."
std::string cloud_failure_text(const Json& failure) {
    // Refused here, before the cloud was asked.
    if (failure["storeFailure"].is_number())
        return read_failure_text(static_cast<StoreFailure>(failure["storeFailure"].int_value()));
    const std::string& code = failure["serverErrorCode"].string_value();
    if (code == "AUTHENTICATION_REQUIRED")
        return own_text("Nincs bejelentkezve a felhőbe.", "You are not signed in to the cloud.");
    if (!code.empty()) {
        const std::string& reason = failure["reason"].string_value();
        return own_text("A felhő elutasította a változtatást: ", "The cloud refused the change: ") + code +
               (reason.empty() ? "" : " (" + reason + ")") + ".";
    }
    if (failure.object_items().empty())
        return own_text("A felhő nem érhető el. Próbálja újra, amikor van internetkapcsolat.",
                        "The cloud cannot be reached. Try again when the computer is online.");
    return own_text("A felhő váratlan választ adott.", "The cloud gave an unexpected answer.");
}

namespace {

// Names in the program's language; an unknown code gives no name, and the row keeps its "code - " form.
std::string region_name(const std::string& code) {
    return g_core ? country_name(code, g_core->language) : std::string();
}

std::string language_display_name(const std::string& code) {
    return g_core ? language_name(code, g_core->language) : std::string();
}

}  // namespace

std::string country_row(const std::string& code) {
    return code + " - " + region_name(code);
}

std::string language_row(const std::string& code) {
    return code + " - " + language_display_name(code);
}

std::string currency_row(const std::string& code, const Json::array& currencies) {
    if (!g_core) return code;
    // A negative amount with four decimals shows both the sign and the rounding in each format.
    const double sample = -12345.6789;
    // Tabs separate the columns: the code, the amount formatted with false, then with true.
    return code + "\t" + g_core->formatted_curr(sample, code, false, currencies) + "    \t" +
           g_core->formatted_curr(sample, code, true, currencies);
}

std::string first_word(const std::string& text) {
    // With no blank, find gives npos and substr returns the whole text. An empty text gives an
    // empty word.
    return text.substr(0, text.find(' '));
}

}  // namespace Tavrin::settings
