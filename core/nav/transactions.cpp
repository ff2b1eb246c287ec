// Finding one submission in the tax authority's own records: the technical user's transactions of
// an interval, listed page by page, and each one identified by the invoice data it carried. A
// submission is "not there" only when every page was read and every transaction told apart; what
// could not be read is never taken as proof of anything. A long listing is read over several calls,
// each going on where the last one stopped.
#include "core/Core.h"
#include "core/nav/transactions_internal.h"
#include "core/nav/xml.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using json11::Json;
using namespace nav_transactions;

namespace {

int number_in(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

// One listing read at a time in this process: the save and the background query go on from the same
// page instead of reading it twice.
std::mutex listing_mutex;

bool conclusive(const NavFound& found) {
    return found.state == NavFound::State::done || found.state == NavFound::State::taken;
}

// The interval of a listing request, on the authority's clock.
std::string interval_element(const Interval& within) {
    return "<insDate><dateTimeFrom>" + utc_text(within.from, "%Y-%m-%dT%H:%M:%S.000Z") + "</dateTimeFrom><dateTimeTo>" +
           utc_text(within.to, "%Y-%m-%dT%H:%M:%S.000Z") + "</dateTimeTo></insDate>";
}

// What one call of the listing reads with.
struct Reading {
    Core& core;
    const std::string& key;  // of the listing
    const Core::NavSought& sought;
    const Json::object& credentials;
    bool hungarian = false;
    Bound bound;
};

enum class PageRead { read, out_of_time };

// Takes in the transactions of one listed page, each identified by what it carried, until the call's
// time is up. A failure of the authority, when there was one.
std::optional<NavFound> take_in_page(Reading& reading, const Reply& listing,
                                     const std::vector<std::string>& transactions, Learnt& learnt, PageRead& read) {
    read = PageRead::read;
    for (const std::string& transaction : transactions) {
        const std::string transaction_id = xml_tag_value(transaction, "transactionId");
        if (!is_nav_transaction_id(transaction_id)) return no_answer(listing, reading.hungarian);
        const std::string request_status = xml_tag_value(transaction, "requestStatus");
        const bool listed_finished = request_status == "FINISHED" || request_status == "NOTIFIED";
        // An annulment carries no invoice data; whether it touched this number is asked at the end.
        if (xml_tag_value(transaction, "technicalAnnulment") == "true") {
            if (listed_finished) learnt.unread_done = true;
            else learnt.open[transaction_id] = true;
            if (note_seen(reading.core, reading.key, learnt, transaction_id) != StoreFailure::none)
                return unread(NavFound::Gap::store);
            continue;
        }
        Identified identified;
        NavFound failure;
        const Asking asking = identify(reading.credentials, transaction_id, xml_tag_value(transaction, "insDate"),
                                       reading.hungarian, reading.bound, identified, failure);
        if (asking == Asking::out_of_time) {
            read = PageRead::out_of_time;
            return std::nullopt;
        }
        if (asking == Asking::failed) return failure;
        const std::string& user = xml_tag_value(transaction, "insCusUser");
        const bool by_our_user = user.empty() || user == reading.credentials.at("nav_user_id").string_value();
        take_in(reading.sought, transaction_id, identified, listed_finished, by_our_user, learnt, nullptr);
        if (note_seen(reading.core, reading.key, learnt, transaction_id) != StoreFailure::none)
            return unread(NavFound::Gap::store);
    }
    return std::nullopt;
}

// Waits the pace between two pages, within the call's time.
void pace(const Bound& bound) {
    const Clock::time_point next = std::min(Clock::now() + kPagePace, bound.until);
    std::this_thread::sleep_until(next);
}

// Reads the interval listed from where the last call stopped, a bounded number of pages within the
// call's time; a page cut off by the time is read again by the next call, which finds its finished
// transactions known already. A failure of the authority, when there was one.
std::optional<NavFound> read_pages(Reading& reading, Learnt& learnt, int& pages_left) {
    const std::string interval = interval_element(*learnt.listed);
    while (pages_left > 0) {
        if (pages_left < kPagesPerCall) pace(reading.bound);
        --pages_left;
        const int page = learnt.next_page;
        learnt.whole = false;
        const Reply listing = asked("<page>" + std::to_string(page) + "</page>" + interval,
                                    "QueryTransactionListRequest", "queryTransactionList", reading.credentials,
                                    reading.bound);
        if (listing.out_of_time) break;
        const std::vector<std::string> results = xml_elements(listing.xml, "transactionListResult");
        if (!listing.answered || results.size() != 1)
            return no_answer(listing, reading.hungarian);
        const int pages = number_in(xml_tag_value(results.front(), "availablePage"));
        if (pages < 0) return no_answer(listing, reading.hungarian);
        const std::vector<std::string> transactions = xml_elements(results.front(), "transaction");
        // A page it claims to have and does not give is a failure of the authority, never an end.
        if (page <= pages && transactions.empty())
            return found_as(NavFound::State::refused, "",
                            told(reading.hungarian,
                                 "A NAV tranzakciólistája " + std::to_string(pages) + " oldalt jelez, de a(z) " +
                                     std::to_string(page) + ". oldalt üresen adta.",
                                 "The authority's list of transactions claims " + std::to_string(pages) +
                                     " pages, but gave page " + std::to_string(page) + " empty."));
        PageRead page_read = PageRead::read;
        if (std::optional<NavFound> failure = take_in_page(reading, listing, transactions, learnt, page_read))
            return failure;
        learnt.pages = pages;
        if (page_read == PageRead::out_of_time) break;
        reading.bound.progressed = true;
        learnt.page_size = std::max(learnt.page_size, static_cast<int>(transactions.size()));
        if (page >= pages) {
            learnt.whole = read_whole(learnt, static_cast<int>(transactions.size()));
            if (learnt.whole) break;
        } else {
            learnt.next_page = page + 1;
        }
    }
    return std::nullopt;
}

// Once the listing is read whole, what may still change is asked as it stands now, within the call's
// time. A failure of the authority, when there was one; false in `in_time` when the time ran out first.
std::optional<NavFound> ask_open_again(Reading& reading, Learnt& learnt, Unsettled& unsettled, bool& in_time) {
    in_time = true;
    for (const auto& [transaction_id, by_our_user] : std::map<std::string, bool>(learnt.open)) {
        Identified identified;
        NavFound failure;
        const Asking asking =
            identify(reading.credentials, transaction_id, "", reading.hungarian, reading.bound, identified, failure);
        if (asking == Asking::out_of_time) {
            in_time = false;
            return std::nullopt;
        }
        if (asking == Asking::failed) return failure;
        take_in(reading.sought, transaction_id, identified, false, by_our_user, learnt, &unsettled);
    }
    return std::nullopt;
}

// What a listing read whole says; the invoice held under the number tells a transaction that could
// not be told apart.
NavFound verdict(const Learnt& learnt, const Unsettled& unsettled, const NavFound& holder) {
    if (!learnt.done_id.empty()) return found_as(NavFound::State::done, learnt.done_id);
    if (!unsettled.open_id.empty()) return found_as(NavFound::State::processing, unsettled.open_id);
    if (unsettled.contested) return found_as(NavFound::State::contested);
    if (learnt.taken) return found_as(NavFound::State::taken);
    if (unsettled.unread_open) return found_as(NavFound::State::contested);
    if (!learnt.aborted_id.empty() && !learnt.duplicate && !learnt.unread_done)
        return found_as(NavFound::State::aborted, learnt.aborted_id, learnt.aborted_message);
    if (learnt.duplicate || learnt.unread_done) {
        if (holder.state != NavFound::State::absent) return holder;
        if (learnt.duplicate) return unread(NavFound::Gap::content);
        if (!learnt.aborted_id.empty()) return found_as(NavFound::State::aborted, learnt.aborted_id, learnt.aborted_message);
    }
    return found_as(NavFound::State::absent);
}

NavFound listing_unread(const Learnt& learnt) {
    NavFound found = unread(NavFound::Gap::pages);
    found.pages_read = learnt.whole ? learnt.pages : learnt.next_page - 1;
    found.pages_total = learnt.pages;
    return found;
}

}  // namespace

NavFound Core::nav_find_submission(const NavSought& sought) {
    const store::StoreRead<Json::object> read = nav_credentials(sought.tax_number);
    if (!read.found()) return unread(NavFound::Gap::store);
    const Json::object& credentials = *read.found();
    if (credentials.empty()) return found_as(NavFound::State::no_credentials);
    std::lock_guard<std::mutex> reading_one(listing_mutex);
    const std::string key = known_key(credentials, sought.request_id, sought.number);
    Reading reading{*this, key, sought, credentials, is_hungarian, Bound()};
    store::run(*this, kSeenTable);
    // What was learnt before, unread, is not taken for nothing learnt: the listing would begin again
    // and its memory be written over.
    const store::StoreRead<Json> local = setting("local");
    if (!local.found()) return unread(NavFound::Gap::store);
    store::StoreRead<Learnt> kept = learnt_of(*this, (*local.found())[kListingMember], key);
    if (!kept.found()) return unread(NavFound::Gap::store);
    Learnt learnt = std::move(*kept.found());
    // What was learnt up to a failure is kept too: the next call goes on from there.
    auto keep = [&] { keep_learnt(*this, key, learnt); };

    // The invoice the authority holds under the number is asked first: it settles a processed one at
    // once.
    const NavFound holder = invoice_holder(credentials, sought, is_hungarian, reading.bound);
    if (conclusive(holder)) return holder;
    if (holder.state == NavFound::State::unavailable) return holder;
    const Interval needed{sought.from, sought.to};
    // What is needed beyond an interval read whole is listed next, within the same call's pages.
    auto covers = [&] {
        const Interval read = joined(learnt.covered, *learnt.listed);
        return learnt.whole && read.from <= needed.from && read.to >= needed.to;
    };
    int pages_left = kPagesPerCall;
    do {
        plan_listing(learnt, needed);
        const std::optional<NavFound> failure = read_pages(reading, learnt, pages_left);
        keep();
        if (failure) return *failure;
    } while (learnt.whole && !covers() && pages_left > 0);
    if (!covers()) return listing_unread(learnt);
    Unsettled unsettled;
    bool in_time = true;
    const std::optional<NavFound> asked_again = ask_open_again(reading, learnt, unsettled, in_time);
    keep();
    if (asked_again) return *asked_again;
    if (!in_time) return listing_unread(learnt);
    return verdict(learnt, unsettled, holder);
}
