// Handing a saved invoice, its PDF embedded, to the accounting service's document pool, the invoices
// still owed to it (by the invoice's own `cashbook_owed`, and the list "cashbook_pending" an earlier
// version kept here), and the company's mark of each upload in the cloud, which says who sends it, by
// when, and once the service took it.
#include "core/nav/report_internal.h"
#include "core/nav/submission.h"
#include "core/net/lease.h"
#include "core/net/net_internal.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

using json11::Json;

namespace {

// The service's answer says it did not take the upload: it refused it (a client error) or was
// unavailable. No answer, a gateway's error or a server's failure may follow an upload it took.
bool not_taken(long status) {
    return (status >= 400 && status < 500) || status == 503;
}

}  // namespace

std::string Core::cashbook_upload(std::vector<Json> lines, Json::object document, std::string token,
                                  std::string pdf_path, UploadTurn* turn) {
    // The sample company has no invoice data to hand over (only the fixed DEMO answer).
    if (current_account == "DEMO") return "";
    const std::string record_name = document["recordName"].string_value();
    const store::StoreRead<std::string> invoice = nav::invoice_data(*this, lines, document, file_base64(pdf_path));
    // Invoice data that could not be read is not sent: nothing goes, and the upload stays owed.
    if (!invoice.found()) return "";
    const std::string& xml = *invoice.found();

    // A line break in the stored token would start a header line of its own.
    std::erase_if(token, [](char c) { return c == '\r' || c == '\n'; });
    std::string base = endpoint_config().cashbook_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Bounded: the upload's mark promises it done within its moment. A sender held up since it took the
    // mark (a computer asleep, a stopped process) sends nothing once another may have taken it over:
    // its request leaves only while its mark holds, as every other installation counts it, until the
    // request's own limit ends.
    const bool under_mark = turn && turn->mark == UploadMark::send && turn->taken > 0;
    // Set aside while the request is under way: a request that may have reached the service keeps its
    // mark to the end (the service may have taken it). Only one that never left, or that the service
    // answered as not taken, is noted again for release.
    std::optional<std::string> noted_tag;
    if (under_mark) {
        std::lock_guard<std::recursive_mutex> lock(store_mutex);
        if (const auto noted = cashbook_marks_taken.find(record_name); noted != cashbook_marks_taken.end()) {
            noted_tag = noted->second;
            cashbook_marks_taken.erase(noted);
        }
    }
    LeaveGate gate([under_mark, turn](double limit_ends) {
        return !under_mark || lease::held(lease::Kind::upload_mark, turn->began, turn->taken, turn->lifetime)
                                  .holds_until(limit_ends);
    });
    const Json reply = http_request(base + "/api/v3/document/pool/osa", Json(Json::object{{"xml", xml}}),
                                    "Authorization: Bearer " + token + "\nX-Request-ID: Tavrin",
                                    cashbook_request_seconds());
    if (gate.held_back()) turn->mark = UploadMark::lapsed;
    if (noted_tag && (gate.held_back() || not_taken(static_cast<long>(reply["status"].number_value())))) {
        std::lock_guard<std::recursive_mutex> lock(store_mutex);
        cashbook_marks_taken.emplace(record_name, *noted_tag);
    }
    return reply["xml"].string_value();
}

std::vector<std::string> Core::cashbook_pending() {
    const store::StoreRead<std::vector<std::string>> owed = cashbook_owed();
    return owed.found() ? *owed.found() : std::vector<std::string>{};
}

store::StoreRead<std::vector<std::string>> Core::cashbook_owed() {
    using Owed = store::StoreRead<std::vector<std::string>>;
    std::vector<std::string> names;
    // Owed with the invoice itself, wherever it was stored; and the list an earlier version kept here.
    // Written out, so that the index of the owed ones serves.
    static const std::string owed_ones = "SELECT recordName FROM documents WHERE cashbook_owed = " +
                                         std::to_string(static_cast<int>(store::CashbookOwed::owed)) +
                                         " ORDER BY created";
    const auto documents = store::read_rows(*this, owed_ones);
    if (!documents.found()) return Owed::refused(documents.failure());
    for (const Json::object& row : *documents.found()) names.push_back(store::member(row, "recordName").string_value());
    Json owed;
    const StoreFailure listed = store::read_setting(*this, store::kCashbookRow, owed);
    if (listed != StoreFailure::none) return Owed::refused(listed);
    for (const Json& name : owed.array_items())
        if (!name.string_value().empty() && std::find(names.begin(), names.end(), name.string_value()) == names.end())
            names.push_back(name.string_value());
    return Owed::read(std::move(names));
}

