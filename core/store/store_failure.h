// What went wrong with the store, as far as the user is told of it.
#pragma once

#include <string>

// Why a write to the store failed, as far as the user can do something about it: the disk is full,
// the data folder or file cannot be written, or another program holds the file.
enum class StoreFailure { none, disk_full, read_only, locked, other };

// Why the company's file could not be opened, as far as the user can mend it: the data folder is not
// there and cannot be made; the file is a folder, a named pipe or another entry that is no file; a link
// to a file that is not there; another user's file, or the user's own, that the user may not read and
// write; a folder in which the file or its journal cannot be written; a disk too full for the file's
// first write; another program holding the file through its first write; anything else.
enum class AccountFileProblem {
    none,
    folder_not_made,
    not_a_file,
    link_to_nothing,
    another_users_file,
    not_permitted,
    folder_not_writable,
    disk_full,
    held,
    other
};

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

// What the file system says of an account file and its data folder, and how the file's first write
// went: the facts account_file_problem decides from.
struct AccountFileFacts {
    bool folder_missing = false;     // no data folder (it could not be made)
    bool folder_unwritable = false;  // no file, and no journal beside one, can be made in the folder
    bool link_to_nothing = false;    // a symbolic link whose target is not there
    bool not_a_file = false;         // a folder, a named pipe, a device: never opened
    bool refused = false;            // a file the user may not both read and write
    bool owned_by_another = false;   // the file belongs to another user
    StoreFailure first_write = StoreFailure::none;  // the schema of a new file, refused
};

// The facts of the file at `path` in `folder`, read without opening the file: a named pipe in its
// place never blocks the start.
AccountFileFacts account_file_facts(const std::string& folder, const std::string& path);
// The one cause told for those facts; none when the file can be opened and written.
AccountFileProblem account_file_problem(const AccountFileFacts& facts);

// An account's file that could not be opened, and why: nothing of the company is open meanwhile.
struct UnopenedFile {
    std::string account;
    std::string path;
    std::string folder;
    AccountFileProblem problem = AccountFileProblem::other;
};

}  // namespace store
