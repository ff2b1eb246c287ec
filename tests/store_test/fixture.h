// What the account store tests share: a Core over a temporary folder with its database open, and
// small readers of files and rows.
#pragma once

#include "core/store/store_internal.h"
#include "tests/fakes/cloud_store.h"
#include "tests/fakes/failing_disk.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <climits>
#include <filesystem>
#include <set>
#include <thread>

using json11::Json;

namespace json11 {
inline void PrintTo(const Json& value, std::ostream* out) { *out << value.dump(); }
}  // namespace json11

// A Core over <temp>/data/ with the application folder <temp>/ and its database open.
inline std::unique_ptr<Core> open_core(const TempDir& dir, const std::string& language = "hu",
                                       const std::string& account = "") {
    auto core = make_core(dir.path() + "data/", language, dir.path());
    if (!account.empty()) core->current_account = account;
    core->open_database();
    return core;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> names_of(const std::vector<Json::object>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.at("name").string_value());
    return out;
}