void Core::cashbook_uploaded(const std::string& record_name) {
    store::Transaction transaction(*this);
    if (!transaction.active()) return;
    Json::array owed = store::setting(transaction, store::kCashbookRow).array_items();
    std::erase_if(owed, [&record_name](const Json& name) { return name.string_value() == record_name; });
    const bool listed =
        owed.empty() ? store::run(*this, "DELETE FROM settings WHERE recordName = ?", {store::kCashbookRow})
                     : save_record({{"recordName", store::kCashbookRow}, {"value", Json(owed).dump()}, {"synced", -1}},
                                   "settings");
    const bool marked = store::run(*this, "UPDATE documents SET cashbook_owed = ? WHERE recordName = ? AND cashbook_owed = ?",
                                   {Json(static_cast<int>(store::CashbookOwed::done)), Json(record_name),
                                    Json(static_cast<int>(store::CashbookOwed::owed))});
    if (!listed || !marked) return;
    // Owed no more: the sightings of its mark are of a finished record.
    lease::forget(*this, lease::Kind::upload_mark, "cashbook_upload_" + record_name);
    transaction.commit();
}

namespace {

constexpr const char* kMarkType = "AccountingUpload";
// Tries of a mark's "done" write right after the service took its upload, while the mark holds.
constexpr int kDoneWrites = 3;
// The longest a close waits for the cloud to take the release of the marks it did not use.
constexpr long kReleaseSeconds = 3;
// Uploads the service took whose mark could not yet be written as done: the mark's name and its tag.
constexpr const char* kAcceptedRow = store::kCashbookAcceptedRow;

std::string mark_name(const std::string& record_name) {
    return "cashbook_upload_" + record_name;
}

// The cloud's reply to one request on the mark of an invoice's upload (null when none came), bounded
// by `total_seconds` when above 0.
Json mark_request(Core& core, const char* endpoint, const Json& request, long total_seconds = 0) {
    return core.cloudkit_exchange(endpoint, request, total_seconds).value["records"][0];
}

Json zone_of(Core& core) {
    return Json::object{{"zoneName", core.current_account.get()}};
}

// The mark as written: over the version of `tag`, or made (no tag).
Json::object mark_record(const std::string& mark, const std::string& tag, const Json::object& data) {
    Json::object record{{"recordType", kMarkType},
                        {"recordName", mark},
                        {"fields", Json::object{{"data", Json::object{{"value", Json(data).dump()}}}}}};
    if (!tag.empty()) record["recordChangeTag"] = tag;
    return record;
}

// Writes the mark: made where none stands (no tag), otherwise only while it still has `tag`, so that
// of two installations that take it over at once only one wins. Its new tag, empty when refused or
// unanswered; `refusal` tells a refusal (the mark stands, or changed since) from no answer.
std::string write_mark(Core& core, const std::string& mark, const std::string& tag, const Json::object& data,
                       bool& refusal, long total_seconds = 0) {
    const Json::object record = mark_record(mark, tag, data);
    const Json written = mark_request(
        core, "records/modify",
        Json::object{{"operations", Json::array{Json::object{{"operationType", tag.empty() ? "create" : "update"},
                                                             {"record", record}}}},
                     {"zoneID", zone_of(core)}},
        total_seconds);
    // Standing where it was to be made; changed or gone where it was to be written over.
    refusal = is_standing_record_refusal(written) || written["serverErrorCode"].string_value() == "NOT_FOUND";
    if (written["recordName"].string_value() != mark || !written["serverErrorCode"].string_value().empty())
        return "";
    return written["recordChangeTag"].string_value();
}

// This installation sends the upload now, under `holding` (kept while it renews the mark, new when it
// takes one): done by the moment it names, on its own clock; the length of that window is what
// another installation counts on its own.
Json::object sending_data(const std::string& sender, const std::string& holding) {
    const std::time_t now = clock_now();
    return Json::object{{"sender", sender},
                        {"holding", holding},
                        {"written", static_cast<double>(now)},
                        {"until", static_cast<double>(now + Core::cashbook_mark_seconds())}};
}

// Who holds a mark under which taking: its sender, and the holding it names (an earlier version's
// mark names none: its sender's holding then).
std::string holding_of(const Json& data) {
    const std::string holding = data["holding"].string_value();
    return data["sender"].string_value() + (holding.empty() ? "" : "/" + holding);
}

// What a standing mark says of its upload.
enum class Standing {
    done,      // the service took it
    sending,   // another installation sends it, within its moment (or this one, which cannot renew it)
    renew,     // this installation's own holding, still able to cover a request: renewed, kept
    free,      // of a sender past its moment, or one of this installation's it cannot count: a new holding
};

struct StandingMark {
    Standing standing = Standing::free;
    double wait_seconds = 0;  // sending: until its moment has passed here
};

// This installation's own holding of a mark, as it kept when it began: renewed while a request still
// fits in it, waited out until it ends otherwise (every other installation counts it held that long).
StandingMark own_standing(double began) {
    StandingMark seen;
    const lease::Lease own = lease::held(lease::Kind::upload_mark, began, began, lease::bound_seconds(lease::Kind::upload_mark));
    if (own.holds_until(lease::clock() + static_cast<double>(Core::cashbook_request_seconds()))) {
        seen.standing = Standing::renew;
    } else if (!own.free()) {
        seen.standing = Standing::sending;
        seen.wait_seconds = own.left();
    }
    return seen;
}

// A mark counts as long as its lease: the moment it names, at most the mark's bound (an earlier
// version's mark names none: it lives as long as a mark of ours, so that an upload its sender did not
// live to send is not lost), and a sender that keeps renewing it holds it no longer than that bound
// from when its holding began. This installation's own holding counts from when it took it; one it
// did not keep (taken in another boot, or its sighting lost to a stop) is counted as another's.
StandingMark standing_of(Core& core, const Json& data, const std::string& sender, const std::string& mark,
                         const std::string& tag) {
    StandingMark seen;
    if (data["done"].bool_value()) {
        seen.standing = Standing::done;
        return seen;
    }
    // Its sender let it go unsent as it closed (an earlier version counts it free too: it claims no lifetime).
    if (data["released"].bool_value()) return seen;
    const std::string holding = holding_of(data);
    const bool own = !sender.empty() && data["sender"].string_value() == sender;
    if (own) {
        if (const std::optional<double> began = lease::holding_began(core, lease::Kind::upload_mark, mark, holding))
            return own_standing(*began);
    }
    const double lifetime =
        lease::lifetime(lease::Kind::upload_mark, lease::moment(data["written"]), lease::moment(data["until"]));
    const lease::Lease counted = lease::watched(core, lease::Kind::upload_mark, lease::Seen{mark, holding, tag, {}}, lifetime);
    if (!counted.free()) {
        seen.standing = Standing::sending;
        seen.wait_seconds = counted.left();
    }
    return seen;
}

// A mark this installation wrote at `written` (before its write went out) under `holding`: its own
// lease, counted as every other installation counts it.
Core::UploadTurn taken_turn(Core& core, const std::string& mark, const std::string& holding, const std::string& tag,
                            double written) {
    Core::UploadTurn turn;
    turn.mark = Core::UploadMark::send;
    turn.change_tag = tag;
    turn.lifetime = static_cast<double>(Core::cashbook_mark_seconds());
    const lease::Lease own =
        lease::wrote(core, lease::Kind::upload_mark, lease::Seen{mark, holding, tag, {}}, written, turn.lifetime);
    turn.began = own.began;
    turn.taken = own.version_began;
    return turn;
}

bool save_accepted(Core& core, const Json::array& accepted) {
    return accepted.empty() ? store::run(core, "DELETE FROM settings WHERE recordName = ?", {kAcceptedRow})
                            : nav_report::save_local_row(core, kAcceptedRow, accepted);
}

// Writes "done" in the marks of the uploads the service took (bounded by `total_seconds` when above
// 0); true when some could not be written for want of an answer (they stay, for a later try).
bool finish_accepted(Core& core, long total_seconds) {
    if (!core.nav_shares_reports()) return false;
    // Unread, no mark is written: the uploads taken stay listed for the next try (the next upload or
    // start).
    const store::StoreRead<Json> accepted_read = core.setting(kAcceptedRow);
    if (!accepted_read.found()) return false;
    const Json::array accepted = accepted_read.found()->array_items();
    if (accepted.empty()) return false;
    Json::array unwritten;
    const std::string sender = nav_report::installation_id(core);
    for (const Json& entry : accepted) {
        bool refusal = false;
        const Json::object data{{"sender", sender}, {"done", true}};
        // A refusal means it changed since: another has taken it over, and its mark is its own.
        if (write_mark(core, entry["mark"].string_value(), entry["tag"].string_value(), data, refusal, total_seconds)
                .empty() &&
            !refusal)
            unwritten.push_back(entry);
    }
    // Entries added meanwhile stay; the ones written (or refused) go.
    store::Transaction transaction(core);
    // Without it the entries added meanwhile are not known: the list stays, and the marks written are
    // written again at the next try.
    if (!transaction.active()) return !unwritten.empty();
    Json::array now = store::setting(transaction, kAcceptedRow).array_items();
    std::erase_if(now, [&](const Json& entry) {
        return std::find(accepted.begin(), accepted.end(), entry) != accepted.end() &&
               std::find(unwritten.begin(), unwritten.end(), entry) == unwritten.end();
    });
    if (save_accepted(core, now)) transaction.commit();
    return !unwritten.empty();
}

}  // namespace

