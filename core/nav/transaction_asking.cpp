// Asking the authority about one submission: a request within the call's time, what one transaction
// carried (identified by the invoice data it gave back), and the invoice it holds under a number.
// What could not be read is a failure of the authority, never taken as proof of anything.
#include "core/Core.h"
#include "core/nav/report_internal.h"
#include "core/nav/transactions_internal.h"
#include "core/nav/xml.h"

#include <cstdio>
#include <map>
#include <mutex>

using json11::Json;
using namespace nav_transactions;

namespace {

// Finished transactions with readable content, asked once per run; known by the service, the user,
// the transaction and its time of receipt, so that nothing of one service is taken for another's.
std::mutex known_mutex;
// Entries only come from remember and are never erased in this file, so a transaction cached here
// is not asked again for the rest of the process.
std::map<std::string, Identified> known;

// On a miss, out is left as the caller passed it; on a hit, it gets a copy of the cached result,
// taken under the same mutex that remember writes under.
bool known_transaction(const std::string& key, Identified& out) {
    std::lock_guard<std::mutex> lock(known_mutex);
    auto found = known.find(key);
    if (found == known.end()) return false;
    out = found->second;
    return true;
}

// Only a finished transaction whose invoices were all readable is cached. An open one may still
// change, and an unreadable one is asked again on the next call. A later answer under the same key
// replaces the earlier one.
void remember(const std::string& key, const Identified& identified) {
    if (!identified.finished || !identified.readable) return;
    std::lock_guard<std::mutex> lock(known_mutex);
    known[key] = identified;
}

// Removes spaces, tabs and line breaks, for example "ab c\n" becomes "abc". This lets the digest
// and the decoder see the same Base64 text however the authority wrapped it.
std::string without_whitespace(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
    return out;
}

// The validation messages of an aborted processing result, one per line.
std::string abort_reason(const std::string& result) {
    // Technical messages come first, then business ones. Each line is "code: message", or
    // whichever of the two is present. A message with neither is skipped. When nothing is left,
    // "ABORTED" is returned, so the reason is never empty.
    std::string text;
    for (const char* kind : {"technicalValidationMessages", "businessValidationMessages"}) {
        for (const std::string& message : xml_elements(result, kind)) {
            std::string line = xml_tag_value(message, "validationErrorCode");
            const std::string said = xml_tag_value(message, "message");
            if (!said.empty()) line += (line.empty() ? "" : ": ") + said;
            if (line.empty()) continue;
            text += (text.empty() ? "" : "\n") + line;
        }
    }
    return text.empty() ? std::string("ABORTED") : text;
}

// Reads the number and the digests of one Base64 invoice data; false when it is not invoice data.
bool read_content(const std::string& base64, Carried& carried) {
    // The data digest is taken over the stripped Base64 text, while the content digest and the
    // material come from the decoded XML. When false is returned, carried is untouched.
    const std::string data = without_whitespace(base64);
    std::string decoded = data;
    // The copy is cut to the length that base64_decode returns, so no bytes past the decoded data
    // are searched.
    decoded.resize(base64_decode(decoded.size(), decoded.data()));
    const std::vector<std::string> numbers = xml_elements(decoded, "invoiceNumber");
    if (data.empty() || numbers.empty()) return false;
    carried.number = xml_unescaped(numbers.front());
    carried.data_digest = sha3_512_hex(data);
    carried.content_digest = nav_content_digest(decoded);
    carried.material = nav_invoice_material(decoded);
    return true;
}

}  // namespace

