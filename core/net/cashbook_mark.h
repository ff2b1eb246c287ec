// The company's mark of an owed accounting upload, as a sender finds it.
#pragma once

#include <string>

namespace net {

// How an owed upload's mark stands (Core::cashbook_mark_upload says what each means).
enum class UploadMark { send, done, wait, unknown, lapsed };
struct UploadTurn {
    UploadMark mark = UploadMark::unknown;
    std::string change_tag;
    double wait_seconds = 0;
    // send, in the cloud, on the boot clock: when its holding began (a renewal keeps it), when this
    // version of the mark was written and for how long it holds (lease::Lease counts them).
    double began = 0;
    double taken = 0;
    double lifetime = 0;
};

}  // namespace net