Core::UploadTurn Core::cashbook_mark_upload(const std::string& record_name) {
    UploadTurn turn;
    // Without the company's cloud there is no other installation to ask.
    if (!nav_shares_reports()) {
        turn.mark = UploadMark::send;
        return turn;
    }
    // One upload's turn is a round of reading: what it sees of the mark is kept in one write.
    lease::Round round(*this);
    // A mark taken is noted until the service takes its upload or may have reached it.
    auto noted = [this, &record_name](UploadTurn taken) {
        std::lock_guard<std::recursive_mutex> lock(store_mutex);
        cashbook_marks_taken[record_name] = taken.change_tag;
        return taken;
    };
    const std::string mark = mark_name(record_name);
    const std::string sender = nav_report::installation_id(*this);
    if (sender.empty()) return turn;
    bool refusal = false;
    const std::string holding = nav_new_request_id();
    const double made_at = lease::clock();
    const std::string made = write_mark(*this, mark, "", sending_data(sender, holding), refusal);
    if (!made.empty()) return noted(taken_turn(*this, mark, sender + "/" + holding, made, made_at));
    if (!refusal) return turn;
    const Json standing = mark_request(
        *this, "records/lookup",
        Json::object{{"records", Json::array{Json::object{{"recordName", mark}}}}, {"zoneID", zone_of(*this)}});
    const std::string tag = standing["recordChangeTag"].string_value();
    if (standing["recordName"].string_value() != mark || !standing["serverErrorCode"].string_value().empty() ||
        tag.empty())
        return turn;
    const Json data = Json::parse(standing["fields"]["data"]["value"].string_value());
    const StandingMark seen = standing_of(*this, data, sender, mark, tag);
    switch (seen.standing) {
        case Standing::done:
            cashbook_uploaded(record_name);
            lease::forget(*this, lease::Kind::upload_mark, mark);
            turn.mark = UploadMark::done;
            return turn;
        case Standing::sending:
            turn.mark = UploadMark::wait;
            turn.wait_seconds = seen.wait_seconds;
            return turn;
        case Standing::renew:
        case Standing::free:
            break;
    }
    // Taken over (or renewed) only while it stands as read: a taker that came first has changed it.
    // Taken, it is a new holding; renewed, the holding it was.
    const bool renewal = seen.standing == Standing::renew;
    const std::string kept = renewal ? data["holding"].string_value() : holding;
    const double taken_at = lease::clock();
    const std::string taken = write_mark(*this, mark, tag, sending_data(sender, kept), refusal);
    if (!taken.empty())
        return noted(taken_turn(*this, mark, renewal ? holding_of(data) : sender + "/" + kept, taken, taken_at));
    if (refusal) {
        turn.mark = UploadMark::wait;
        turn.wait_seconds = 1;
    }
    return turn;
}

