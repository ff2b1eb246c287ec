// The tax-authority fake's answer to each operation, once a request has passed the checks.
#include "tests/fakes/nav_fake_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace nav_fake;

namespace {

// An InvoiceTimestampType ("2024-03-01T10:20:30Z", up to three decimals; schema-checked already).
bool parse_instant(const std::string& text, SystemTime& instant) {
    // Whole seconds come from timestamp_parts, and a false from it passes straight up, so
    // answer_transaction_list refuses the interval as INVALID_REQUEST.
    std::time_t seconds = 0;
    std::string digits;
    if (!timestamp_parts(text, seconds, digits)) return false;
    // The fraction digits after the '.' at position 19 weigh 100, 10 and 1 milliseconds:
    // "10:20:30.25Z" gives 2*100 + 5*10 = 250 ms. Without a '.', millis stays 0, and a fourth
    // digit would weigh 0.
    int millis = 0, scale = 100;
    for (std::size_t at = 20; text[19] == '.' && at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
         ++at, scale /= 10)
        millis += (text[at] - '0') * scale;
    instant = std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(millis);
    return true;
}

// Renders an instant as UTC text to the millisecond, the way insDate goes out in the transaction
// list and the invoice data's audit data. The three digits take the place of characters 20 to 22
// of utc's text: 1709288430250 ms gives the seconds 1709288430 and the fraction "250".
std::string instant_text(SystemTime instant) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
    std::string text = utc(static_cast<std::time_t>(millis / 1000));
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%03d", static_cast<int>(millis % 1000));
    return text.replace(20, 3, fraction);
}

// One invoice's processing result, as queryTransactionStatus gives it.
struct InvoiceResult {
    std::string status;
    std::vector<NavMessage> messages;
    std::string data;  // Base64, as sent
};

// Results are numbered from 1 in the order given. originalRequest goes in only when the request
// asked for it and the data is not empty, so an empty shown original leaves the element out.
std::string processing_results(const std::vector<InvoiceResult>& results, bool with_original) {
    std::string xml = "<processingResults>";
    for (std::size_t index = 0; index < results.size(); ++index) {
        const InvoiceResult& result = results[index];
        xml += "<processingResult>" + element("index", std::to_string(index + 1)) +
               element("invoiceStatus", result.status);
        // The schema wants every technical message before the first business one.
        for (const NavMessage& message : result.messages) {
            // Two passes over the same messages keep the technical ones (ns2 prefix) ahead of the
            // business ones, whatever order the test put them in.
            if (!message.technical) continue;
            xml += "<technicalValidationMessages>" + element("ns2:validationResultCode", message.result_code) +
                   element("ns2:validationErrorCode", message.error_code) + element("ns2:message", message.message) +
                   "</technicalValidationMessages>";
        }
        for (const NavMessage& message : result.messages) {
            if (message.technical) continue;
            xml += "<businessValidationMessages>" + element("validationResultCode", message.result_code) +
                   element("validationErrorCode", message.error_code) + element("message", message.message) +
                   "</businessValidationMessages>";
        }
        xml += "<compressedContentIndicator>false</compressedContentIndicator>";
        if (with_original && !result.data.empty()) xml += element("originalRequest", result.data);
        xml += "</processingResult>";
    }
    return xml + "<originalRequestVersion>3.0</originalRequestVersion></processingResults>";
}

