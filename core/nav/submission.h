// One invoice submission: what it sends and how it ended.
#pragma once

#include <string>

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
        store_failed,   // nothing sent: this computer's record of the report could not be written
    };
    Outcome outcome = Outcome::not_reached;
    std::string text;
};

namespace nav {

// The operation (CREATE or STORNO) and the Base64 invoice data a submission sends; `error` holds
// the validation message when the data is not valid (nothing may be sent).
struct NavPayload {
    std::string operation;
    std::string data;
    std::string error;
};

}  // namespace nav