void Core::cashbook_upload_accepted(const std::string& record_name, const UploadTurn& turn) {
    {
        // First here: whatever becomes of the mark, this installation never sends it again.
        store::Transaction transaction(*this);
        cashbook_marks_taken.erase(record_name);
        // Without it the upload is not noted done: it stays owed.
        if (!transaction.active()) return;
        Json::array accepted = store::setting(transaction, kAcceptedRow).array_items();
        if (!turn.change_tag.empty())
            accepted.push_back(Json::object{{"mark", mark_name(record_name)}, {"tag", turn.change_tag}});
        if (!save_accepted(*this, accepted)) return;
        cashbook_uploaded(record_name);
        transaction.commit();
    }
    // The mark's "done" is written again while the mark holds: left unwritten (its answer lost, the
    // program closed), another installation would take the mark over once it lapsed and upload again.
    const bool under_mark = turn.mark == UploadMark::send && turn.taken > 0;
    for (int tries = 1; finish_accepted(*this, tries == 1 ? 0 : cashbook_request_seconds()); ++tries) {
        const auto pause = std::chrono::seconds(tries);
        const double next_ends = lease::clock() + static_cast<double>(pause.count() + cashbook_request_seconds());
        // A closing program does not wait: what is unwritten is left for its next start.
        if (!under_mark || tries >= kDoneWrites || network_cancelled_now() ||
            !lease::held(lease::Kind::upload_mark, turn.began, turn.taken, turn.lifetime).holds_until(next_ends))
            break;
        std::this_thread::sleep_for(pause);
    }
}