// The taxpayer block of a queryTaxpayer reply: vatCode and countyCode only when set, incorporation
// always ORGANIZATION, every address in HU, and no address list at all for a taxpayer without
// addresses.
std::string taxpayer_data(const NavTaxpayer& found) {
    std::string xml = "<taxpayerData>" + element("taxpayerName", found.name) + "<taxNumberDetail>" +
                      element("ns3:taxpayerId", found.id);
    if (!found.vat_code.empty()) xml += element("ns3:vatCode", found.vat_code);
    if (!found.county_code.empty()) xml += element("ns3:countyCode", found.county_code);
    xml += "</taxNumberDetail><incorporation>ORGANIZATION</incorporation>";
    if (!found.addresses.empty()) {
        xml += "<taxpayerAddressList>";
        for (const NavAddress& address : found.addresses) {
            xml += "<taxpayerAddressItem>" + element("taxpayerAddressType", address.type) + "<taxpayerAddress>" +
                   element("ns3:countryCode", "HU") + element("ns3:postalCode", address.postal_code) +
                   element("ns3:city", address.city) + element("ns3:streetName", address.street_name) +
                   element("ns3:publicPlaceCategory", address.public_place_category);
            // Name and pointer pairs let the five optional address parts share one check for
            // emptiness, in the schema's order.
            const std::pair<const char*, const std::string*> optional[] = {
                {"ns3:number", &address.number},       {"ns3:building", &address.building},
                {"ns3:staircase", &address.staircase}, {"ns3:floor", &address.floor},
                {"ns3:door", &address.door}};
            for (const auto& [name, value] : optional) {
                if (!value->empty()) xml += element(name, *value);
            }
            xml += "</taxpayerAddress></taxpayerAddressItem>";
        }
        xml += "</taxpayerAddressList>";
    }
    return xml + "</taxpayerData>";
}

}  // namespace

// Each token is built from next_number_ and then bumps it: 1 gives the first group 5eed0001 and
// 000000000001 ahead of the fixed suffix. The plain token goes to issued_tokens_ and, tied to the
// caller's login, to open_tokens_, where answer_manage_invoice looks for it. The reply carries it
// encrypted with the user's exchange key, valid for 300 seconds from the request's time.
NavFake::Reply NavFake::answer_token_exchange(Asked& asked) {
    char token[64];
    std::snprintf(token, sizeof token, "%08x-fa4e-4d1b-9c2e-%012d%s", 0x5eed0000 + next_number_, next_number_,
                  "2P0ZHLXBRI2U");
    ++next_number_;
    issued_tokens_.push_back(token);
    open_tokens_[token] = asked.call.login;
    return replied(asked, element("encodedExchangeToken", encrypted_token(token, asked.user.exchange_key)) +
                              element("tokenValidityFrom", utc(asked.now)) +
                              element("tokenValidityTo", utc(asked.now + 300)));
}

NavFake::Reply NavFake::answer_taxpayer(Asked& asked) {
    // A queued fault is taken off the front, so each answer_taxpayer_badly spoils one reply.
    std::optional<NavTaxpayerFault> fault;
    if (!taxpayer_faults_.empty()) {
        fault = taxpayer_faults_.front();
        taxpayer_faults_.erase(taxpayer_faults_.begin());
    }
    auto taxpayer = taxpayers_.find(child_text(asked.root, api_ns, "taxNumber"));
    // An unregistered number gets taxpayerValidity false with no data.
    if (taxpayer == taxpayers_.end()) return replied(asked, "<taxpayerValidity>false</taxpayerValidity>");
    const std::string data = taxpayer_data(taxpayer->second);
    const std::string valid = "<infoDate>2019-09-11T00:00:00.000Z</infoDate><taxpayerValidity>true</taxpayerValidity>";
    if (!fault) return replied(asked, valid + data);
    switch (*fault) {
    case NavTaxpayerFault::error:
        // Setting error_code records the call as refused. The reply is the error header with the
        // taxpayer data after it, served with HTTP 500.
        asked.call.error_code = "OPERATION_FAILED";
        return Reply{500, reply_start(asked.reply_root, asked.call.request_id, asked.call.error_code,
                                      "Az adózói adatok most nem kérdezhetők le, próbálja újra később", asked.now) +
                              data + "</" + asked.reply_root + ">"};
    case NavTaxpayerFault::commented:
        return replied(asked, "<taxpayerValidity>false</taxpayerValidity><!--" + data + "-->");
    case NavTaxpayerFault::invalid:
        return replied(asked, "<taxpayerValidity>false</taxpayerValidity>" + data);
    case NavTaxpayerFault::cut_short: {
        // The whole valid reply is built and then cut before its last "</taxpayerData>", so it
        // ends after the address list, or after incorporation when there are no addresses.
        const std::string whole = replied(asked, valid + data).xml;
        return Reply{200, whole.substr(0, whole.rfind("</taxpayerData>"))};
    }
    }
    return replied(asked, valid + data);
}

