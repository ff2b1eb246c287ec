// What the units that find a submission in the authority's records share: one request and its
// reply, what a transaction carried, and what the listing of a report has learnt so far.
#pragma once

#include "core/Core.h"
#include "core/store/store_read.h"

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nav_transactions {

using Clock = std::chrono::steady_clock;

// One call reads at most this many pages of a listing, and starts no request once this long has
// passed and it has learnt something new: a save or the background query is answered promptly, and
// the next call goes on. A request started keeps its own time limit, so that a slow authority is
// waited for and its answer used. Its pages are asked this far apart at least.
inline constexpr int kPagesPerCall = 20;
inline constexpr auto kTimePerCall = std::chrono::seconds(5);
inline constexpr auto kPagePace = std::chrono::milliseconds(50);
// How far the listing of a report has been read, in the local settings row; the transactions its
// pages gave are in a table of their own, so that a long listing is not read and written whole at
// every call.
inline constexpr const char* kListingMember = "nav_listing";
inline constexpr const char* kSeenTable =
    "CREATE TABLE IF NOT EXISTS nav_listing_seen (listing VARCHAR, transactionId VARCHAR, "
    "PRIMARY KEY (listing, transactionId)) WITHOUT ROWID";

// One invoice of a transaction as the authority gives it back.
struct Carried {
    std::string status;        // invoiceStatus
    std::string message;       // the validation messages of an aborted one
    std::string number;        // empty when the content could not be read
    std::string data_digest;   // of the Base64 data as sent
    std::string content_digest;
    std::string material;      // nav_invoice_material
};

// A transaction told apart: its invoices, and whether its processing has ended (then it never changes).
struct Identified {
    std::vector<Carried> invoices;
    bool finished = false;
    bool readable = true;  // every invoice's content was read
};

// --- asking the authority (transaction_asking.cpp) ---

// The words of a failure, in the user's language.
std::string told(bool hungarian, const std::string& hu, const std::string& en);

// One call of the settling: it starts requests until `until`, and after it until it has learnt
// something new (a transaction told apart, a page read through), so that every call goes on from
// where the last one stopped however slowly the authority answers.
struct Bound {
    Clock::time_point until = Clock::now() + kTimePerCall;
    bool progressed = false;

    bool may_ask() const { return !progressed || Clock::now() < until; }
};

// A reply of the authority: its text and HTTP status, and whether the call's time ran out before it
// was asked (then nothing was sent).
struct Reply {
    std::string xml;
    long status = 0;
    bool out_of_time = false;
    // A whole reply whose own result says funcCode OK: only such a reply tells anything.
    bool answered = false;
};

// A reply that is no answer: the authority was not reached (nothing came back), it said it is
// briefly unavailable (503 without a reply of its own), it refused the question (its message), or it
// answered something that cannot be read (a reply cut short or out of form): a failure of the
// authority, never taken as absence nor as an authority out of reach.
NavFound no_answer(const Reply& reply, bool hungarian);
// One request to the authority within its own time limit, unless the call's time is up; the time its
// reply carries tells this computer's offset to its clock.
Reply asked(const std::string& body, const char* request_element, const char* operation,
            const json11::Json::object& credentials, const Bound& bound);
NavFound found_as(NavFound::State state, std::string transaction_id = "", std::string message = "");
NavFound unread(NavFound::Gap gap);
bool finished_status(const std::string& status);
bool open_status(const std::string& status);
std::string known_key(const json11::Json::object& credentials, const std::string& transaction_id,
                      const std::string& received);

// How asking what one transaction carried ended.
enum class Asking { answered, failed, out_of_time };

// Asks the authority what one transaction carried, with its original request. `received`, its
// time of receipt as listed, lets a finished one be remembered; without it, it is always asked.
Asking identify(const json11::Json::object& credentials, const std::string& transaction_id, const std::string& received,
                bool hungarian, Bound& bound, Identified& out, NavFound& failure);
// This invoice data: the very data, the same content in another layout, or, from this technical user,
// an invoice that is what this one is (the same parties, dates, currency and totals per rate) in
// whatever form the authority gives it back.
bool is_ours(const Core::NavSought& sought, const Carried& carried, bool by_our_user);
bool not_unique(const Carried& carried);
// The invoice the authority holds under the number, asked within the call's bound.
NavFound invoice_holder(const json11::Json::object& credentials, const Core::NavSought& sought, bool hungarian,
                        const Bound& bound);

// --- what the listing has learnt (listing_memory.cpp) ---

// An interval of receipt on the authority's clock (UTC seconds, both ends included).
struct Interval {
    std::time_t from = 0;
    std::time_t to = 0;
};

// What the listing of one report has told so far. Finished transactions never change, so what they
// told holds whatever interval listed them; one not finished when it was read is asked again before
// anything is concluded. The listing is read an interval at a time: pages are counted only within the
// interval listed, and once it is read whole, what the report still needs beyond it is listed next.
struct Learnt {
    std::string done_id;          // ours, processed
    std::string aborted_id;       // ours, refused on processing
    std::string aborted_message;
    bool duplicate = false;       // ours, refused because the number was held
    bool taken = false;           // another invoice data holds the number
    bool unread_done = false;     // a finished transaction whose content could not be read
    // Transactions not finished when read, and whether each is of this technical user.
    std::map<std::string, bool> open;
    // Read whole before the interval under way, which begins or ends where it does.
    std::optional<Interval> covered;
    // The interval listed now, the transactions its pages gave and the most one page gave.
    std::optional<Interval> listed;
    // The transactions its pages gave: how many the store holds, and those seen since it was written
    // (the store's are forgotten when `seen_cleared`).
    long seen_kept = 0;
    std::set<std::string> seen_new;
    bool seen_cleared = false;
    int page_size = 0;
    int next_page = 1;            // the last page read is read again: it may have grown
    int pages = 0;                // as the listing last said
    bool whole = false;           // every page of the interval listed has been read
};

// What a call learns of transactions that may still change (asked again at each call's end).
struct Unsettled {
    std::string open_id;      // ours, still being processed
    bool contested = false;   // another invoice data of the number is still being processed
    bool unread_open = false; // a transaction not told apart yet that may still change
};

// Notes a transaction a page of the listing gave; the store's refusal (nothing noted) when whether it
// was seen before could not be read.
StoreFailure note_seen(Core& core, const std::string& key, Learnt& learnt, const std::string& transaction_id);
// Writes what the listing has learnt, its seen transactions in the same transaction; the seen ones
// of another report's listing go.
bool keep_learnt(Core& core, const std::string& key, Learnt& learnt);
// Kept only for the listing of this very report: another report starts afresh. The seen
// transactions an earlier version kept in the row itself are taken over into the table. A refused read
// of them gives the refusal: a count of what was seen, taken wrong, would misjudge the listing whole.
store::StoreRead<Learnt> learnt_of(Core& core, const json11::Json& kept, const std::string& key);
// Both read whole, the one after the other.
Interval joined(const std::optional<Interval>& covered, const Interval& listed);
// Chooses the interval this call lists for the report, which needs `needed`: the one under way until
// it is read whole; then what is still needed beyond what has been read whole (before it, then after
// it); where nothing is, the last one again, to see what came in since. An interval that does not
// meet what was read whole starts the listing over.
void plan_listing(Learnt& learnt, const Interval& needed);
// Every transaction the interval holds has been read whole: its last page read, and as many
// transactions seen as its pages hold (all but the last are full). A transaction that moved to a page
// read before is missing from that count: the interval is read again from its first page.
bool read_whole(Learnt& learnt, int last_page_count);
// Takes in what one identified transaction carried. A transaction not finished is noted to be asked
// again; `unsettled`, when given, gets what it tells now.
void take_in(const Core::NavSought& sought, const std::string& transaction_id, const Identified& identified,
             bool listed_finished, bool by_our_user, Learnt& learnt, Unsettled* unsettled);

}  // namespace nav_transactions
