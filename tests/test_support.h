// Shared helpers of the test programs: a private data folder per test and a ready Core.
#pragma once

#include "core/Core.h"

#include <sys/types.h>

#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder's path with a trailing '/'.
    const std::string& path() const { return path_; }
    // Writes a file below the folder and returns its full path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// Month and weekday names as the start-up passes them for a week beginning on Monday.
std::vector<std::string> test_month_names();
std::vector<std::map<int, std::string>> test_weekday_names();

// A Core over `data_folder` (created when missing) whose application folder is `app_folder`
// (the data folder's parent when empty).
std::unique_ptr<Core> make_core(const std::string& data_folder, const std::string& language = "hu",
                                const std::string& app_folder = "");

std::string read_file(const std::string& path);

// What the store holds, for a test that expects the store to answer: a refusal fails the test, and
// then nothing is given.
json11::Json stored_setting(Core& core, const std::string& key);
std::vector<json11::Json::object> stored_query(Core& core, const std::string& sql);
std::vector<json11::Json::object> stored_rows(Core& core, std::string_view sql,
                                              std::initializer_list<json11::Json> values = {});
// The same for any typed read (`what` names it in the failure).
void fail_refused(std::string_view what, StoreFailure failure);
template <class Value>
Value stored_value(const store::StoreRead<Value>& read, std::string_view what) {
    if (const Value* found = read.found()) return *found;
    fail_refused(what, read.failure());
    return Value{};
}

// The report under way as stored ({"request_id", "number_formatted", "document", ...}), or null.
json11::Json pending_report(Core& core);

// One sync pass of `core`, whose completion must run exactly once; gives what it received.
json11::Json sync_pass(Core& core);

// Seconds of a local wall-clock time (the tests run in Europe/Budapest), daylight saving as it falls.
std::time_t local_seconds(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);

// Another program holding an account file as SQLite's writer does in an exclusive transaction: a child
// process with a write lock on the file's lock bytes, taken once this program's own work on the file
// has let go. Neither reads nor writes of this program pass it until it is destroyed. A read refused
// while it lived that ended without its caller asking why fails the test.
class HeldStore {
public:
    explicit HeldStore(const std::string& path);
    ~HeldStore();
    HeldStore(const HeldStore&) = delete;
    HeldStore& operator=(const HeldStore&) = delete;

private:
    pid_t other_ = -1;
};
