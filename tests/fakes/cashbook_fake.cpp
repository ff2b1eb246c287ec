/*
 * Imitates an accounting service's document pool on loopback so tests can watch uploads and
 * control how each one is answered. handle() checks the token and content type first, then
 * consults state shared under mutex_ (down_, the hold flags, the queue of lost answers) before
 * recording the body and answering. A test drives it by calling hold(), wait_held() and release()
 * in that order to pause uploads inside the server, set_down() to refuse them, and
 * lose_next_answer() to damage the reply to an upload that is still recorded.
 */
#include "tests/fakes/cashbook_fake.h"

// Only POST to this one path is routed; every other request gets the base server's default
// handling.
CashbookFake::CashbookFake(std::string accepted_token) : accepted_token_(std::move(accepted_token)) {
    route("POST", "/api/v3/document/pool/osa", [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    });
}

// release() comes first so a handler parked in handle() wakes, finishes its answer and lets the
// server stop.
CashbookFake::~CashbookFake() {
    release();
    stop();
}

void CashbookFake::hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
    // Clearing held_ means wait_held() reports only an upload that arrives after this call.
    held_ = false;
}

bool CashbookFake::wait_held(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns false if no upload reached the hold within `limit`.
    return hold_changed_.wait_for(lock, limit, [this] { return held_; });
}

void CashbookFake::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
    }
    // Notifies after dropping the lock so the woken handler can take mutex_ at once.
    hold_changed_.notify_all();
}

void CashbookFake::set_down(bool down) {
    std::lock_guard<std::mutex> lock(mutex_);
    down_ = down;
}

void CashbookFake::lose_next_answer(LostAnswer lost) {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_answers_.push_back(lost);
}

std::vector<std::string> CashbookFake::taken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
}

ScopedEnv::Values CashbookFake::env() const {
    return {{"TAVRIN_CASHBOOK_URL", url()}};
}

void CashbookFake::handle(const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Authorization") != "Bearer " + accepted_token_) {
        response.status = 401;
        response.set_content("{\"error\":\"unauthorized\"}", "application/json");
        return;
    }
    // rfind at position 0 is a prefix test, so "application/xml; charset=utf-8" is accepted too.
    if (request.get_header_value("Content-Type").rfind("application/xml", 0) != 0) {
        response.status = 415;
        response.set_content("{\"error\":\"unsupported media type\"}", "application/json");
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (down_) {
        response.status = 503;
        response.set_content("{\"error\":\"service unavailable\"}", "application/json");
        return;
    }
    if (holding_) {
        held_ = true;
        hold_changed_.notify_all();
        // Waits with mutex_ released, so release() and other requests can still take the lock
        // meanwhile.
        hold_changed_.wait(lock, [this] { return !holding_; });
    }
    taken_.push_back(request.body);
    // The id advances and the body is recorded even when the answer is then lost; ids start at 1.
    answer_taken(response, "{\"id\":" + std::to_string(next_id_++) + ",\"status\":\"RECEIVED\"}");
}

// With mutex_ held.
void CashbookFake::answer_taken(httplib::Response& response, const std::string& receipt) {
    if (lost_answers_.empty()) {
        response.status = 201;
        response.set_content(receipt, "application/json");
        return;
    }
    // Lost answers are used in the order lose_next_answer() queued them, one per taken upload.
    const LostAnswer lost = lost_answers_.front();
    lost_answers_.erase(lost_answers_.begin());
    if (lost == LostAnswer::gateway) {
        response.status = 504;
        response.set_content("<html><body><h1>504 Gateway Time-out</h1></body></html>", "text/html");
        return;
    }
    // A content provider that gives nothing: the connection closes right after the headers.
    response.set_content_provider(receipt.size(), "application/json",
                                  [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}
