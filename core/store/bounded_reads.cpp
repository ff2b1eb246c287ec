// The window thread's holding of the store, bounded in time.
#include "core/store/bounded_reads.h"

#include "core/Core.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <string>
#include <thread>

namespace store {

namespace {

// How long the write probe waits for another program's lock on the file.
constexpr std::chrono::milliseconds kWriteProbeWait{2000};

// The hold living on this thread, if any: a hold inside it shares its answer.
thread_local const BoundedHold* t_active = nullptr;

// The connection's busy timeout as it stands (milliseconds).
int busy_timeout_of(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    int timeout = 5000;
    if (sqlite3_prepare_v2(db, "PRAGMA busy_timeout", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        timeout = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return timeout;
}

}  // namespace

BoundedHold::BoundedHold(Core& core, std::chrono::milliseconds bound) : core_(core), outer_(t_active) {
    if (outer_) {
        failure_ = outer_->failure_;
        own_work_ = outer_->own_work_;
        return;
    }
    // Named before it is taken: the statements that begin its read are its own.
    t_active = this;
    take(bound);
}

bool bounded_hold_takes_store() { return t_active && t_active->lock_.owns_lock(); }

void BoundedHold::take(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    lock_ = std::unique_lock<std::recursive_mutex>(core_.store_mutex, std::try_to_lock);
    while (!lock_.owns_lock() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock_.try_lock();
    }
    if (!lock_.owns_lock()) {
        // The program's own work holds the store: it may itself be waiting for another program.
        own_work_ = true;
        failure_ = locked_by_another_process(open_account_file(core_)) ? StoreFailure::locked : StoreFailure::other;
        return;
    }
    db_ = core_.db;
    if (!db_) {
        failure_ = StoreFailure::other;
        return;
    }
    busy_before_ = busy_timeout_of(db_);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    sqlite3_busy_timeout(db_, static_cast<int>(std::max<long long>(left.count(), 1)));
    scope_ = std::make_unique<ReadScope>(core_);
    failure_ = scope_->failure();
    // Refused once: every later statement under the hold is refused at once rather than waited on.
    if (failure_ != StoreFailure::none) sqlite3_busy_timeout(db_, 0);
}

BoundedHold::~BoundedHold() {
    if (outer_) return;
    t_active = nullptr;
    scope_.reset();
    if (db_ && core_.db == db_ && busy_before_ >= 0) sqlite3_busy_timeout(db_, busy_before_);
}

StoreFailure BoundedHold::commit() const {
    const BoundedHold& outermost = outer_ ? *outer_ : *this;
    if (!outermost.held()) return outermost.failure_;
    return outermost.scope_ ? outermost.scope_->commit() : StoreFailure::other;
}

StoreFailure writable_now(Core& core) {
    const StoreHold hold = hold_store(core);
    if (hold.failure != StoreFailure::none) return hold.failure;
    if (!core.db) return StoreFailure::other;
    // Inside a transaction already open, the writer lock is this program's own.
    if (sqlite3_get_autocommit(core.db) == 0) return StoreFailure::none;
    // Another program's short write is waited out; one that holds the file is told within seconds.
    const int busy_before = busy_timeout_of(core.db);
    sqlite3_busy_timeout(core.db, std::min(busy_before, static_cast<int>(kWriteProbeWait.count())));
    const int result = sqlite3_exec(core.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(core.db, busy_before);
    if (result != SQLITE_OK) {
        const StoreFailure failure = failure_of(sqlite3_extended_errcode(core.db), sqlite3_system_errno(core.db));
        return failure == StoreFailure::none ? StoreFailure::other : failure;
    }
    sqlite3_exec(core.db, "ROLLBACK", nullptr, nullptr, nullptr);
    return StoreFailure::none;
}

}  // namespace store
