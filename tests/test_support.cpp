/*
 * Shared helpers for the tests: a temporary directory that deletes itself, a factory that builds a
 * Core with fixed platform info and fixed month and weekday names, and thin wrappers that hand a
 * store call's result and a label to stored_value. HeldStore forks a child that holds a write lock
 * on part of a database file, so a test can run reads while the file is taken. When HeldStore is
 * destroyed it kills the child and checks the refusals that went unasked during the hold.
 */
#include "tests/test_support.h"

#include "core/store/record_reads.h"
#include "core/store/window_thread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-test-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in the buffer, which std::string::data gives writable
    // since C++17, so pattern then holds the created path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // The trailing slash lets callers append file names directly.
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload never throws, so the destructor does not throw while a test fails.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string full = path_ + name;
    // Parent folders are created first, so a name such as "data/x" works in a fresh directory.
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary);
    out << content;
    return full;
}

std::vector<std::string> test_month_names() {
    return {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

// Each weekday is its own single-entry map; Sunday comes last and is keyed 0.
std::vector<std::map<int, std::string>> test_weekday_names() {
    return {{{1, "Mon"}}, {{2, "Tue"}}, {{3, "Wed"}}, {{4, "Thu"}}, {{5, "Fri"}}, {{6, "Sat"}}, {{0, "Sun"}}};
}

std::unique_ptr<Core> make_core(const std::string& data_folder, const std::string& language,
                                const std::string& app_folder) {
    std::string app = app_folder;
    // Without an app folder the parent of the data folder is used: "/tmp/t/data/" loses its slash,
    // becomes "/tmp/t/data", has parent "/tmp/t" and gives "/tmp/t/".
    if (app.empty()) app = std::filesystem::path(data_folder.substr(0, data_folder.size() - 1)).parent_path().string() + "/";
    std::map<std::string, std::string> info = {
        {"platform", "linux"}, {"ver", "1.0.0.0"}, {"country_code", "HU"}, {"currency_code", "HUF"}};
    return std::make_unique<Core>(data_folder, app, info, test_month_names(), test_weekday_names(), language,
                                  "0,120,215");
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void fail_refused(std::string_view what, StoreFailure failure) {
    ADD_FAILURE() << "the store refused " << what << " (failure " << static_cast<int>(failure) << ")";
}

json11::Json stored_setting(Core& core, const std::string& key) { return stored_value(core.setting(key), key); }

std::vector<json11::Json::object> stored_query(Core& core, const std::string& sql) {
    return stored_value(core.query(sql), sql);
}

std::vector<json11::Json::object> stored_rows(Core& core, std::string_view sql,
                                              std::initializer_list<json11::Json> values) {
    return stored_value(store::read_rows(core, sql, values), sql);
}

json11::Json pending_report(Core& core) {
    const std::optional<NavReportRecord> pending = stored_value(core.nav_pending_record(), "the report under way");
    // Gives a null Json when no report is under way.
    return pending ? json11::Json(pending->stored) : json11::Json();
}

std::time_t local_seconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies; fields out of range are normalized,
    // and the result is local time.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

json11::Json sync_pass(Core& core) {
    int calls = 0;
    json11::Json received;
    // The callback must have run exactly once before sync_start returns; if it never runs, the
    // result is a null Json.
    core.sync_start([&](json11::Json result) {
        ++calls;
        received = std::move(result);
    });
    EXPECT_EQ(calls, 1) << "a pass's completion runs once";
    return received;
}

HeldStore::HeldStore(const std::string& path) {
    // Clears refusals left from earlier work, so the destructor sees only those made during the
    // hold.
    store::take_refusals_unasked();
    int ready[2];
    if (pipe(ready) != 0) {
        ADD_FAILURE() << "no pipe to the holding process";
        return;
    }
    other_ = fork();
    if (other_ == 0) {
        // The pending and reserved bytes and the shared range, as SQLite locks them for writing.
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0x40000000;
        range.l_len = 512;
        const int file = open(path.c_str(), O_RDWR);
        // F_SETLKW waits until the lock is granted; the child reports '1' only once it holds the
        // range.
        const char taken = file >= 0 && fcntl(file, F_SETLKW, &range) == 0 ? '1' : '0';
        if (write(ready[1], &taken, 1) != 1) _exit(1);
        // Only its end lets the file go: a signal the program's handlers catch does not.
        for (;;) pause();
    }
    char taken = '0';
    // Reading from the pipe blocks the parent until the child reports; a failed fork or read
    // counts as not taken.
    if (other_ < 0 || read(ready[0], &taken, 1) != 1) taken = '0';
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(taken, '1') << "the other process did not take the file";
}

HeldStore::~HeldStore() {
    if (other_ > 0) {
        // SIGKILL cannot be caught, so the child ends and its lock goes with it; waitpid collects
        // the ended child.
        kill(other_, SIGKILL);
        waitpid(other_, nullptr, 0);
    }
    // While the file was held, no read's refusal went unasked (taken for "no rows"); under
    // TAVRIN_REFUSALS_UNASKED=told the reads are only told.
    const std::vector<std::string> unasked = store::take_refusals_unasked();
    if (unasked.empty()) return;
    const char* mode = std::getenv("TAVRIN_REFUSALS_UNASKED");
    std::string list;
    for (const std::string& sql : unasked) list += "\n  " + sql;
    // Only the value "told" turns the failure into a message on stderr.
    if (mode && std::string(mode) == "told")
        std::fprintf(stderr, "TOLD: %zu refused read(s) unasked:%s\n", unasked.size(), list.c_str());
    else
        ADD_FAILURE() << unasked.size() << " read(s) refused while the file was held ended unasked:" << list;
}
