// One program per data folder: a lock on a file in the folder, held for the program's life. The kernel
// lets it go when the process ends, however it ends, so a killed program never blocks the next start.
// Where `tavrin.lock` cannot be locked (a folder or a dangling link in its place, a file the user may not
// write, a file system without the open file description's locks), a lock file beside it serves; only
// when neither can be locked is the folder unguarded, and the claim says why.
#pragma once

#include <string>

namespace store {

class FolderLock {
public:
    enum class Claim {
        held,       // this program holds the folder
        in_use,     // another program (or another Core of this one) holds it
        unlockable  // neither lock file can be made or locked: the folder is unguarded, `obstacle` says why
    };
    // Why a lock file could not be locked.
    enum class Obstacle {
        none,
        not_a_file,    // a folder, a link to nowhere or another thing that is no plain file stands in its place
        not_writable,  // the file or the folder cannot be written by this user or on this drive
        no_locks,      // the file system locks no file
        other
    };
    // How the system is asked for a lock on an open descriptor: 0, or -1 with errno. An open file
    // description's lock is asked first, a whole-file lock where the file system has none of those;
    // tests stand in for a file system that refuses either.
    struct LockCalls {
        int (*description_lock)(int descriptor);
        int (*whole_file_lock)(int descriptor);
    };
    static LockCalls system_calls();

    static constexpr const char* kLockName = "tavrin.lock";
    static constexpr const char* kBesideName = "tavrin-folder.lock";

    // Claims `data_folder` (with its trailing separator).
    explicit FolderLock(const std::string& data_folder, LockCalls calls = system_calls());
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Claim claim() const { return claim_; }
    // Why the folder is unguarded (none unless the claim is unlockable).
    Obstacle obstacle() const { return obstacle_; }

private:
    int lock_descriptor_ = -1;
    int beside_descriptor_ = -1;
    Claim claim_ = Claim::unlockable;
    Obstacle obstacle_ = Obstacle::none;
};

}  // namespace store