void Core::cashbook_finish_marks() {
    finish_accepted(*this, 0);
}

void Core::cashbook_release_marks() {
    // An upload under way is not among them: its mark was set aside as its request left.
    std::map<std::string, std::string> taken;
    {
        std::lock_guard<std::recursive_mutex> lock(store_mutex);
        taken.swap(cashbook_marks_taken);
    }
    if (taken.empty() || !nav_shares_reports()) return;
    const std::string sender = nav_report::installation_id(*this);
    if (sender.empty()) return;
    // Free as written: released, and a lifetime of none, which every reader (an earlier version too)
    // counts as lapsed. Each only while it is as this run wrote it: one taken over since is left alone.
    const double now = static_cast<double>(clock_now());
    Json::array operations;
    for (const auto& [record_name, tag] : taken) {
        const Json::object data{{"sender", sender}, {"holding", "released-" + nav_new_request_id()},
                                {"released", true}, {"written", now}, {"until", now}};
        operations.push_back(Json::object{{"operationType", "update"},
                                          {"record", mark_record(mark_name(record_name), tag, data)}});
    }
    // One request for all, bounded: a close never waits long on the cloud; a mark left is waited out.
    cloudkit_exchange("records/modify", Json::object{{"operations", operations}, {"zoneID", zone_of(*this)}},
                      kReleaseSeconds);
}

bool Core::cashbook_accepted(const std::string& reply) {
    const Json receipt = Json::parse(reply);
    return receipt.is_object() && !receipt["id"].is_null();
}

Core::CashbookClaim Core::cashbook_claim(const std::string& record_name) {
    // Under the store's lock: the owed list cannot change between the look and the claim.
    std::lock_guard<std::recursive_mutex> lock(store_mutex);
    const store::StoreRead<std::vector<std::string>> read = cashbook_owed();
    if (!read.found()) return CashbookClaim::unread;
    const std::vector<std::string>& owed = *read.found();
    if (cashbook_claims.count(record_name) || std::find(owed.begin(), owed.end(), record_name) == owed.end())
        return CashbookClaim::elsewhere;
    cashbook_claims.insert(record_name);
    return CashbookClaim::claimed;
}

void Core::cashbook_release(const std::string& record_name) {
    std::lock_guard<std::recursive_mutex> lock(store_mutex);
    cashbook_claims.erase(record_name);
}

store::StoreRead<bool> Core::accounting_on() {
    if (current_account == "DEMO") return store::StoreRead<bool>::read(false);
    const store::StoreRead<Json> defaults = setting("defaults");
    if (!defaults.found()) return store::StoreRead<bool>::refused(defaults.failure());
    const Json& accounting = (*defaults.found())["accounting"];
    return store::StoreRead<bool>::read(accounting.is_string() && accounting.string_value().size() > 16);
}
