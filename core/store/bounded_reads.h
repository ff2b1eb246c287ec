// The store as the window's thread reads it: taken within a short bound or not at all, so that the
// window never waits for another program that holds the company's file, nor for the program's own
// long work on it. What could not be read is told as such, never used as empty.
#pragma once

#include "core/store/record_reads.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace store {

// How long the window's thread may wait for the store before the user is told why it cannot read:
// with the work around it, the window answers within a quarter of a second.
inline constexpr std::chrono::milliseconds kWindowBound{100};

// One holding of the store on the window's thread. Taken within `bound` (the program's own work on
// the store included), every statement made while it lives reads one state of the file; otherwise
// `failure` says why, every statement made under it fails at once, and nothing read under it is to
// be used. The connection's busy timeout is the bound while it lives, restored after. A hold made
// while another lives on the same thread shares that one's answer.
class BoundedHold {
public:
    explicit BoundedHold(Core& core, std::chrono::milliseconds bound = kWindowBound);
    ~BoundedHold();
    BoundedHold(const BoundedHold&) = delete;
    BoundedHold& operator=(const BoundedHold&) = delete;

    // none when the store was taken and its file read; locked when another program holds the file.
    StoreFailure failure() const { return failure_; }
    bool held() const { return failure_ == StoreFailure::none; }
    // The program's own work kept the store past the bound (the file itself may be free).
    bool own_work() const { return own_work_; }
    // Keeps what was written under the hold (the outermost one, for a hold inside another) now, within
    // the bound: none when it is committed; otherwise why (the store's last failed write), and none of
    // it is kept. Statements made after it are still bounded. A write under a hold is kept through
    // this, so that a commit the store refuses is known rather than lost at the hold's end.
    StoreFailure commit() const;

private:
    friend bool bounded_hold_takes_store();
    void take(std::chrono::milliseconds bound);

    Core& core_;
    const BoundedHold* outer_ = nullptr;
    std::unique_lock<std::recursive_mutex> lock_;
    sqlite3* db_ = nullptr;
    int busy_before_ = -1;  // the connection's busy timeout before the hold set its own
    std::unique_ptr<ReadScope> scope_;
    StoreFailure failure_ = StoreFailure::none;
    bool own_work_ = false;
};

// Whether a BoundedHold living on this thread has the store to itself: a statement made under it
// waits no longer than the hold's bound.
bool bounded_hold_takes_store();

// Whether the store takes a write now (off the window's thread, before a save sends anything that
// cannot be taken back): the program's own work on it is waited out as hold_store does, and the
// file's writer lock is taken and let go at once. none when it can be written.
StoreFailure writable_now(Core& core);

}  // namespace store
