// What the tax authority's own records say of an invoice data sent, and how it is sought there.
#pragma once

#include <ctime>
#include <optional>
#include <string>

// What the tax authority's own records say of one invoice data sent by the technical user.
struct NavFound {
    enum class State {
        done,            // processed and kept (with or without warnings): transaction_id
        processing,      // received, still being processed (transaction_id when known)
        contested,       // another transaction that may carry the number is still being processed
        aborted,         // refused on processing: message
        taken,           // its invoice number is held by another invoice data (transaction_id)
        absent,          // not among the user's transactions of the interval, each of them identified
        unread,          // the records could not be read whole: gap
        unreachable,     // the authority was not reached
        unavailable,     // the authority answered 503 without a reply of its own: briefly unavailable
        refused,         // the authority refused the question, or failed to answer it as it should (a
                         // listing that claims pages it does not give, a reply cut short): message
        no_credentials,  // the technical user's data are missing: nothing was asked
    };
    // What could not be read of an unread one.
    enum class Gap {
        none,
        pages,    // the listing is not read to its end
        content,  // a transaction's content could not be read, and the invoice held under the number
                  // does not tell
        store,    // this computer's store refused a read the question needs: nothing was concluded
    };
    State state = State::unreachable;
    std::string transaction_id;
    std::string message;
    Gap gap = Gap::none;
    // Gap pages: how far the listing has been read (pages read of the pages it has; 0 when unknown).
    int pages_read = 0;
    int pages_total = 0;
};

// The SHA3-512 digest of invoice data XML without its declaration and the blanks between elements.
std::string nav_content_digest(const std::string& invoice_xml);
// What an invoice data XML says the invoice is, whatever its layout, element order or number format:
// its number, the supplier's and the customer's tax numbers, issue and delivery dates, currency, and
// the net, VAT and gross totals per rate and in all; empty when it is no invoice data.
std::string nav_invoice_material(const std::string& invoice_xml);
namespace nav {

// What the authority holds of one invoice data: its SHA3-512 digest, its invoice number, the tax
// number it was sent under, and the interval of receipt on the authority's clock (UTC seconds).
struct NavSought {
    std::string data_digest;
    std::string content_digest;  // nav_content_digest of the invoice data; may be empty
    std::string material;        // nav_invoice_material of the invoice data; may be empty
    std::string number;
    std::string tax_number;
    std::string request_id;      // the report's: how far its listing was read is kept for it alone
    std::time_t from = 0;
    std::time_t to = 0;
};

}  // namespace nav
