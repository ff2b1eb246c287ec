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
    // send, in the cloud: when the mark was taken on the boot clock, and for how long it holds.
    double taken = 0;
    double lifetime = 0;
};

}  // namespace net
