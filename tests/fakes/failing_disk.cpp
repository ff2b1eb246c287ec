// A VFS in front of the system's: every call goes to the system's own, but while the disk is "full"
// writes fail as the system's VFS fails them on ENOSPC, and while it is "read-only" the journal cannot
// be made and writes fail as on EACCES.
#include "tests/fakes/failing_disk.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace failing_disk {

namespace {

std::atomic<State> state{State::sound};
sqlite3_vfs* system_vfs = nullptr;
sqlite3_vfs disk_vfs;

struct DiskFile {
    sqlite3_file base;
    sqlite3_file* real;  // the system's file, right after this one in the same allocation
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<DiskFile*>(file)->real; }

// Why a write fails now, SQLITE_OK when it does not.
int refused_write() {
    switch (state.load()) {
        case State::full: return SQLITE_FULL;
        case State::read_only: return SQLITE_IOERR_WRITE;
        case State::sound: break;
    }
    return SQLITE_OK;
}

int disk_close(sqlite3_file* file) { return real_of(file)->pMethods->xClose(real_of(file)); }
int disk_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return real_of(file)->pMethods->xRead(real_of(file), buffer, amount, offset);
}
int disk_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (const int rc = refused_write(); rc != SQLITE_OK) return rc;
    return real_of(file)->pMethods->xWrite(real_of(file), buffer, amount, offset);
}
int disk_truncate(sqlite3_file* file, sqlite3_int64 size) {
    if (state.load() == State::read_only) return SQLITE_IOERR_TRUNCATE;
    return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int disk_sync(sqlite3_file* file, int flags) { return real_of(file)->pMethods->xSync(real_of(file), flags); }
int disk_file_size(sqlite3_file* file, sqlite3_int64* size) {
    return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int disk_lock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xLock(real_of(file), level); }
int disk_unlock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xUnlock(real_of(file), level); }
int disk_check_reserved(sqlite3_file* file, int* out) {
    return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
int disk_control(sqlite3_file* file, int op, void* arg) {
    return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
}
int disk_sector_size(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }
int disk_characteristics(sqlite3_file* file) {
    return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}
int disk_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    return real_of(file)->pMethods->xShmMap(real_of(file), page, size, extend, out);
}
int disk_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
    return real_of(file)->pMethods->xShmLock(real_of(file), offset, count, flags);
}
void disk_shm_barrier(sqlite3_file* file) { real_of(file)->pMethods->xShmBarrier(real_of(file)); }
int disk_shm_unmap(sqlite3_file* file, int remove) { return real_of(file)->pMethods->xShmUnmap(real_of(file), remove); }
int disk_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return real_of(file)->pMethods->xFetch(real_of(file), offset, amount, out);
}
int disk_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return real_of(file)->pMethods->xUnfetch(real_of(file), offset, page);
}

const sqlite3_io_methods disk_methods = {
    3,           disk_close,          disk_read,       disk_write,      disk_truncate,       disk_sync,
    disk_file_size, disk_lock,        disk_unlock,     disk_check_reserved, disk_control,    disk_sector_size,
    disk_characteristics, disk_shm_map, disk_shm_lock, disk_shm_barrier, disk_shm_unmap,    disk_fetch,
    disk_unfetch,
};

int disk_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* disk = reinterpret_cast<DiskFile*>(file);
    disk->base.pMethods = nullptr;
    disk->real = reinterpret_cast<sqlite3_file*>(disk + 1);
    // A folder that cannot be written takes no new file beside the database: its journal first.
    if (state.load() == State::read_only && (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)))
        return SQLITE_CANTOPEN;
    const int rc = system_vfs->xOpen(system_vfs, name, disk->real, flags, out_flags);
    if (rc == SQLITE_OK && disk->real->pMethods) disk->base.pMethods = &disk_methods;
    return rc;
}

// The system error the failed call would have had on a real disk.
int disk_last_error(sqlite3_vfs*, int size, char* text) {
    switch (state.load()) {
        case State::full: return ENOSPC;
        case State::read_only: return EACCES;
        case State::sound: break;
    }
    return system_vfs->xGetLastError ? system_vfs->xGetLastError(system_vfs, size, text) : 0;
}

int disk_delete(sqlite3_vfs*, const char* name, int sync_dir) { return system_vfs->xDelete(system_vfs, name, sync_dir); }
int disk_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return system_vfs->xAccess(system_vfs, name, flags, out);
}
int disk_full_name(sqlite3_vfs*, const char* name, int size, char* out) {
    return system_vfs->xFullPathname(system_vfs, name, size, out);
}

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        system_vfs = sqlite3_vfs_find(nullptr);
        // Everything but the file calls above is the system's own.
        disk_vfs = *system_vfs;
        disk_vfs.szOsFile = static_cast<int>(sizeof(DiskFile)) + system_vfs->szOsFile;
        disk_vfs.zName = "tavrin-test-disk";
        disk_vfs.pNext = nullptr;
        disk_vfs.xOpen = disk_open;
        disk_vfs.xDelete = disk_delete;
        disk_vfs.xAccess = disk_access;
        disk_vfs.xFullPathname = disk_full_name;
        disk_vfs.xGetLastError = disk_last_error;
        sqlite3_vfs_register(&disk_vfs, 1);
    });
}

void set(State value) { state = value; }

}  // namespace failing_disk
