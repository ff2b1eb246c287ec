// The loopback tax authority: its construction and what a test sets up in it and reads back. Its
// requests are checked in nav_fake_checks.cpp, answered per operation in nav_fake_answers.cpp and
// faulted as a test asks in nav_fake_faults.cpp; nav_fake_submissions.cpp keeps the submissions and
// nav_fake_xml.cpp the XML and digests.
#include "tests/fakes/nav_fake_internal.h"

#include <algorithm>
#include <cstdio>
#include <random>

using namespace nav_fake;

NavFake::NavFake(const std::string& schema_folder) : schema_folder_(schema_folder) {
    api_schema(schema_folder_);  // fail at once on a missing or broken schema
    // The authority's transaction ids are never given twice: another fake of the same process (a test
    // after another, on a port used before, under the same fixed clock) gives other ones.
    char tag[16];
    std::snprintf(tag, sizeof tag, "%06x", static_cast<unsigned>(std::random_device{}() & 0xffffff));
    transaction_prefix_ = std::string("FAKE") + tag;
    route("POST", "/invoiceService/v3/*", [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    });
}

NavFake::~NavFake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    hung_changed_.notify_all();
    stop();
}

ScopedEnv::Values NavFake::env() const {
    return {{"TAVRIN_NAV_URL", url()}};
}

void NavFake::add_user(NavUser user) {
    std::lock_guard<std::mutex> lock(mutex_);
    users_[user.login] = std::move(user);
}

void NavFake::add_taxpayer(NavTaxpayer taxpayer) {
    std::lock_guard<std::mutex> lock(mutex_);
    taxpayers_[taxpayer.id] = std::move(taxpayer);
}

void NavFake::set_transaction(const std::string& transaction_id, NavTransaction transaction) {
    std::lock_guard<std::mutex> lock(mutex_);
    transactions_[transaction_id] = std::move(transaction);
}

NavTransaction NavFake::transaction(const std::string& transaction_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = transactions_.find(transaction_id);
    if (found != transactions_.end()) return found->second;
    const Submission* submitted = submission(transaction_id);
    if (!submitted) return NavTransaction{};
    // A submission as it stands: aborted when every invoice in it is, with the reasons.
    NavTransaction now;
    const Stage at = stage(*submitted);
    bool all_aborted = true;
    for (const Submission::Invoice& invoice : submitted->invoices) {
        now.invoices.emplace_back(invoice.operation, invoice.data);
        if (invoice.duplicate && at == Stage::processed)
            now.messages.push_back(invoice.refusal.value_or(number_not_unique));
        all_aborted = all_aborted && invoice.duplicate;
    }
    now.status = at == Stage::received     ? "RECEIVED"
                 : at == Stage::processing ? "PROCESSING"
                 : all_aborted             ? "ABORTED"
                                           : "DONE";
    return now;
}

std::vector<NavCall> NavFake::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> NavFake::issued_tokens() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return issued_tokens_;
}

void NavFake::set_processing_delay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    // What the service has processed it does not take back: a longer delay holds only what is open.
    for (Submission& submission : submissions_) submission.processed = stage(submission) == Stage::processed;
    processing_delay_ = delay;
}

std::vector<std::string> NavFake::accepted_numbers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> numbers;
    for (const Submission& submission : submissions_) {
        if (submission.foreign) continue;
        for (const Submission::Invoice& invoice : submission.invoices)
            if (!invoice.duplicate) numbers.push_back(invoice.number);
    }
    return numbers;
}

std::vector<std::string> NavFake::received_numbers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> numbers;
    for (const Submission& submission : submissions_) {
        if (submission.foreign) continue;
        for (const Submission::Invoice& invoice : submission.invoices)
            if (invoice.operation == "CREATE") numbers.push_back(invoice.number);
    }
    return numbers;
}

void NavFake::set_list_page_size(int size) {
    std::lock_guard<std::mutex> lock(mutex_);
    list_page_size_ = std::max(size, 1);
}

void NavFake::set_list_extra_pages(int extra) {
    std::lock_guard<std::mutex> lock(mutex_);
    list_extra_pages_ = std::max(extra, 0);
}

void NavFake::set_clock_offset(std::chrono::seconds offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_offset_ = offset;
}

void NavFake::set_front_clock_offset(std::chrono::seconds offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    front_offset_ = offset;
}

void NavFake::set_original_request(const std::string& invoice_number, const std::string& shown) {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_originals_[invoice_number] = shown;
}
