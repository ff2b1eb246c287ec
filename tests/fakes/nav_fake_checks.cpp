// The tax-authority fake checks each request as the service does (well-formed, valid against the API
// schema, a new request id, a timestamp within a day, the user, its password hash and tax number, the
// request signature) and hands it to its operation's answer, or refuses it.
#include "tests/fakes/nav_fake_internal.h"

#include <mutex>

using namespace nav_fake;

// Stores the code and message on the call so the recorded call shows why it was refused, then
// builds a GeneralErrorResponse holding only header, result and software. Its header timestamp is
// the call's arrival time (service_time), not the clock at refusal.
NavFake::Reply NavFake::refused(NavCall& call, int status, const std::string& code, const std::string& message) {
    call.error_code = code;
    call.error_message = message;
    return Reply{status, reply_start("GeneralErrorResponse", call.request_id, code, message, call.service_time) +
                             "</GeneralErrorResponse>"};
}

// Always status 200 with funcCode OK, because reply_start gets an empty error code; `content` goes
// between the result/software start and the closing tag of the operation's reply root.
NavFake::Reply NavFake::replied(const Asked& asked, const std::string& content) {
    return Reply{200, reply_start(asked.reply_root, asked.call.request_id, "", "", asked.now) + content + "</" +
                          asked.reply_root + ">"};
}

// Checks run in a fixed order and the first failure refuses: well-formed, right root, schema,
// unused id, timestamp, user, signature. The request id is read before the root check, so even a
// refusal for a wrong root echoes the id that was sent.
NavFake::Reply NavFake::answer(NavCall& call, const std::string& body) {
    DocPtr doc = parse_strict(body);
    if (!doc) return refused(call, 400, "INVALID_REQUEST", "The request is not well-formed XML");
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    call.root = root ? reinterpret_cast<const char*>(root->name) : "";
    call.request_id = child_text(root, common_ns, "requestId");
    if (!is_element(root, api_ns, operation_root(call.operation).c_str()))
        return refused(call, 400, "INVALID_REQUEST", "The request element does not fit the operation");
    const std::string problem = validate(schema_folder_, doc.get());
    if (!problem.empty()) return refused(call, 400, "INVALID_REQUEST", "Schema violation: " + problem);

    call.timestamp = child_text(root, common_ns, "timestamp");
    call.login = child_text(root, common_ns, "login");
    call.password_hash = child_text(root, common_ns, "passwordHash");
    call.tax_number = child_text(root, common_ns, "taxNumber");
    call.request_signature = child_text(root, common_ns, "requestSignature");

    // The seen-id set is shared by all server threads. The id is taken here, before the timestamp,
    // user and signature checks, so a request refused by any later check has still used up its id.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!seen_request_ids_.insert(call.request_id).second)
        return refused(call, 400, "REQUEST_ID_NOT_UNIQUE", "The request id has been used before");

    std::time_t sent = 0;
    std::string time_digits;
    const std::time_t now = std::chrono::system_clock::to_time_t(service_now());
    // Accepts one day either side of the service clock: with now = 1000000, `sent` may be anywhere
    // from 913600 to 1086400. A timestamp that cannot be split fails as well.
    if (!timestamp_parts(call.timestamp, sent, time_digits) || sent < now - 86400 || sent > now + 86400)
        return refused(call, 400, "INVALID_REQUEST", "The timestamp is not within a day of the server time");

    auto user = users_.find(call.login);
    if (user == users_.end() || sha512_upper(user->second.password) != call.password_hash ||
        user->second.tax_number != call.tax_number)
        return refused(call, 401, "INVALID_SECURITY_USER", "Helytelen authentikációs adatok!");

    // A submission signs the hash of each invoice operation, in order, after the key.
    Asked asked{call, root, user->second, now, call.root.substr(0, call.root.size() - 7) + "Response", {}};
    // The reply root above is the request root less its seven-letter "Request", so
    // ManageInvoiceRequest gives ManageInvoiceResponse; the root check earlier guarantees that
    // suffix. `extra` stays empty for every other operation.
    std::string extra;
    if (call.operation == "manageInvoice") {
        xmlNodePtr list = find_element(root, api_ns, "invoiceOperations");
        // Walks only the direct children of invoiceOperations, skipping text and other elements;
        // each item's operation and data feed both the signature and the answer, in document
        // order.
        for (xmlNodePtr item = list ? list->children : nullptr; item; item = item->next) {
            if (!is_element(item, api_ns, "invoiceOperation")) continue;
            const std::string operation = child_text(item, api_ns, "invoiceOperation");
            const std::string data = child_text(item, api_ns, "invoiceData");
            extra += sha3_512_upper(operation + data);
            asked.invoices.emplace_back(operation, data);
        }
    }
    // The signature is the uppercase SHA3-512 hex of request id, the 14 timestamp digits, the
    // user's signing key and, for a submission, the per-invoice hashes; compared as exact strings.
    if (sha3_512_upper(call.request_id + time_digits + user->second.signing_key + extra) != call.request_signature)
        return refused(call, 400, "INVALID_REQUEST_SIGNATURE", "Helytelen kérés aláírás!");

    // The root check has already tied the operation to one of the seven known roots, so anything
    // not matched above is queryInvoiceData.
    if (call.operation == "tokenExchange") return answer_token_exchange(asked);
    if (call.operation == "queryTaxpayer") return answer_taxpayer(asked);
    if (call.operation == "manageInvoice") return answer_manage_invoice(asked);
    if (call.operation == "queryTransactionStatus") return answer_transaction_status(asked);
    if (call.operation == "queryTransactionList") return answer_transaction_list(asked);
    if (call.operation == "queryInvoiceCheck") return answer_invoice_check(asked);
    return answer_invoice_data(asked);
}
