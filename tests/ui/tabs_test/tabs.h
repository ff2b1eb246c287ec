// What the record-tab tests share: the commands shown, a tab by its tag, a finished PDF, a message
// posted to a view as its page would.
#pragma once

#include "tests/fakes/maker_fake.h"
#include "tests/test_support.h"
#include "tests/ui/demo_program.h"
#include "tests/ui/ui_test_support.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/editor/DocumentPage.h"
#include "core/Core.h"
#include "core/store/store_internal.h"
#include "core/store/window_thread.h"
#include "ui/ContentDialog.h"
#include "ui/Pickers.h"
#include "ui/Printing.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

using json11::Json;
using uitest::script;
using uitest::wait_for_script;
using uitest::wait_until;

namespace tabs_test {

using uitest::unreachable_url;

// Only the Visible state counts as shown. One overload takes a widget, the other a menu item.
inline bool shown(QWidget* element) { return ui::GetVisibility(element) == ui::Visibility::Visible; }
inline bool shown(ui::MenuFlyoutItem* item) { return item->GetVisibility() == ui::Visibility::Visible; }

// The commands of the bar that are shown, by element name.
inline std::set<std::string> shown_commands(Tavrin::MainWindow* w) {
    std::set<std::string> names;
    // Three widgets are checked, then a fixed list of menu items. A set holds the names, so
    // comparisons ignore order and duplicates.
    for (QWidget* element : {static_cast<QWidget*>(w->tabTitleButton), static_cast<QWidget*>(w->listOnlyElement),
                             static_cast<QWidget*>(w->taskListElement)})
        if (shown(element)) names.insert(ui::Name(element));
    for (ui::MenuFlyoutItem* item :
         {w->actionOverdueFilter, w->actionPaid, w->actionResave, w->actionCopy, w->actionInvoice, w->actionPurchaseReceive,
          w->actionNewForRecord, w->actionEdit, w->actionStorno, w->actionDelete, w->actionReturn, w->profitItems[0],
          w->profitItems[1], w->profitItems[2], w->profitItems[3], w->actionReport, w->actionInventoryReport,
          w->actionNavExport, w->actionSavePdf, w->actionPrintPdf})
        if (shown(item)) names.insert(ui::Name(item));
    return names;
}

// True once a PDF file has been written to its end.
inline bool pdf_finished(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // An unopenable file, or one shorter than 8 bytes, is not finished.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 8) return false;
    // Only the last 8 bytes are read. A file ending in "%%EOF\n" has its marker within those 6
    // bytes.
    file.seek(file.size() - 8);
    return file.readAll().contains("%%EOF");
}

inline ui::TabViewItem* tab_with_tag(Tavrin::MainWindow* w, const std::string& tag) {
    // Index 0 is skipped, so the first tab never matches. The first tab with a matching tag wins;
    // null when none matches.
    for (int i = 1; i < w->tabView->Size(); ++i)
        if (ui::TagText(w->tabView->GetAt(i)->Tag()) == tag) return w->tabView->GetAt(i);
    return nullptr;
}

inline std::string json_string(const std::string& text) {
    std::string error;
    // The parse error is discarded. Text that is not a JSON string gives an empty string.
    return Json::parse(text, error).string_value();
}

inline void post(ui::WebView2* view, const std::string& message_js) {
    // The message is script text such as an object literal, not JSON. The trailing 1 gives the
    // script a value to return, and the call waits for that result.
    script(view, QString::fromStdString("window.chrome.webview.postMessage(" + message_js + "); 1"));
}

}  // namespace tabs_test
