// Why a write to the store failed, in the terms the user can act on, and whether another program holds
// the file.
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace store {

StoreFailure failure_of(int extended_result, int system_error) {
    switch (extended_result & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return StoreFailure::none;
        case SQLITE_FULL:
            return StoreFailure::disk_full;
        // A file opened read-only, or a folder where the journal beside it cannot be made.
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            return StoreFailure::read_only;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return StoreFailure::locked;
        case SQLITE_IOERR:
            // The system says why the disk refused.
            if (system_error == ENOSPC || system_error == EDQUOT) return StoreFailure::disk_full;
            if (system_error == EACCES || system_error == EROFS || system_error == EPERM) return StoreFailure::read_only;
            return StoreFailure::other;
        default:
            return StoreFailure::other;
    }
}

namespace {

// A descriptor of the file at `path` to ask its locks through, or -1. Never closed: closing any
// descriptor of a file lets go of every lock this process's connections hold on it. One per file,
// kept for the process's life (which keeps the file's identity from being reused meanwhile).
int lock_probe(const std::string& path) {
    struct stat named {};
    if (path.empty() || ::stat(path.c_str(), &named) != 0) return -1;
    static std::mutex guard;
    static std::map<std::pair<dev_t, ino_t>, int> probes;
    static std::vector<int> replaced;  // opened for a file that took the name meanwhile
    const std::lock_guard<std::mutex> lock(guard);
    if (const auto found = probes.find({named.st_dev, named.st_ino}); found != probes.end()) return found->second;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return -1;
    struct stat opened {};
    const bool kept = ::fstat(descriptor, &opened) == 0 &&
                      probes.emplace(std::pair{opened.st_dev, opened.st_ino}, descriptor).second;
    if (!kept) {
        replaced.push_back(descriptor);
        return -1;
    }
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino ? descriptor : -1;
}

}  // namespace

bool locked_by_another_process(const std::string& path) {
    const int probe = lock_probe(path);
    if (probe < 0) return false;
    // A process's own locks never stand in its way, so the system names only another's (a process
    // outside a sandbox as well) or an open file description's.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(probe, F_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
}

void note_write_failure(Core& core, int result) {
    int extended = result;
    int system_error = 0;
    if (core.db) {
        // The connection's own code of the failed call is the extended form of `result`.
        const int last = sqlite3_extended_errcode(core.db);
        if ((last & 0xff) == (result & 0xff)) extended = last;
        system_error = sqlite3_system_errno(core.db);
    }
    const StoreFailure failure = failure_of(extended, system_error);
    core.write_failure = failure == StoreFailure::none ? StoreFailure::other : failure;
}

}  // namespace store