// The token must be open and issued to this same login. Otherwise the request gets 400
// INVALID_EXCHANGE_TOKEN and no transaction is made.
NavFake::Reply NavFake::answer_manage_invoice(Asked& asked) {
    const std::string token = child_text(asked.root, api_ns, "exchangeToken");
    auto open = open_tokens_.find(token);
    if (open == open_tokens_.end() || open->second != asked.call.login)
        return refused(asked.call, 400, "INVALID_EXCHANGE_TOKEN", "Érvénytelen adatszolgáltatási token!");
    open_tokens_.erase(open);  // a token serves one submission
    const std::string id = new_transaction_id();

    // Fields go in declaration order: id, login, the user's tax number, insDate on the service's
    // clock, the steady time that starts the processing delay, not latched, no invoices yet,
    // neither foreign nor an annulment.
    Submission received{id, asked.call.login, asked.user.tax_number, service_now(), std::chrono::steady_clock::now(),
                        false, {}, false, false};
    // Each invoice is checked against the submission as built so far, passed in as `received`.
    for (auto& [operation, data] : asked.invoices) received.invoices.push_back(checked_invoice(received, operation, data));
    // next_refusal_ is one-shot: it marks every invoice of this submission only, and the reset
    // leaves later submissions alone.
    if (next_refusal_) {
        // Refused on processing: aborted as a duplicate is, with its own reason.
        for (Submission::Invoice& invoice : received.invoices) {
            invoice.duplicate = true;
            invoice.refusal = next_refusal_;
        }
        next_refusal_.reset();
    }
    submissions_.push_back(std::move(received));
    return replied(asked, element("transactionId", id));
}

// A transaction the test set wins over a submission with the same id. returnOriginalRequest counts
// as yes when it reads "true" or "1".
NavFake::Reply NavFake::answer_transaction_status(Asked& asked) {
    const std::string transaction_id = child_text(asked.root, api_ns, "transactionId");
    const std::string original = child_text(asked.root, api_ns, "returnOriginalRequest");
    const bool with_original = original == "true" || original == "1";
    std::vector<InvoiceResult> results;
    if (auto set = transactions_.find(transaction_id); set != transactions_.end()) {
        // As the test set it: every invoice (at least one) with the transaction's status and messages.
        const NavTransaction& fixed = set->second;
        // A set transaction with no invoices still yields one result: its status and messages with
        // empty data, so it shows no originalRequest.
        for (std::size_t index = 0; index < std::max<std::size_t>(fixed.invoices.size(), 1); ++index)
            results.push_back({fixed.status, fixed.messages,
                               index < fixed.invoices.size() ? fixed.invoices[index].second : std::string()});
    } else if (const Submission* submitted = submission(transaction_id);
               submitted && submitted->tax_number == asked.user.tax_number && registered(*submitted)) {
        // Another taxpayer's, or one not registered yet, is unknown.
        const Stage at = stage(*submitted);
        // An annulment's result carries no invoice data.
        if (submitted->annulment) results.push_back({at == Stage::processed ? "DONE" : "RECEIVED", {}, ""});
        // RECEIVED and PROCESSING follow the stage. Once processed, a duplicate becomes ABORTED
        // with its own refusal or INVOICE_NUMBER_NOT_UNIQUE, and any other invoice becomes DONE.
        // An original set for the number replaces the data sent.
        for (const Submission::Invoice& invoice : submitted->invoices) {
            const auto shown = shown_originals_.find(invoice.number);
            InvoiceResult result{at == Stage::received ? "RECEIVED" : "PROCESSING", {},
                                 shown == shown_originals_.end() ? invoice.data : shown->second};
            if (at == Stage::processed) result.status = invoice.duplicate ? "ABORTED" : "DONE";
            if (at == Stage::processed && invoice.duplicate)
                result.messages.push_back(invoice.refusal.value_or(number_not_unique));
            results.push_back(std::move(result));
        }
    }
    // An unknown transaction, or one of another taxpayer or not yet registered, gets a reply with
    // no processingResults.
    return replied(asked, results.empty() ? std::string() : processing_results(results, with_original));
}

