// One invoice submission: what it sends and how it ended.
#pragma once

#include "core/store/store_failure.h"
#include "core/store/store_read.h"
#include "json11/json11.hpp"

#include <string>
#include <vector>

class Core;

// How one invoice submission ended.
struct NavSubmission {
    enum class Outcome {
        accepted,       // text: the transaction id
        refused,        // text: the service's message or the validation text; nothing is kept there
        not_reached,    // the service was not reached before the invoice went out: nothing sent
        unavailable,    // the service said it is briefly unavailable (503 without a reply of its own)
                        // before the invoice went out: nothing sent
        unknown,        // the invoice went out and no answer came back
        window_closed,  // nothing sent: the report's window for sending had run out
        cloud_failed,   // nothing sent: the company's shared record could not be written to say it is sent
        store_failed,   // nothing sent: this computer's record of the report could not be written, or the store
                        // refused what the request is built from
    };
    Outcome outcome = Outcome::not_reached;
    std::string text;
};

namespace nav {

// The operation (CREATE or STORNO) and the Base64 invoice data a submission sends; `error` holds
// the validation message when the data is not valid (nothing may be sent). `unread` says why the
// store refused a setting the data is built from: then there is no data, nothing may be sent, and
// the invoice is not refused (it is reported again once the store answers).
struct NavPayload {
    std::string operation;
    std::string data;
    std::string error;
    StoreFailure unread = StoreFailure::none;
};

// The InvoiceData document of an invoice (Core::nav_invoice_data_xml), or the store's refusal of the
// tax classes, units or supplier it is built from.
store::StoreRead<std::string> invoice_data(Core& core, const std::vector<json11::Json>& lines,
                                           const json11::Json::object& document, const std::string& pdf_base64);

}  // namespace nav
