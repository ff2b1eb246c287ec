// Helpers of the user-interface tests: waiting on the event loop for a condition or a result,
// always with a time limit.
#pragma once

#include "ui/Action.h"
#include "ui/Inputs.h"
#include "ui/WebView2.h"

#include "core/store/window_thread.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

namespace uitest {

#ifdef TAVRIN_TEST_SANITIZED
constexpr int kLimitMs = 60000;
#else
constexpr int kLimitMs = 20000;
#endif
// The browser engine's own work (a print, a PDF drawn in its viewer) on a machine under load.
constexpr int kEngineLimitMs = 180000;

// Runs the event loop until `condition` holds (looked at every `poll_ms`); false when the limit passed
// first. A real event loop: QTest::qWaitFor sleeps between its rounds, which slows the browser engine
// down tenfold.
// What the condition reads of the store is the test's own look, not the window's.
inline bool wait_until(const std::function<bool()>& condition, int limit_ms = kLimitMs, int poll_ms = 2) {
    const auto holds = [&condition] {
        const store::TestReadsBeside test_reads;
        return condition();
    };
    if (holds()) return true;
    // What the poll saw is the answer: the program may be busy again by the time the loop has ended.
    bool held = false;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(poll_ms);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        held = holds();
        if (held) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    limit.start(limit_ms);
    loop.exec();
    return held || holds();
}

// The result of an operation, once it has finished (the test fails when it does not in time).
template <class T>
T result_of(const ui::AsyncOperation<T>& op, int limit_ms = kLimitMs) {
    if (!wait_until([&] { return op.IsDone(); }, limit_ms)) {
        ADD_FAILURE() << "the operation did not finish in time";
        return T();
    }
    return op.GetResults();
}

// A script's value as JSON text.
inline std::string script(ui::WebView2* view, const QString& js) {
    return result_of(view->ExecuteScriptAsync(js)).toStdString();
}

// Waits until the script's value (JSON text) equals `expected`; gives the last value seen.
inline std::string wait_for_script(ui::WebView2* view, const QString& js, const std::string& expected,
                                   int limit_ms = kLimitMs) {
    QDeadlineTimer deadline(limit_ms);
    std::string last;
    while (!deadline.hasExpired()) {
        ui::AsyncOperation<QString> op = view->ExecuteScriptAsync(js);
        if (!wait_until([&] { return op.IsDone(); }, static_cast<int>(deadline.remainingTime()))) break;
        last = op.GetResults().toStdString();
        if (last == expected) break;
    }
    return last;
}

// Kills every renderer process the browser engine started for this program: those its zygotes (this
// process's children) forked; how many it killed.
inline int kill_renderers() {
    std::map<pid_t, pid_t> parent_of;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string state;
        fields >> state >> parent_of[static_cast<pid_t>(std::atoi(entry.path().filename().c_str()))];
    }
    int killed = 0;
    for (const auto& [pid, parent] : parent_of) {
        pid_t ancestor = parent;
        while (ancestor > 1 && parent_of[ancestor] != ::getpid()) ancestor = parent_of[ancestor];
        if (ancestor > 1 && ::kill(pid, SIGKILL) == 0) ++killed;
    }
    return killed;
}

// Fills a settings page from the store, as choosing the settings item does, and waits until it shows.
template <class SettingsPage>
bool build_settings(SettingsPage* page) {
    const int shown = page->settings_shown;
    page->BuildSettingsList();
    return wait_until([&] { return page->settings_shown > shown; });
}

}  // namespace uitest

// The longest time the event loop went without running a 5 ms timer: how long the window was dead.
// The longest stall a held-store road allows: a read that waited on the store stalls for the
// store's busy wait (seconds) or the whole hold; the window's own bound is a tenth of a second, and a
// loaded machine may stretch that several times. The figure measured is printed for the record.
inline constexpr qint64 kHeldStoreStallMs = 2000;

class StallMeter {
public:
    StallMeter() {
        ticks_.setInterval(5);
        QObject::connect(&ticks_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, since_.restart());
        });
        since_.start();
        ticks_.start();
    }
    qint64 longest_ms() const { return std::max(longest_, since_.elapsed()); }

private:
    QTimer ticks_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// The text of a PDF file as poppler's pdftotext lays it out; empty when it cannot be read.
inline std::string pdf_text(const std::string& path) {
    std::string text;
    FILE* pipe = popen(("pdftotext -layout '" + path + "' - 2>/dev/null").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    return text;
}

// Pages of a PDF file, as the PDF tools count them; -1 when it cannot be read.
inline int pdf_pages(const std::string& path) {
    FILE* pipe = popen(("pdfinfo '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return -1;
    char line[512];
    int pages = -1;
    while (fgets(line, sizeof line, pipe))
        if (std::sscanf(line, "Pages: %d", &pages) == 1) break;
    pclose(pipe);
    return pages;
}

// Types into a number box and leaves it with Tab: the typed text becomes the value then.
inline void type_number(ui::NumberBox* box, const QString& text) {
    // The headless platform activates no window by itself; a window must be active for focus to move.
    QApplication::setActiveWindow(box->window());
    box->Editor()->setFocus();
    box->Editor()->selectAll();
    // Nothing typed empties the box.
    if (text.isEmpty()) QTest::keyClick(box->Editor(), Qt::Key_Delete);
    QTest::keyClicks(box->Editor(), text);
    QTest::keyClick(box->Editor(), Qt::Key_Tab);
}
