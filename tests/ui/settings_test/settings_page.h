// Shared by the settings page's tests: a fresh account with the page shown and a loopback cloud, the
// content dialogs answered one by one, and what the settings rows hold.
#pragma once

#include "tests/fakes/cloud_store.h"
#include "tests/fakes/failing_disk.h"
#include "tests/test_support.h"
#include "tests/ui/ui_test_support.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/settings/SettingsPage.h"
#include "core/Core.h"
#include "core/store/store_internal.h"
#include "ui/ContentDialog.h"
#include "ui/SettingsControls.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>

#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <set>

namespace json11 {
// Failures show JSON values as their text.
void PrintTo(const Json& value, std::ostream* out);
}  // namespace json11

namespace settings_page_test {

using json11::Json;
using uitest::wait_until;
using Result = ui::ContentDialogResult;

inline const std::string kAccount = "5A0C1E2D-3B4A-4968-8776-95A4B3C2D1E0";
inline constexpr std::time_t kNow = 1772362800;  // 2026-03-01 12:00 in Budapest

inline std::string caption(const std::string& key) {
    return g_core->translated(key, "");
}

// Answers the content dialogs one by one: each answer may fill the dialog's controls and gives the
// button pressed; an answer of nothing leaves the dialog open. Counts the dialogs shown and gone.
class Dialogs {
public:
    using Answer = std::function<std::optional<Result>(ui::ContentDialog&)>;
    Dialogs();
    ~Dialogs();

    std::deque<Answer> answers;
    int shown = 0;
    int gone = 0;
};

// The text box, check box or combo box of a dialog by its caption.
template <class T>
inline T* control(ui::ContentDialog& dialog, const std::string& header) {
    for (T* found : dialog.findChildren<T*>())
        if (found->Header().toStdString() == header) return found;
    ADD_FAILURE() << "no control captioned " << header;
    return nullptr;
}

inline void type(ui::ContentDialog& dialog, const std::string& key, const std::string& text) {
    if (auto* box = control<ui::TextBox>(dialog, caption(key))) box->Text(QString::fromStdString(text));
}

inline int find_row(const ui::ListView* list, const std::string& starts) {
    for (int i = 0; i < list->Size(); ++i)
        if (list->ContentAt(i).toStdString().rfind(starts, 0) == 0) return i;
    return -1;
}

// Every settings row the editors may change: key to its value text. This installation's own rows (the
// sync's state, which the pass a save starts writes) are no setting.
inline std::map<std::string, std::string> stored_rows(Core& core) {
    std::map<std::string, std::string> rows;
    for (const auto& row : stored_rows(core, "SELECT recordName, value FROM settings")) {
        const std::string name = Json(row)["recordName"].string_value();
        if (!store::is_local_setting(name)) rows[name] = Json(row)["value"].string_value();
    }
    return rows;
}

inline std::set<std::string> changed(const std::map<std::string, std::string>& before, Core& core) {
    std::set<std::string> keys;
    const auto after = stored_rows(core);
    for (const auto& [key, value] : after) {
        auto found = before.find(key);
        if (found == before.end() || found->second != value) keys.insert(key);
    }
    for (const auto& entry : before)
        if (!after.count(entry.first)) keys.insert(entry.first);
    return keys;
}


inline Json parsed(const std::string& text) {
    std::string error;
    return Json::parse(text, error);
}

inline bool is_upper_uuid(const std::string& id) {
    if (id.size() != 36) return false;
    for (char c : id)
        if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// A picture that is not one flat colour.
inline bool has_content(const QImage& image) {
    if (image.isNull()) return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    return colours.size() > 20;
}

// A fresh account of its own, the page shown, a loopback cloud with the account's zone.
class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        failing_disk::install();
        set_clock([] { return kNow; });
        cloud.create_zone(kAccount);
        g_core = make_core(dir.path() + "a/", "hu").release();
        g_core->current_account = kAccount;
        g_core->open_database();
        g_core->save_web_auth_token("a-session");
        page = new Tavrin::SettingsPage;
        page->resize(1300, 1000);
        page->show();
        ASSERT_TRUE(uitest::build_settings(page));
    }

    void TearDown() override {
        // A save starts a pass on a pool thread: it ends before the company it works on goes.
        ui::ThreadPool::WaitForIdle();
        delete page;
        delete g_core;
        g_core = nullptr;
        set_clock({});
    }

    // Clicks `button`, lets `answer` deal with the dialog it opens and waits until the click's run has
    // ended (its dialog is gone).
    void run(QAbstractButton* button, Dialogs::Answer answer) {
        const int gone = dialogs.gone;
        dialogs.answers.push_back(std::move(answer));
        button->click();
        EXPECT_TRUE(wait_until([&] { return dialogs.gone == gone + 1; })) << ui::Name(button);
        // The pass a save starts ends before the next step, whose save would otherwise find the store
        // held by it and be told so.
        EXPECT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0; })) << ui::Name(button);
    }

    // Clicks `button` and checks that no dialog opens.
    void no_dialog(QAbstractButton* button) {
        const int shown = dialogs.shown;
        button->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(ui::ContentDialog::Current(), nullptr) << ui::Name(button);
        EXPECT_EQ(dialogs.shown, shown) << ui::Name(button);
    }

    TempDir dir;
    CloudStore cloud;
    ScopedEnv env{[this] {
        ScopedEnv::Values values = cloud.env();
        values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:1");
        return values;
    }()};
    Dialogs dialogs;
    Tavrin::SettingsPage* page = nullptr;
};

}  // namespace settings_page_test
