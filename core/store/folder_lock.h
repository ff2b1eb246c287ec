// One program per data folder: a lock on a file in the folder, held for the program's life. The kernel
// lets it go when the process ends, however it ends, so a killed program never blocks the next start.
#pragma once

#include <string>

namespace store {

class FolderLock {
public:
    enum class Claim {
        held,       // this program holds the folder
        in_use,     // another program holds it
        unlockable  // the lock file cannot be made or locked (a read-only folder): nothing is known
    };

    // Claims `data_folder` (with its trailing separator).
    explicit FolderLock(const std::string& data_folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Claim claim() const { return claim_; }

private:
    int descriptor_ = -1;
    Claim claim_ = Claim::unlockable;
};

}  // namespace store
