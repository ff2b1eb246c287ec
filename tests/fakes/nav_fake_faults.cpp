// What becomes of a request to the tax-authority fake on its way: the delays, failures, lost, held or
// cut replies and rewritten answers a test asks for, and how each request is served with them.
#include "tests/fakes/nav_fake_internal.h"

#include <libxml/parser.h>

#include <optional>

using namespace nav_fake;

// Queued faults are taken one per successful manageInvoice reply, ahead of any policy; a count of
// zero or less adds nothing.
void NavFake::fault_next_replies(NavReplyFault fault, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int added = 0; added < count; ++added) next_faults_.push_back(fault);
}

// Asked only when the queue of next faults is empty, once per successful manageInvoice reply.
void NavFake::set_reply_policy(std::function<NavReplyFault()> policy) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_policy_ = std::move(policy);
}

// A counter rather than a flag: each held reply waits for the count to move past the value it saw,
// so one call frees every reply held at that moment.
void NavFake::release_hung() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++releases_;
    }
    hung_changed_.notify_all();
}

// True as soon as at least one reply is held; false when `limit` passes with none.
bool NavFake::wait_hung(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return hung_changed_.wait_for(lock, limit, [this] { return hung_ > 0; });
}

void NavFake::set_token_delay(std::chrono::milliseconds delay) {
    set_answer_delay("tokenExchange", delay);
}

// Applies to every later request of that operation until set again; zero or negative means no
// wait.
void NavFake::set_answer_delay(const std::string& operation, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_delays_[operation] = delay;
}

// Faults queue first in, first out per operation, one consumed by each request of that operation.
void NavFake::fail_next(const std::string& operation, NavQueryFault fault, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int added = 0; added < count; ++added) query_faults_[operation].push_back(fault);
}

// Each rewrite changes one reply only, and that reply goes out with status 200 whatever its own
// status was.
void NavFake::rewrite_next(const std::string& operation, Rewrite rewrite) {
    std::lock_guard<std::mutex> lock(mutex_);
    rewrites_[operation].push_back(std::move(rewrite));
}

void NavFake::answer_taxpayer_badly(NavTaxpayerFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    taxpayer_faults_.push_back(fault);
}

void NavFake::refuse_next_on_processing(NavMessage reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_refusal_ = std::move(reason);
}

void NavFake::set_gateway_delay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    gateway_delay_ = delay;
}

