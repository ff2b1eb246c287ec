// A company whose file cannot be opened, met at the start and from the accounts menu: the window says
// which file and why, and leaves the user the sample company or a clean end; the real program started
// on such folders shows its window and ends on SIGTERM with status 0.
#include "tests/test_support.h"
#include "tests/ui/demo_program.h"
#include "tests/ui/ui_test_support.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "core/Core.h"
#include "ui/ContentDialog.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <filesystem>
#include <set>

using json11::Json;
using uitest::wait_until;

namespace {

// The notice of a company file that cannot be opened, once it shows: its title, its words naming
// `file` and saying `why`, and whether it offers the sample company.
ui::ContentDialog* unopened_notice(const std::string& file, const std::string& why, bool offers_sample) {
    ui::ContentDialog* notice = uitest::wait_for_dialog();
    EXPECT_NE(notice, nullptr);
    if (!notice) return nullptr;
    EXPECT_EQ(notice->Title().toStdString(), "A cég adatfájlja nem nyitható meg");
    const std::string words = notice->ContentText().toStdString();
    EXPECT_NE(words.find("A program nem tudja megnyitni a cég adatfájlját:\n" + file + "\n\n"), std::string::npos)
        << words;
    EXPECT_NE(words.find(why), std::string::npos) << words;
    std::set<std::string> buttons;
    for (QPushButton* button : notice->findChildren<QPushButton*>())
        if (button->isVisible()) buttons.insert(button->text().toStdString());
    std::set<std::string> expected{"Újra", "Kilépés"};
    if (offers_sample) expected.insert("Mintacég megnyitása");
    EXPECT_EQ(buttons, expected);
    return notice;
}

// The real program on `data`, offline: it says on standard error that the company's file cannot be
// opened, goes on with its window, and ends with status 0 on SIGTERM.
void real_program_tells_and_ends(const std::string& data) {
    SCOPED_TRACE(data);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TAVRIN_DATA_DIR", QString::fromStdString(data));
    environment.insert("TAVRIN_CLOUD_URL", QString::fromStdString(uitest::unreachable_url()));
    environment.insert("TAVRIN_MAKER_URL", QString::fromStdString(uitest::unreachable_url()));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(TAVRIN_PROGRAM, {});
    std::string told;
    ASSERT_TRUE(wait_until([&] {
        told += program.readAllStandardError().toStdString();
        return told.find("cannot be opened") != std::string::npos || program.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(program.state(), QProcess::Running) << told;
    program.terminate();
    ASSERT_TRUE(wait_until([&] { return program.state() == QProcess::NotRunning; })) << "it ran on after SIGTERM";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << told << program.readAllStandardError().toStdString();
}

}  // namespace

// The company file chosen at the start is a folder: the notice names it and why; "Újra" tries again;
// the sample company opens in its place. From the accounts menu, a company whose file is a link to
// nowhere: the same notice, and "Kilépés" ends the program. The real program on a folder whose company
// file is a folder, and on a data folder that cannot be made, shows its window and ends on SIGTERM.
TEST(UnopenedCompanyFile, TheWindowSaysWhichFileAndWhyAndLeavesTheSampleCompanyOrAnEnd) {
    const std::string gone = "5A1B2C3D-0000-4000-8000-0000000000E1";
    uitest::DemoProgram demo([&gone](const std::string& data) {
        // The sample company knows another, whose file is a link to a drive that is not there.
        auto listing = make_core(data, "hu", Tavrin::get_app_folder());
        listing->current_account = "DEMO";
        listing->open_database();
        ASSERT_TRUE(listing->save_local_member("accounts", Json::array{Json::object{{"id", gone}, {"name", "Eltűnt Kft."}}}));
        listing.reset();
        std::filesystem::create_symlink(data + "../unplugged/" + gone + ".tvr", data + gone + ".tvr");
        // The company file changed last is the one opened: here a folder in its place (later than the
        // sample's file by more than the file system's clock can blur).
        std::filesystem::create_directories(data + "Acme.tvr");
        std::filesystem::last_write_time(data + "Acme.tvr", std::filesystem::last_write_time(data + "DEMO.tvr") +
                                                                std::chrono::seconds(1));
    });
    ASSERT_NE(demo.window, nullptr);
    const std::string folder_words = "Ez nem fájl, hanem mappa";
    ui::ContentDialog* notice = unopened_notice(demo.data() + "Acme.tvr", folder_words, true);
    EXPECT_FALSE(demo.window->navigationView->isVisible());
    uitest::press(notice, "Újra");
    notice = unopened_notice(demo.data() + "Acme.tvr", folder_words, true);
    uitest::press(notice, "Mintacég megnyitása");
    ASSERT_TRUE(demo.ready());
    EXPECT_EQ(g_core->current_account, "DEMO");
    EXPECT_TRUE(std::filesystem::is_directory(demo.data() + "Acme.tvr")) << "left as it was";

    // The accounts menu: the company whose file is a link to nowhere.
    ui::NavigationItemList& entries = demo.window->accountsItem->MenuItems();
    ASSERT_TRUE(wait_until([&] { return entries.Size() == 1; }));
    ASSERT_EQ(ui::TagText(entries.GetAt(0)->Tag()), gone);
    demo.window->navigationView->SelectedItem(entries.GetAt(0));
    notice = unopened_notice(demo.data() + gone + ".tvr", "olyan fájlra, amely nincs meg", true);
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(std::filesystem::exists(demo.data() + "../unplugged")) << "nothing was written through the link";
    QTimer::singleShot(0, demo.window, [] {
        if (ui::ContentDialog* open = ui::ContentDialog::Current()) uitest::press(open, "Kilépés");
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    limit.start(uitest::kLimitMs);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the program ran on";
    EXPECT_EQ(g_core, nullptr);

    TempDir dir;
    std::filesystem::create_directories(dir.path() + "data/Acme.tvr");
    real_program_tells_and_ends(dir.path() + "data/");
    dir.write("file", "x");
    real_program_tells_and_ends(dir.path() + "file/data/");
}
