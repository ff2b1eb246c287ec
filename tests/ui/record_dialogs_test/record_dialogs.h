// Shared by the record dialogs' tests: typing into their controls as a user does, dragging a row onto
// the preview, and what the tests read from lists, views, pictures and the store.
#pragma once

#include "tests/fakes/cloud_store.h"
#include "tests/fakes/failing_disk.h"
#include "tests/fakes/maker_fake.h"
#include "tests/fakes/nav_fake.h"
#include "tests/test_support.h"
#include "tests/ui/demo_program.h"
#include "tests/ui/ui_test_support.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/editor/ClientDlg.h"
#include "app/editor/DocumentPage.h"
#include "app/editor/ItemDlg.h"
#include "app/editor/LineDlg.h"
#include "app/editor/RecordForm.h"
#include "app/settings/SettingsPage.h"
#include "core/Core.h"
#include "core/store/store_internal.h"
#include "ui/ContentDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace record_dialogs_test {

using json11::Json;
using uitest::wait_for_script;
using uitest::DemoProgram;
using uitest::press;
using uitest::tr_key;
using uitest::wait_for_dialog;
using uitest::unreachable_url;
using uitest::wait_until;

template <class T>
inline T* content(ui::ContentDialog* dialog) {
    return dialog ? qobject_cast<T*>(dialog->ContentWidget()) : nullptr;
}

// Typed key by key where the test keyboard has the keys (plain ASCII), else put in at once.
inline void type_text(ui::TextBox* box, const QString& text) {
    box->Text(QString());
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(box->Editor(), text);
    else
        box->Text(text);
}

// Presses the dialog's primary button and sees it refused: the dialog stays, with a reason (once a
// save running on a pool thread has its answer).
inline void refuse(ui::ContentDialog* dialog) {
    ASSERT_NE(dialog, nullptr);
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->isDefault()) QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(wait_until([&] { return dialog->ErrorText() != Tavrin::record_form::saving_text(); }));
    EXPECT_EQ(ui::ContentDialog::Current(), dialog);
    EXPECT_FALSE(dialog->ErrorText().isEmpty());
}


inline std::vector<std::string> names_in(const ui::ListView* list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->Size(); ++i) names.push_back(ui::utf8(list->ContentAt(i)));
    return names;
}

// A user's drag of row `row` of `list`, dropped onto the preview: false when the preview refused it.
inline bool drag_onto_preview(ui::ListView* list, int row, ui::WebView2* preview) {
    std::unique_ptr<QMimeData> data(list->StartDragItems({row}));
    const QPoint middle(preview->width() / 2, preview->height() / 2);
    QDragEnterEvent enter(middle, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(preview, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(middle), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(preview, &drop);
    return true;
}

inline bool shows(ui::WebView2* view, const std::string& text) {
    return wait_for_script(view, "document.body.innerText.indexOf(" + ui::qs(Json(text).dump()) + ") >= 0", "true") ==
           "true";
}

// Many colours: the picture shows drawn controls, not an empty surface.
inline std::size_t colours_of(const QImage& picture) {
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) colours.insert(picture.pixel(x, y));
    return colours.size();
}

inline void picture(ui::ContentDialog* dialog, const char* file) {
    const QImage image = dialog->grab().toImage();
    EXPECT_GT(colours_of(image), 8u) << file;
    EXPECT_TRUE(image.save(QString(TAVRIN_UI_TEST_OUTPUT) + "/" + file));
}

inline std::vector<Json::object> rows(const char* sql, const std::string& value) {
    return stored_rows(*g_core, sql, {Json(value)});
}

}  // namespace record_dialogs_test
