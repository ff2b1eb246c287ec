// The user-interface test programs make their application object after GoogleTest has read its flags,
// and not at all when the tests are only listed. A web page that outlives the browser engine fails the
// run: the engine warns of it, and crashes soon after.
#include "app/App.h"
#include "core/store/window_thread.h"
#include "ui/Application.h"

#include <QApplication>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::atomic<bool> page_outlived_engine{false};
std::atomic<bool> window_waited{false};

// The window never waits on the store: a statement its thread made outside a held bounded hold, while
// its event loop ran or in the program's own code a test called itself, fails the test that made it
// (under TAVRIN_WINDOW_WAITS=told it is only told). The tests run on the window's thread, whether or
// not they start the program as it starts.
class WindowWaitsWatch : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { store::take_window_waits(); }
    void OnTestEnd(const testing::TestInfo& test) override {
        const std::vector<std::string> waits = store::take_window_waits();
        if (waits.empty()) return;
        const char* mode = std::getenv("TAVRIN_WINDOW_WAITS");
        const bool fails = !mode || std::string(mode) != "told";
        std::fprintf(stderr, "%s: %s.%s made %zu statement(s) on the window's thread outside a bounded hold:\n",
                     fails ? "FAILED" : "TOLD", test.test_suite_name(), test.name(), waits.size());
        for (const std::string& sql : waits) std::fprintf(stderr, "  %s\n", sql.c_str());
        if (fails) window_waited = true;
    }
};
QtMessageHandler default_handler = nullptr;

void record_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("WebEnginePage still not deleted"))) {
        page_outlived_engine = true;
        std::fprintf(stderr, "FAILED: a web page outlived the browser engine\n");
        if (testing::UnitTest::GetInstance()->current_test_info()) ADD_FAILURE() << message.toStdString();
    }
    if (default_handler) default_handler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    default_handler = qInstallMessageHandler(record_messages);
    testing::UnitTest::GetInstance()->listeners().Append(new WindowWaitsWatch);
    int result = 0;
    {
        ui::Application application(argc, argv);
        Tavrin::watch_window_thread();
        // The tests close windows and go on with the next test.
        QApplication::setQuitOnLastWindowClosed(false);
        result = RUN_ALL_TESTS();
        ui::Application::Finish(result);
    }
    return page_outlived_engine || window_waited ? 1 : result;
}
