// Shared by the document editor's tests: typing into its controls as a user does, the line dialog,
// and what the tests read from the page, the store and pictures.
#pragma once

#include "tests/fakes/maker_fake.h"
#include "tests/test_support.h"
#include "tests/ui/demo_program.h"
#include "tests/ui/ui_test_support.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/editor/DocumentPage.h"
#include "app/editor/LineDlg.h"
#include "core/Core.h"
#include "core/store/store_internal.h"
#include "ui/ContentDialog.h"

#include <QApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>

namespace document_editor_test {

using json11::Json;
using uitest::DemoProgram;
using uitest::press;
using uitest::tr_key;
using uitest::wait_for_dialog;
using uitest::script;
using uitest::wait_for_script;
using uitest::wait_until;

inline void type_text(ui::TextBox* box, const QString& text) {
    QTest::keyClicks(box->Editor(), text);
}

// A user's choice in a combo box: the list opened, an entry taken, the list closed; returns once
// the closing has been reported.
inline void choose(ui::ComboBox* box, int index) {
    bool closed = false;
    const ui::EventToken token = box->DropDownClosed.Add([&closed](ui::ComboBox*) { closed = true; });
    box->List()->showPopup();
    box->SelectedIndex(index);
    box->List()->hidePopup();
    EXPECT_TRUE(wait_until([&] { return closed; }));
    box->DropDownClosed.Remove(token);
}

// The line dialog inside the open content dialog.
inline Tavrin::LineDlg* line_dialog(ui::ContentDialog* dialog) {
    return dialog ? qobject_cast<Tavrin::LineDlg*>(dialog->ContentWidget()) : nullptr;
}

// Adds a line through the add-line button and the line dialog.
inline void add_line(Tavrin::DocumentPage* page, const QString& name, const QString& quantity, const QString& price) {
    const std::int64_t shown = page->previews_shown;
    QTest::mouseClick(page->newLineButton, Qt::LeftButton);
    ui::ContentDialog* dialog = wait_for_dialog();
    Tavrin::LineDlg* line = line_dialog(dialog);
    ASSERT_NE(line, nullptr);
    type_text(line->nameTextBox, name);
    type_number(line->quantityNumberBox, quantity);
    type_number(line->priceNumberBox, price);
    press(dialog, tr_key("save"));
    ASSERT_TRUE(wait_until([&] { return page->previews_shown > shown; }));
}

inline std::string total_text(Tavrin::DocumentPage* page) {
    return script(page->previewWebView, "document.querySelector('.footer-total b').innerText");
}

// Many colours: the picture shows drawn content, not an empty surface.
inline std::size_t colours_of(const QImage& picture) {
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) colours.insert(picture.pixel(x, y));
    return colours.size();
}

inline int count_rows(const char* sql) {
    return static_cast<int>(Json(stored_rows(*g_core, sql).at(0))["n"].number_value());
}

}  // namespace document_editor_test
