#include "core/store/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

using Obstacle = FolderLock::Obstacle;

// An open file description's lock: two claims in one process exclude each other too, and the lock goes
// with the last descriptor of it, at the latest when the process ends.
int description_lock(int descriptor) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(descriptor, F_OFD_SETLK, &whole);
}

// The same for a file system without those: a whole-file lock belongs to the open file description too.
int whole_file_lock(int descriptor) { return ::flock(descriptor, LOCK_EX | LOCK_NB); }

// The file system or the kernel has no locks of the kind asked for.
bool lock_kind_missing(int error) {
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

bool held_by_another(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EACCES; }

Obstacle obstacle_of_open(int error) {
    switch (error) {
        case EISDIR:
        case ENOENT:  // a link into a folder that is not there
        case ENOTDIR:
        case ELOOP:
        case ENXIO:
        case ENODEV:
            return Obstacle::not_a_file;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return Obstacle::not_writable;
        default:
            return Obstacle::other;
    }
}

// One lock file's answer: locked (its descriptor kept), held by another, or why it could not be.
struct FileClaim {
    int descriptor = -1;
    bool in_use = false;
    Obstacle obstacle = Obstacle::none;
};

FileClaim claim_file(const std::string& path, const FolderLock::LockCalls& calls) {
    // Not inherited by the programs this one starts (an installer, a PDF viewer): they must not keep the
    // folder held after this program ends.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (descriptor < 0) return {-1, false, obstacle_of_open(errno)};
    struct stat file {};
    // A pipe or a device in its place would be shared with whatever else opens it.
    if (::fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode)) {
        ::close(descriptor);
        return {-1, false, Obstacle::not_a_file};
    }
    if (calls.description_lock(descriptor) == 0) return {descriptor, false, Obstacle::none};
    int error = errno;
    if (lock_kind_missing(error)) {
        if (calls.whole_file_lock(descriptor) == 0) return {descriptor, false, Obstacle::none};
        error = errno;
    }
    ::close(descriptor);
    if (held_by_another(error)) return {-1, true, Obstacle::none};
    return {-1, false, lock_kind_missing(error) ? Obstacle::no_locks : Obstacle::other};
}

// What tells the user most of the two files' obstacles: a file system without locks, then a folder or
// files that cannot be written (the lock file beside cannot be made), then what stands in the lock
// file's place.
Obstacle telling_obstacle(Obstacle lock_file, Obstacle beside) {
    if (lock_file == Obstacle::no_locks || beside == Obstacle::no_locks) return Obstacle::no_locks;
    if (beside == Obstacle::not_writable) return beside;
    return lock_file;
}

}  // namespace

FolderLock::LockCalls FolderLock::system_calls() { return {description_lock, whole_file_lock}; }

FolderLock::FolderLock(const std::string& data_folder, LockCalls calls) {
    const FileClaim lock_file = claim_file(data_folder + kLockName, calls);
    if (lock_file.in_use) {
        claim_ = Claim::in_use;
        return;
    }
    // The file beside is locked as well, whether or not the lock file served: a program that cannot
    // lock the lock file (its owner another user, say) and one that can then still meet there.
    const FileClaim beside = claim_file(data_folder + kBesideName, calls);
    lock_descriptor_ = lock_file.descriptor;
    beside_descriptor_ = beside.descriptor;
    if (beside.in_use) {
        claim_ = Claim::in_use;
        if (lock_descriptor_ >= 0) ::close(lock_descriptor_);
        lock_descriptor_ = -1;
        return;
    }
    if (lock_descriptor_ >= 0 || beside_descriptor_ >= 0) {
        claim_ = Claim::held;
        return;
    }
    claim_ = Claim::unlockable;
    obstacle_ = telling_obstacle(lock_file.obstacle, beside.obstacle);
}

FolderLock::~FolderLock() {
    if (lock_descriptor_ >= 0) ::close(lock_descriptor_);
    if (beside_descriptor_ >= 0) ::close(beside_descriptor_);
}

}  // namespace store
