#include "core/store/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace store {

FolderLock::FolderLock(const std::string& data_folder) {
    // Not inherited by the programs this one starts (an installer, a PDF viewer): they must not keep the
    // folder held after this program ends.
    descriptor_ = ::open((data_folder + "tavrin.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0) return;
    // An open file description's lock: two claims in one process exclude each other too, and the lock
    // goes with the last descriptor of it, at the latest when the process ends.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(descriptor_, F_OFD_SETLK, &whole) == 0) {
        claim_ = Claim::held;
        return;
    }
    claim_ = errno == EAGAIN || errno == EACCES ? Claim::in_use : Claim::unlockable;
    ::close(descriptor_);
    descriptor_ = -1;
}

FolderLock::~FolderLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace store
