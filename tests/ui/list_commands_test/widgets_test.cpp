// What a closed dialog or notice leaves behind: nothing. A long run opens hundreds of them, and every
// widget kept would stay in the window's tree (and in what assistive software walks) for good.
#include "tests/ui/list_commands_test/demo_window.h"

#include <QApplication>

#include <algorithm>
#include <utility>

namespace list_commands_test {

namespace {

struct Counts {
    qsizetype widgets = 0;
    qsizetype objects = 0;
    bool operator==(const Counts&) const = default;
};

// Whether a dialog closed is still alive: one whose answer is taken on a later turn of the loop
// lets go of its widgets only then.
bool a_dialog_alive() {
    const QWidgetList widgets = QApplication::allWidgets();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](QWidget* widget) { return qobject_cast<ui::ContentDialog*>(widget) != nullptr; });
}

// The program's widgets and the window's objects once the work set off has ended and what was let go
// is deleted.
Counts settled_counts(Tavrin::MainWindow* window) {
    Counts counts;
    Counts last{-1, -1};
    wait_until([&] {
        if (ui::ThreadPool::ActiveCount() != 0) return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (a_dialog_alive()) return false;
        last = std::exchange(counts, Counts{QApplication::allWidgets().size(), window->findChildren<QObject*>().size()});
        return counts == last;
    });
    return counts;
}

}  // namespace

TEST_F(DemoWindow, AHundredDialogsAndNoticesOpenedAndClosedLeaveNoWidgetBehind) {
    const QString title = QStringLiteral("Értesítés");
    auto left_open = [](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; };
    auto cancelled = [](ui::ContentDialog&) -> std::optional<Result> { return Result::None; };
    auto closed = [&] { return wait_until([] { return ui::ContentDialog::Current() == nullptr; }); };
    // Four at a time: a notice read and closed; a notice asked for while a dialog is open, which shows
    // once that one has closed; a client's and an item's form cancelled.
    auto round = [&] {
        dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return Result::Primary; });
        w->ShowMessage(title, QStringLiteral("Egy értesítés szövege."));
        ASSERT_TRUE(closed());
        dialogs.answers.push_back(left_open);
        w->ShowFilterDialog();
        ASSERT_TRUE(wait_until([&] { return dialogs.answers.empty() && ui::ContentDialog::Current() != nullptr; }));
        w->ShowMessage(title, QStringLiteral("Egy értesítés, amíg más párbeszéd látszik."));
        QString waited;
        dialogs.answers.push_back([&waited](ui::ContentDialog& notice) -> std::optional<Result> {
            waited = notice.ContentText();
            return Result::Primary;
        });
        ui::ContentDialog::Current()->Answer(Result::None);
        ASSERT_TRUE(wait_until([&] { return !waited.isEmpty(); }) && closed());
        ASSERT_EQ(waited, QStringLiteral("Egy értesítés, amíg más párbeszéd látszik."));
        dialogs.answers.push_back(cancelled);
        w->ShowClientDialog(std::string());
        ASSERT_TRUE(wait_until([&] { return dialogs.answers.empty(); }) && closed());
        dialogs.answers.push_back(cancelled);
        w->ShowItemDialog(std::string());
        ASSERT_TRUE(wait_until([&] { return dialogs.answers.empty(); }) && closed());
    };
    // A first round makes what is made once (a style's objects, the first popup of a kind).
    round();
    const Counts before = settled_counts(w);
    for (int opened = 0; opened < 100; opened += 4) round();
    const Counts after = settled_counts(w);
    EXPECT_EQ(after.widgets, before.widgets);
    EXPECT_EQ(after.objects, before.objects);
}

}  // namespace list_commands_test