// Every request is recorded in calls_, whatever becomes of it. The order is: delay, take one query
// fault and one rewrite, answer outside the lock, then possibly one reply fault.
void NavFake::handle(const httplib::Request& request, httplib::Response& response) {
    NavCall call;
    call.request = record(request);
    const std::string prefix = "/invoiceService/v3/";
    // The path is cut at the prefix's length. An unknown operation gets a bare 404 and is recorded
    // without being parsed.
    call.operation = call.request.path.substr(prefix.size());
    if (operation_root(call.operation).empty()) {
        response.status = 404;
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Taken before any delay, so a refusal's header carries the arrival time rather than the time
    // after waiting.
    call.service_time = std::chrono::system_clock::to_time_t(service_now());
    if (auto delay = answer_delays_.find(call.operation); delay != answer_delays_.end() && delay->second.count() > 0) {
        // Waits without the lock, so the server goes on answering everything else meanwhile.
        hung_changed_.wait_for(lock, delay->second, [this] { return stopping_; });
    }
    std::optional<NavQueryFault> query_fault;
    if (auto queued = query_faults_.find(call.operation); queued != query_faults_.end() && !queued->second.empty()) {
        query_fault = queued->second.front();
        queued->second.erase(queued->second.begin());
    }
    Rewrite rewrite;
    if (auto queued = rewrites_.find(call.operation); queued != rewrites_.end() && !queued->second.empty()) {
        rewrite = std::move(queued->second.front());
        queued->second.erase(queued->second.begin());
    }
    lock.unlock();

    // The body is never parsed here, so the request id is not taken and the same request can be
    // sent again.
    if (query_fault == NavQueryFault::unavailable) {
        lock.lock();
        calls_.push_back(call);
        lock.unlock();
        response.status = 503;
        response.set_content("<html><body><h1>503 Service Unavailable</h1></body></html>", "text/html");
        return;
    }
    // Runs unlocked because answer takes mutex_ itself, and std::mutex is not recursive.
    Reply reply = query_fault == NavQueryFault::error ? failed(call, request.body) : answer(call, request.body);
    lock.lock();
    reply.xml = with_front_time(reply.xml, front_offset_);
    NavReplyFault fault = NavReplyFault::none;
    // Reply faults hit only manageInvoice replies that carried no error and had no query fault, so
    // a refused or failed submission is never lost on its way back.
    if (call.operation == "manageInvoice" && call.error_code.empty() && !query_fault) {
        if (!next_faults_.empty()) {
            fault = next_faults_.front();
            next_faults_.erase(next_faults_.begin());
        } else if (reply_policy_) {
            fault = reply_policy_();
        }
    }
    calls_.push_back(call);
    // The submission stays stored, but its receipt is pushed forward by gateway_delay_;
    // registered() and the processing stage therefore see it only that much later.
    if (fault == NavReplyFault::gateway) {
        // The front gave up on the backend, which registers the submission a little later.
        const std::string transaction_id = element_text(reply.xml, "transactionId");
        for (Submission& submitted : submissions_) {
            if (submitted.transaction_id != transaction_id) continue;
            submitted.received += gateway_delay_;
            submitted.ins_date += std::chrono::duration_cast<std::chrono::system_clock::duration>(gateway_delay_);
        }
        lock.unlock();
        response.status = 504;
        response.set_content("<html><body><h1>504 Gateway Time-out</h1></body></html>", "text/html");
        return;
    }
    // The release count is read before waiting, so only a release_hung call made after this reply
    // is held frees it.
    if (fault == NavReplyFault::hang) {
        ++hung_;
        hung_changed_.notify_all();
        const std::uint64_t releases = releases_;
        // Bounded, so that a forgotten hold never keeps a server thread for good.
        hung_changed_.wait_for(lock, std::chrono::minutes(2), [&] { return stopping_ || releases_ != releases; });
        --hung_;
    }
    lock.unlock();
    // Covers every reply fault (a held reply is still cut after release) and drop: the length is
    // declared but no bytes follow.
    if (fault != NavReplyFault::none || query_fault == NavQueryFault::drop) {
        // A content provider that gives nothing: the connection closes right after the headers.
        response.set_content_provider(reply.xml.size(), "application/xml",
                                      [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
    // Sends the first half with status 200: a 1000-byte reply is sent as its first 500 bytes.
    if (query_fault == NavQueryFault::garbled) {
        response.status = 200;
        response.set_content(reply.xml.substr(0, reply.xml.size() / 2), "application/xml;charset=UTF-8");
        return;
    }
    // A rewrite takes effect only when no drop, garble or reply fault applied.
    if (rewrite) {
        response.status = 200;
        response.set_content(rewrite(reply.xml), "application/xml;charset=UTF-8");
        return;
    }
    response.status = reply.status;
    response.set_content(reply.xml, "application/xml;charset=UTF-8");
}

// The service failing on its side: the request is not carried out, and its id is not taken.
NavFake::Reply NavFake::failed(NavCall& call, const std::string& body) {
    // Only the root and request id are read, for the record and for the reply header; an
    // unparsable body leaves the id empty, so the reply says UNKNOWN. The id is not added to the
    // seen set.
    if (DocPtr doc = parse_strict(body)) {
        xmlNodePtr root = xmlDocGetRootElement(doc.get());
        call.root = root ? reinterpret_cast<const char*>(root->name) : "";
        call.request_id = child_text(root, common_ns, "requestId");
    }
    return refused(call, 500, "OPERATION_FAILED", "A művelet végrehajtása nem sikerült, próbálja újra később");
}
