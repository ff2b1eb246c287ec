// What went wrong with the store, as far as the user is told of it.
#pragma once

#include <string>

// Why a write to the store failed, as far as the user can do something about it: the disk is full,
// the data folder or file cannot be written, or another program holds the file.
enum class StoreFailure { none, disk_full, read_only, locked, other };

namespace store {

// An account file that failed SQLite's quick check when open_database opened it, or that held no
// company where one was expected (a real account's file cut short, empty or emptied). It is moved into
// the backup folder as `moved_to` and a fresh file takes its place (the sync downloads the account
// again; the sample company is copied anew). `moved_to` is empty when the file could not be moved
// and stays in use.
struct DamagedFile {
    std::string account;
    std::string moved_to;
};

}  // namespace store