NavFake::Reply NavFake::answer_transaction_list(Asked& asked) {
    SystemTime from, to;
    // Both ends of insDate must parse, and an interval ending before it starts is refused. Equal
    // ends are allowed.
    xmlNodePtr interval = find_element(asked.root, api_ns, "insDate");
    if (!parse_instant(child_text(interval, api_ns, "dateTimeFrom"), from) ||
        !parse_instant(child_text(interval, api_ns, "dateTimeTo"), to) || to < from)
        return refused(asked.call, 400, "INVALID_REQUEST", "Érvénytelen időintervallum");
    const std::string wanted_status = child_text(asked.root, api_ns, "requestStatus");
    // atoi reads a missing or non-numeric page as 0.
    const int page = std::atoi(child_text(asked.root, api_ns, "page").c_str());

    // The user's transactions received within the interval, in order of receipt; the request status
    // is RECEIVED until processed and FINISHED after.
    std::vector<std::pair<const Submission*, std::string>> listed;
    for (const Submission& submitted : submissions_) {
        // A submission is FINISHED in the list only once processed. An empty requestStatus lets
        // every status through, and only the caller's own, registered submissions within the
        // interval, ends included, are listed.
        const std::string status = stage(submitted) == Stage::processed ? "FINISHED" : "RECEIVED";
        if (submitted.login == asked.call.login && registered(submitted) && submitted.ins_date >= from &&
            submitted.ins_date <= to && (wanted_status.empty() || wanted_status == status))
            listed.emplace_back(&submitted, status);
    }
    const std::size_t size = static_cast<std::size_t>(list_page_size_);
    // None listed: no page at all (unless the test makes it claim some).
    const std::size_t pages = (listed.size() + size - 1) / size + static_cast<std::size_t>(list_extra_pages_);
    std::string xml = "<transactionListResult>" + element("currentPage", std::to_string(page)) +
                      element("availablePage", std::to_string(pages));
    // Page p covers indexes (p-1)*size up to p*size-1, cut at the list's end: page 2 of 100 is 100
    // to 199.
    for (std::size_t index = (static_cast<std::size_t>(page) - 1) * size;
         index < listed.size() && index < static_cast<std::size_t>(page) * size; ++index) {
        const Submission& submitted = *listed[index].first;
        xml += "<transaction>" + element("insDate", instant_text(submitted.ins_date)) +
               element("insCusUser", submitted.login) + element("source", "MGM") +
               element("transactionId", submitted.transaction_id) + element("requestStatus", listed[index].second) +
               element("technicalAnnulment", submitted.annulment ? "true" : "false") +
               "<originalRequestVersion>3.0</originalRequestVersion>" +
               element("itemCount", std::to_string(std::max<std::size_t>(submitted.invoices.size(), 1))) +
               "</transaction>";
    }
    return replied(asked, xml + "</transactionListResult>");
}

NavFake::Reply NavFake::answer_invoice_check(Asked& asked) {
    // known_invoice looks for the number under the asking user's tax number. Per the header, a
    // submission's invoices are found only after processing.
    const auto [found, index] = known_invoice(child_text(asked.root, api_ns, "invoiceNumber"), asked.user.tax_number);
    return replied(asked, element("invoiceCheckResult", found ? "true" : "false"));
}

NavFake::Reply NavFake::answer_invoice_data(Asked& asked) {
    const auto [found, index] = known_invoice(child_text(asked.root, api_ns, "invoiceNumber"), asked.user.tax_number);
    // An unknown number gets a reply with no invoiceDataResult.
    if (!found) return replied(asked, "");
    // The audit data index is the invoice's place in its submission, counted from 1, and insdate
    // is the submission's reception time to the millisecond.
    return replied(asked, "<invoiceDataResult>" + element("invoiceData", found->invoices[index].data) + "<auditData>" +
                              element("insdate", instant_text(found->ins_date)) + element("insCusUser", found->login) +
                              element("source", "MGM") + element("transactionId", found->transaction_id) +
                              element("index", std::to_string(index + 1)) + element("originalRequestVersion", "3.0") +
                              "</auditData><compressedContentIndicator>false</compressedContentIndicator>"
                              "</invoiceDataResult>");
}
