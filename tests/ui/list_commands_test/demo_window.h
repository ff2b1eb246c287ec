// Shared by the list commands' tests: the DEMO account started as the program starts, offline, in its
// own data folder, and what the tests read from its store, its pictures and its export file.
#pragma once

#include "tests/fakes/cloud_store.h"
#include "tests/fakes/failing_disk.h"
#include "tests/fakes/maker_fake.h"
#include "tests/test_support.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/demo_program.h"
#include "tests/ui/ui_test_support.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/editor/ClientDlg.h"
#include "app/editor/DocumentPage.h"
#include "core/Core.h"
#include "core/store/store_internal.h"
#include "ui/Pickers.h"

#include <QImage>

#include <libxml/xmlschemas.h>

#include <cstdio>
#include <filesystem>
#include <set>

namespace list_commands_test {

using json11::Json;
using uitest::Dialogs;
using uitest::script;
using uitest::wait_for_script;
using uitest::wait_until;
using Result = ui::ContentDialogResult;

inline const std::string kSchemaDir = std::string(TAVRIN_SOURCE_DIR) + "/resources/nav/";
inline const QString kRowCount = "document.querySelectorAll('#list tbody tr').length";

using uitest::unreachable_url;

inline int count(const std::string& sql, std::initializer_list<Json> values = {}) {
    const auto rows = stored_rows(*g_core, sql, values);
    return rows.empty() ? -1 : rows.front().begin()->second.int_value();
}

inline Json row(const std::string& sql, std::initializer_list<Json> values = {}) {
    const auto rows = stored_rows(*g_core, sql, values);
    return rows.empty() ? Json() : Json(rows.front());
}

// A text without blanks of any kind (the PDF and the formatter may use different spaces).
inline std::string squeezed(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f') continue;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            ++i;
            continue;
        }
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xAF || static_cast<unsigned char>(text[i + 2]) == 0x89)) {
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

inline std::size_t colours(const QImage& picture) {
    std::set<QRgb> seen;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) seen.insert(picture.pixel(x, y));
    return seen.size();
}

// True when the file is valid against the 2013 export schema shipped with the program.
inline bool valid_export(const std::string& path) {
    const std::string schema_file = kSchemaDir + "23_2014_szamlasema.xsd";
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(schema_file.c_str());
    xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
    xmlSchemaValidCtxtPtr context = schema ? xmlSchemaNewValidCtxt(schema) : nullptr;
    const bool valid = context && xmlSchemaValidateFile(context, path.c_str(), 0) == 0;
    if (context) xmlSchemaFreeValidCtxt(context);
    if (schema) xmlSchemaFree(schema);
    if (parser) xmlSchemaFreeParserCtxt(parser);
    return valid;
}

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The DEMO account started as the program starts, offline, in its own data folder.
class DemoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(data);
        failing_disk::install();
        {
            Tavrin::App app;
            app.OnLaunched();
        }
        w = qobject_cast<Tavrin::MainWindow*>(g_main_window.data());
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(wait_until([&] {
            return w->navigationView->isVisible() && w->navigationView->SelectedItem() && w->listWebView->IsLoaded();
        }));
        ASSERT_EQ(ui::Name(w->navigationView->SelectedItem()), "INVOICE");
    }
    void TearDown() override {
        ui::FilePicker::SetResponder(nullptr);
        if (w) {
            if (w->document_window)
                if (auto* page = qobject_cast<Tavrin::DocumentPage*>(w->document_window->Content())) page->lines.clear();
            w->Close();
            delete w;
        }
        ui::ThreadPool::WaitForIdle();
        EXPECT_EQ(g_core, nullptr);
    }

    // The list view shows as many rows as the core counted for the list (at most a page).
    bool list_shows_count() {
        const std::string expected = std::to_string(std::min(g_core->list_count, 100));
        return wait_for_script(w->listWebView, kRowCount, expected) == expected;
    }

    // Chooses a section and waits for its list, which comes from the store off the window's thread.
    void select_section(int index) {
        ui::NavigationViewItem* section = w->listItems[static_cast<std::size_t>(index)];
        const bool changes = w->navigationView->SelectedItem() != section;
        const int taken = w->lists_taken;
        w->navigationView->SelectedItem(section);
        ASSERT_TRUE(wait_until([&] { return w->listWebView->IsLoaded() && (!changes || w->lists_taken > taken); }));
    }

    // Opens the record's tab as a click on its row does (or selects it when it is open).
    void open_tab(const std::string& record_name, const std::string& type) {
        w->OnListMessage(w->listWebView, ui::WebMessageReceivedEventArgs(QString::fromStdString(
                                             Json(Json::object{{"action", "onListRowSelected"},
                                                               {"recordName", record_name},
                                                               {"type", type}})
                                                 .dump())));
        ASSERT_TRUE(wait_until([&] { return ui::TagText(w->tabView->SelectedItem()->Tag()) == record_name; }));
        // A document's tab shows its printed PDF; the print is left to end before the test goes on.
        auto* view = qobject_cast<ui::WebView2*>(w->tabView->SelectedItem()->Content());
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(wait_until([&] { return ui::GetVisibility(view) == ui::Visibility::Visible; }));
    }

    Tavrin::DocumentPage* document_page() {
        if (!wait_until([&] {
                auto* page = w->document_window ? qobject_cast<Tavrin::DocumentPage*>(w->document_window->Content()) : nullptr;
                return page && page->loaded;
            }))
            return nullptr;
        return qobject_cast<Tavrin::DocumentPage*>(w->document_window->Content());
    }

    void close_document_window() {
        if (auto* page = document_page()) page->lines.clear();
        QPointer<ui::Window> window = w->document_window;
        if (window) window->Close();
        ASSERT_TRUE(wait_until([&] { return !w->document_window; }));
    }

    TempDir dir;
    const std::string data = dir.path() + "data/";
    MakerFake maker;
    ScopedEnv env{{{"TAVRIN_CLOUD_URL", unreachable_url()},
                   {"TAVRIN_DATA_DIR", data},
                   {"TAVRIN_SCHEMA_DIR", kSchemaDir}}};
    ScopedEnv maker_env{maker.env()};
    Dialogs dialogs;
    Tavrin::MainWindow* w = nullptr;
};

}  // namespace list_commands_test
