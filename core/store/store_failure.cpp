// Why a write to the store failed, in the terms the user can act on.
#include "core/store/store_internal.h"

#include <cerrno>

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