namespace nav_transactions {

std::string told(bool hungarian, const std::string& hu, const std::string& en) {
    return hungarian ? hu : en;
}

// Sorts a reply that was not ok. A 503 without the authority's own funcCode means the service is
// unavailable, not that it answered. An empty body keeps NavFound's initial state. An ERROR reply
// is refused with its message, falling back to errorCode and then "ERROR". Anything else is
// refused as unreadable and noted on stderr.
NavFound no_answer(const Reply& reply, bool hungarian) {
    NavFound found;
    const bool its_own = !xml_tag_value(reply.xml, "funcCode").empty();
    if (reply.status == 503 && !its_own) {
        found.state = NavFound::State::unavailable;
        return found;
    }
    if (reply.xml.empty()) return found;
    found.state = NavFound::State::refused;
    if (xml_tag_value(reply.xml, "funcCode") == "ERROR") {
        found.message = xml_tag_value(reply.xml, "message");
        if (found.message.empty()) found.message = xml_tag_value(reply.xml, "errorCode");
        if (found.message.empty()) found.message = "ERROR";
        return found;
    }
    std::fprintf(stderr, "Tavrin: a reply of the tax authority was refused (cut short or malformed)\n");
    found.message = told(hungarian, "A NAV válasza nem olvasható (csonka vagy hibás).",
                         "The authority's reply cannot be read (cut short or malformed).");
    return found;
}

// When the bound allows no more asking, no request is sent and only out_of_time is set. Otherwise
// answered follows XmlReply's check. The reply's time is noted even for a failed reply, as 0 when
// it has no readable timestamp.
Reply asked(const std::string& body, const char* request_element, const char* operation,
            const Json::object& credentials, const Bound& bound) {
    Reply reply;
    if (!bound.may_ask()) {
        reply.out_of_time = true;
        return reply;
    }
    const Json answer = nav_request(body, request_element, operation, credentials);
    reply.xml = answer["xml"].string_value();
    reply.status = static_cast<long>(answer["status"].number_value());
    reply.answered = XmlReply(reply.xml).ok();
    nav_report::note_service_time(nav_reply_time(reply.xml));
    return reply;
}

NavFound found_as(NavFound::State state, std::string transaction_id, std::string message) {
    NavFound found;
    found.state = state;
    found.transaction_id = std::move(transaction_id);
    found.message = std::move(message);
    return found;
}

NavFound unread(NavFound::Gap gap) {
    NavFound found;
    found.state = NavFound::State::unread;
    found.gap = gap;
    return found;
}

// DONE and ABORTED are final. Together with the three open statuses below, these are the only
// statuses identify accepts; any other fails the whole reply.
bool finished_status(const std::string& status) {
    return status == "DONE" || status == "ABORTED";
}

bool open_status(const std::string& status) {
    return status == "RECEIVED" || status == "PROCESSING" || status == "SAVED";
}

// Newlines separate the service URL, user, supplier tax number, transaction id and receipt time.
// The same transaction id seen under another service or user therefore never shares an entry. at
// throws std::out_of_range if either credential is missing.
std::string known_key(const Json::object& credentials, const std::string& transaction_id, const std::string& received) {
    return endpoint_config().nav_url + "\n" + credentials.at("nav_user_id").string_value() + "\n" +
           credentials.at("supplier_identifier_number").string_value() + "\n" + transaction_id + "\n" + received;
}

// The cache is read and filled only when received is non-empty, so a caller passing "" always asks
// afresh. returnOriginalRequest makes the authority send back the invoice data that read_content
// identifies.
Asking identify(const Json::object& credentials, const std::string& transaction_id, const std::string& received,
                bool hungarian, Bound& bound, Identified& out, NavFound& failure) {
    const std::string key = known_key(credentials, transaction_id, received);
    if (!received.empty() && known_transaction(key, out)) return Asking::answered;
    const Reply reply = asked("<transactionId>" + xml_escaped(transaction_id) +
                                  "</transactionId><returnOriginalRequest>true</returnOriginalRequest>",
                              "QueryTransactionStatusRequest", "queryTransactionStatus", credentials, bound);
    if (reply.out_of_time) return Asking::out_of_time;
    const std::string& status = reply.xml;
    if (!reply.answered) {
        failure = no_answer(reply, hungarian);
        return Asking::failed;
    }
    // Any answered reply counts as progress, even one that holds no results.
    bound.progressed = true;
    Identified identified;
    // finished starts true and is ANDed per result, so for example DONE plus PROCESSING leaves it
    // false.
    identified.finished = true;
    for (const std::string& result : xml_elements(status, "processingResult")) {
        Carried carried;
        carried.status = xml_tag_value(result, "invoiceStatus");
        if (!finished_status(carried.status) && !open_status(carried.status)) {
            failure = no_answer(reply, hungarian);
            return Asking::failed;
        }
        if (carried.status == "ABORTED") carried.message = abort_reason(result);
        if (!read_content(xml_tag_value(result, "originalRequest"), carried)) identified.readable = false;
        identified.finished = identified.finished && finished_status(carried.status);
        identified.invoices.push_back(std::move(carried));
    }
    // Received, its results not given out yet.
    if (identified.invoices.empty()) identified.finished = identified.readable = false;
    if (!received.empty()) remember(key, identified);
    out = std::move(identified);
    return Asking::answered;
}

// Tried in order: the Base64 data digest, then a non-empty content digest, then non-empty
// material, and the last only when our own user submitted the invoice.
bool is_ours(const Core::NavSought& sought, const Carried& carried, bool by_our_user) {
    return carried.data_digest == sought.data_digest ||
           (!sought.content_digest.empty() && carried.content_digest == sought.content_digest) ||
           (by_our_user && !sought.material.empty() && carried.material == sought.material);
}

// The code is searched in the whole joined abort text, so it matches whether it appears as a code
// or inside a message.
bool not_unique(const Carried& carried) {
    return carried.message.find("INVOICE_NUMBER_NOT_UNIQUE") != std::string::npos;
}

// Only the first result is looked at. No result means absent. A malformed transaction id or
// unreadable data gives an unread content gap rather than a guess. A matching invoice is done; any
// other is taken.
NavFound invoice_holder(const Json::object& credentials, const Core::NavSought& sought, bool hungarian,
                        const Bound& bound) {
    const Reply reply =
        asked("<invoiceNumberQuery><invoiceNumber>" + xml_escaped(sought.number) +
                  "</invoiceNumber><invoiceDirection>OUTBOUND</invoiceDirection></invoiceNumberQuery>",
              "QueryInvoiceDataRequest", "queryInvoiceData", credentials, bound);
    // A reply cut short after its result holds no invoice either: it is a failure, never an absence.
    if (!reply.answered) return no_answer(reply, hungarian);
    const std::vector<std::string> results = xml_elements(reply.xml, "invoiceDataResult");
    if (results.empty()) return found_as(NavFound::State::absent);
    const std::string transaction_id = xml_tag_value(results.front(), "transactionId");
    Carried carried;
    if (!is_nav_transaction_id(transaction_id) || !read_content(xml_tag_value(results.front(), "invoiceData"), carried))
        return unread(NavFound::Gap::content);
    const bool by_our_user = xml_tag_value(results.front(), "insCusUser") == credentials.at("nav_user_id").string_value();
    return found_as(is_ours(sought, carried, by_our_user) ? NavFound::State::done : NavFound::State::taken,
                    transaction_id);
}

}  // namespace nav_transactions

