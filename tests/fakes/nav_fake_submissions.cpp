// The submissions as the tax-authority fake keeps them: their transaction ids, each invoice's verdict
// at receipt, their stage on the processing delay, the invoices the queries know, and the submissions
// of other software and the annulments a test adds.
#include "tests/fakes/nav_fake_internal.h"

#include "core/Core.h"

#include <cstdio>

using namespace nav_fake;

const NavMessage nav_fake::number_not_unique{false, "ERROR", "INVOICE_NUMBER_NOT_UNIQUE",
                                   "A számlaszám már szerepel a szállító egy korábbi adatszolgáltatásában"};

std::string NavFake::new_transaction_id() {
    char number[24];
    std::snprintf(number, sizeof number, "%020d", next_number_++);
    return transaction_prefix_ + number;
}

// One invoice of a submission as received. The number is taken when an earlier invoice of the
// supplier has it and is not aborted; the verdict is known at receipt, as processing goes in order,
// and shown once processed.
NavFake::Submission::Invoice NavFake::checked_invoice(const Submission& received, const std::string& operation,
                                                      const std::string& data) const {
    auto has_number = [](const Submission& earlier, const std::string& number) {
        for (const Submission::Invoice& invoice : earlier.invoices)
            if (!invoice.duplicate && invoice.number == number) return true;
        return false;
    };
    Submission::Invoice invoice{operation, data, invoice_number(data), false, std::nullopt};
    bool taken = has_number(received, invoice.number);
    for (const Submission& earlier : submissions_)
        taken = taken || (earlier.tax_number == received.tax_number && has_number(earlier, invoice.number));
    invoice.duplicate = operation == "CREATE" && !invoice.number.empty() && taken;
    return invoice;
}

NavFake::Submission& NavFake::add_other_submission(const std::string& login, bool annulment) {
    const std::string id = new_transaction_id();
    const auto user = users_.find(login);
    submissions_.push_back(Submission{id, login, user == users_.end() ? "" : user->second.tax_number, service_now(),
                                      std::chrono::steady_clock::now(), annulment, {}, true, annulment});
    return submissions_.back();
}

std::string NavFake::add_foreign_submission(const std::string& login, const std::string& operation,
                                            const std::string& base64_data) {
    std::lock_guard<std::mutex> lock(mutex_);
    Submission& received = add_other_submission(login, false);
    received.invoices.push_back(checked_invoice(received, operation, base64_data));
    return received.transaction_id;
}

std::string NavFake::add_annulment(const std::string& login) {
    std::lock_guard<std::mutex> lock(mutex_);
    return add_other_submission(login, true).transaction_id;
}

NavFake::Stage NavFake::stage(const Submission& submission) const {
    const auto elapsed = std::chrono::steady_clock::now() - submission.received;
    if (submission.processed || elapsed >= processing_delay_) return Stage::processed;
    return elapsed * 2 < processing_delay_ ? Stage::received : Stage::processing;
}

const NavFake::Submission* NavFake::submission(const std::string& transaction_id) const {
    for (const Submission& candidate : submissions_) {
        if (candidate.transaction_id == transaction_id) return &candidate;
    }
    return nullptr;
}

bool NavFake::registered(const Submission& submission) const {
    return std::chrono::steady_clock::now() >= submission.received;
}

std::chrono::system_clock::time_point NavFake::service_now() const {
    // The process clock (a test may hold it still), as the request timestamps are checked against,
    // with the real clock's milliseconds; whole milliseconds, as insDate carries them, so that a listed
    // time compares equal to itself.
    const auto real = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(real) % 1000;
    return std::chrono::system_clock::from_time_t(clock_now()) + millis + clock_offset_;
}

// Where the supplier's processed submissions hold an invoice of that number that was not aborted:
// the submission and the invoice's place in it; null when nowhere.
std::pair<const NavFake::Submission*, std::size_t> NavFake::known_invoice(const std::string& number,
                                                                         const std::string& tax_number) const {
    for (const Submission& submitted : submissions_) {
        if (submitted.tax_number != tax_number || !registered(submitted) || stage(submitted) != Stage::processed)
            continue;
        for (std::size_t index = 0; index < submitted.invoices.size(); ++index) {
            const Submission::Invoice& invoice = submitted.invoices[index];
            if (!invoice.duplicate && invoice.number == number) return {&submitted, index};
        }
    }
    return {nullptr, 0};
}
