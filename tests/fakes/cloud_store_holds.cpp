// The cloud fake's held requests and replies: a request that waits in the server before it is carried
// out, or a reply that waits after it, until the test lets it go.
#include "tests/fakes/cloud_store.h"

void CloudStore::hold(const std::string& endpoint) {
    std::lock_guard<std::mutex> lock(store_mutex_);
    hold_endpoint_ = endpoint;
    holding_ = true;
    held_ = false;
    released_ = false;
}

bool CloudStore::wait_held(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(store_mutex_);
    return hold_changed_.wait_for(lock, limit, [this] { return held_; });
}

void CloudStore::release() {
    {
        std::lock_guard<std::mutex> lock(store_mutex_);
        released_ = true;
        holding_ = false;
        reply_hold_ = nullptr;
    }
    hold_changed_.notify_all();
}

void CloudStore::hold_reply(const std::string& endpoint, std::function<bool()> applied) {
    std::lock_guard<std::mutex> lock(store_mutex_);
    reply_hold_endpoint_ = endpoint;
    reply_hold_ = std::move(applied);
    held_ = false;
    released_ = false;
}

void CloudStore::hold_reply_if_due(const std::string& endpoint) {
    std::function<bool()> applied;
    {
        std::lock_guard<std::mutex> lock(store_mutex_);
        if (!reply_hold_ || endpoint != reply_hold_endpoint_) return;
        applied = reply_hold_;
    }
    if (!applied()) return;
    std::unique_lock<std::mutex> lock(store_mutex_);
    if (!reply_hold_) return;
    reply_hold_ = nullptr;
    held_ = true;
    hold_changed_.notify_all();
    hold_changed_.wait(lock, [this] { return released_; });
}