// Reads the first six fields of "YYYY-MM-DDTHH:MM:SS" as UTC, turning the year into years since
// 1900 and the month into 0 to 11. A stamp shorter than 19 characters, or one that does not parse,
// yields 0.
std::time_t nav_reply_time(const std::string& reply) {
    const std::string stamp = xml_tag_value(reply, "timestamp");
    std::tm parts{};
    if (stamp.size() < 19 || std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &parts.tm_year, &parts.tm_mon,
                                         &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
        return 0;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return timegm(&parts);
}

// An unreadable store is an unread store gap, while an empty credentials object means no
// credentials are set up. A fresh Bound gives this question its own time.
NavFound Core::nav_invoice_holder(const NavSought& sought) {
    const store::StoreRead<Json::object> read = nav_credentials(sought.tax_number);
    if (!read.found()) return unread(NavFound::Gap::store);
    const Json::object& credentials = *read.found();
    if (credentials.empty()) return found_as(NavFound::State::no_credentials);
    return invoice_holder(credentials, sought, is_hungarian, Bound());
}

NavFound Core::nav_transaction_outcome(const NavSought& sought, const std::string& transaction_id) {
    const store::StoreRead<Json::object> read = nav_credentials(sought.tax_number);
    if (!read.found()) return unread(NavFound::Gap::store);
    const Json::object& credentials = *read.found();
    if (credentials.empty()) return found_as(NavFound::State::no_credentials);
    Bound bound;
    Identified identified;
    NavFound failure;
    // Passing "" as the receipt time skips the cache, so this status is always asked fresh.
    switch (identify(credentials, transaction_id, "", is_hungarian, bound, identified, failure)) {
    case Asking::answered:
        break;
    case Asking::failed:
        return failure;
    case Asking::out_of_time:
        // Not asked in this call: it stands as it was.
        return found_as(NavFound::State::processing, transaction_id);
    }
    // Only the first carried invoice decides the outcome; no results yet means it is still
    // processing.
    if (identified.invoices.empty()) return found_as(NavFound::State::processing, transaction_id);
    const Carried& carried = identified.invoices.front();
    if (carried.status == "DONE") return found_as(NavFound::State::done, transaction_id);
    // A duplicate number: the invoice that holds it tells whether it is this very invoice data (an
    // earlier copy of it arrived) or another one.
    if (carried.status == "ABORTED" && not_unique(carried)) {
        // The same question's second half, asked whatever the call's time.
        NavFound holder = invoice_holder(credentials, sought, is_hungarian, Bound());
        // A duplicate-number abort means some invoice holds the number, so an absent answer
        // contradicts it and is reported as unread content instead.
        return holder.state == NavFound::State::absent ? unread(NavFound::Gap::content) : holder;
    }
    if (carried.status == "ABORTED") return found_as(NavFound::State::aborted, transaction_id, carried.message);
    // RECEIVED, PROCESSING and SAVED all land here.
    return found_as(NavFound::State::processing, transaction_id);
}
