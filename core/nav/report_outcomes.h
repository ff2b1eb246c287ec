// How a report ended, and the draft that keeps the invoice of one that ended unstored.
#pragma once

#include <ctime>
#include <optional>
#include <string>

// What settling the report under way did.
struct NavSettled {
    enum class Result {
        none,     // no report under way
        stored,   // the authority holds it: stored (record_name)
        taken,    // its number is held at the authority by another invoice: nothing stored, the number
                  // is never reported again
        dropped,  // it never reached the authority: the record is gone and the number free
        refused,  // the authority refused it on processing (message): nothing stored, the number free
        waiting,  // still unknown (reason, message)
        unknown,  // settled here, but how it ended is a word this version does not know (a later version
                  // settled it)
    };
    // Why a report is still unknown.
    enum class Reason {
        sending,           // its request may still be on the way
        processing,        // the authority has it and is still processing it
        contested,         // another transaction that may carry its number is still being processed
        unreachable,       // the authority did not answer
        unavailable,       // the authority said it is briefly unavailable (503 without a reply of its own)
        question_refused,  // the authority refused the question (message)
        no_credentials,    // the authority cannot be asked: the technical user's data are missing
        cloud,             // the company's shared record could not be read or removed
        shared_unreadable, // the company's shared record stands but cannot be read here
        listing_unread,    // the authority's list of transactions is not read whole yet
        content_unread,    // a transaction's content could not be read, and nothing else tells
        store,             // it is accepted, but this computer's store could not be written
        unrecorded,        // the authority's verdict (refused, taken, never arrived) is known, but its
                           // record here or in the cloud could not be removed
        store_unread,      // this computer's store refused a read the question needs: asked again later
    };
    Result result = Result::none;
    Reason reason = Reason::sending;
    std::string number;       // the invoice number of the report (not none)
    std::string request_id;   // its request id
    std::string record_name;  // stored: the stored document
    std::string message;
    bool elsewhere = false;   // reported by another installation of the company
    // elsewhere: when the shared record was written and from when the other installations may go on
    // without its reporter (on this computer's clock; 0 when unknown).
    std::time_t written = 0;
    std::time_t deadline = 0;
    // listing_unread: how far the authority's listing has been read (0 when unknown).
    int pages_read = 0;
    int pages_total = 0;
};

// How a settled report ended, as files and records keep it ("stored", "taken", "refused", "dropped"):
// the one place of these words. An empty word is an earlier version's stored report; a word not
// known reads as dropped.
const char* nav_outcome_word(NavSettled::Result result);
NavSettled::Result nav_outcome_of_word(const std::string& word);

// Who keeps the invoice of a report that ends unstored, and tells the user of it. Its draft is in the
// store whoever it is: the open page that sends the report (from the moment it is recorded until the
// page lets it go) shows that draft and issues it; otherwise the drafts list holds it and the user is
// told once (Core::take_kept_drafts).
enum class InvoiceKeeper { drafts, page };

// The draft that keeps the invoice of a report that ended unstored.
struct KeptDraft {
    std::string request_id;
    std::string number;        // the invoice number it was reported under
    std::string draft;         // the draft's record name
    std::string draft_number;  // the draft's own number
    NavSettled::Result outcome = NavSettled::Result::dropped;  // dropped, refused (message) or taken
    std::string message;
    std::string installation;  // the installation the invoice was typed on (empty: not known)
    bool typed_here = true;    // as read here: typed on this installation, or not known
    std::string issued_as;     // the number of the invoice issued from it since (none while it stands)
};

// Where the invoice a page typed is, once a report of it was recorded: the one answer the save, the
// page, the drafts list and every notice ask (Core::nav_typed_invoice). The draft kept under a
// report's name and the page that typed it are one invoice: stored once, or kept once, never both.
struct TypedInvoice {
    enum class Holder {
        page,    // only the page holds it: nothing stored, no draft kept for its report
        draft,   // the draft kept for its report stands for it (kept), not issued yet
        stored,  // it is stored: as its report's invoice, or issued from that draft (record_name, number)
    };
    Holder holder = Holder::page;
    std::optional<KeptDraft> kept;  // draft: the draft; stored from a draft: the draft it was issued from
    std::string record_name;        // stored
    std::string number;             // stored: its number
};

// What a draft stands for: a draft of the user's own, one kept for an invoice whose report ended
// unstored (number: that invoice's number), or such a draft used up since by the invoice issued from
// it (number: the issued invoice's).
struct DraftKeeping {
    enum class State { own, kept, issued };
    State state = State::own;
    NavSettled::Result outcome = NavSettled::Result::dropped;
    std::string number;
};

// The outcome of reporting and storing an invoice (Core::nav_report_invoice).
struct NavReport {
    enum class Result {
        stored,   // reported and stored: record_name
        refused,  // message: the service's answer; nothing stored
        not_sent, // the service could not be reached; nothing sent, nothing stored
        unavailable,  // the service said it is briefly unavailable, also when asked again within the
                      // save's wait; nothing sent, nothing stored
        dropped,  // it was settled as never arrived at the authority: nothing stored, the number free
        window_closed,  // its window for sending ran out before it went: nothing sent, nothing stored
        cloud_update,   // the company's shared record could not be written to say it is sent: nothing sent
        waiting,  // a report's outcome is still unknown (pending): nothing new is sent
        failed,   // the store could not be written
        cloud,    // the company's shared record of the report could not be written (message), or the cloud
                  // did not answer for its changes: nothing sent
        changes_refused,    // the cloud refused to give its changes (message: its serverErrorCode): nothing sent
        changes_unwritten,  // the cloud's changes came but could not be written here: nothing sent
        renumber, // the number was taken meanwhile (another installation's invoice came in): nothing stored
        taken,    // the authority holds another invoice of the number: nothing stored, the number is never
                  // reported again
        outcome_unknown,  // it was settled meanwhile, in a way this version cannot tell
        draft_used,  // the kept draft it is issued from was used up meanwhile by another invoice (its
                     // mark came in just now): nothing sent, nothing stored
        company_deleted,  // the company was deleted on another computer: nothing sent, nothing stored
        zone_missing,     // the cloud answers but holds no zone of the company, and no deletion names it:
                          // it is made again within minutes; nothing sent, nothing stored
    };
    Result result = Result::failed;
    std::string record_name;
    std::string message;
    // waiting: the unsettled report (number, request id, why it waits).
    NavSettled pending;
    // waiting: it is the report this very call sent.
    bool sent_now = false;
    // dropped, refused on processing, taken, or held back (window_closed) after another installation
    // judged it: the draft that keeps what this call sent.
    std::optional<KeptDraft> kept;
    // The report this call recorded (none when nothing was recorded): held back, its invoice may yet be
    // kept under it by another installation's verdict.
    std::string request_id;
};
