// An invoice whose report ended without it being stored (it never arrived, the authority refused it,
// or the authority holds another invoice under its number) is never lost with its record: what the
// user typed is kept as a draft in the same transaction, synced like any document. Its keeper tells
// the user of it: the open page that sent it, else the drafts list, once. The draft stands for the
// invoice until an invoice is issued from it; then it is used up.
#include "core/nav/report_internal.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <algorithm>

using json11::Json;

namespace {

constexpr const char* kKeptRow = store::kKeptDraftsRow;

// The document as the user typed it, made a draft: nothing of the invoice's numbering, report or
// save is carried over.
Json::object draft_of(const Json::object& document) {
    Json::object draft = document;
    for (const char* member : {"recordName", "number", "nav_number_formatted", "nav_transaction_id", "nav_status",
                               "request_signature_extra", "created", "modified", "synced", "recordChangeTag", "paid",
                               "reference_recordName", "reference_number_formatted", "kept_draft"})
        draft.erase(member);
    draft["type"] = "DRAFT";
    return draft;
}

// The kept draft an invoice was issued from and that is not used up: written again when that invoice
// too ends unstored, so that one draft keeps it. Empty when there is none; the store's refusal, never
// taken for none (a new draft would part the invoice from the one that keeps it).
store::StoreRead<Json::object> kept_source(Core& core, const Json& document) {
    using Read = store::StoreRead<Json::object>;
    const std::string source = Core::draft_source(document);
    if (source.empty()) return Read::read({});
    const auto read = store::read_rows(core, "SELECT * FROM documents WHERE recordName = ?", {Json(source)});
    const auto* rows = read.found();
    if (!rows) return Read::refused(read.failure());
    if (rows->empty() || Core::draft_keeping(Json(rows->front())).state != DraftKeeping::State::kept) return Read::read({});
    return Read::read(rows->front());
}

// Where the invoice a kept draft stands for is: in the draft, or stored from it once an invoice was
// issued from it (a draft an earlier version kept carries no marks, and stands). One that another
// installation kept may not have come down yet: it stands too.
constexpr const char* kDraftMarksSql =
    "SELECT type, nav_status, reference_recordName, reference_number_formatted FROM documents WHERE recordName = ?";

// The same from the kept draft's marks as read (none when it has not come down yet).
TypedInvoice typed_from(const KeptDraft& kept, const std::vector<Json::object>& rows) {
    TypedInvoice typed;
    typed.holder = TypedInvoice::Holder::draft;
    typed.kept = kept;
    if (rows.empty()) return typed;
    const Json row(rows.front());
    if (Core::draft_keeping(row).state != DraftKeeping::State::issued) return typed;
    typed.holder = TypedInvoice::Holder::stored;
    typed.record_name = row["reference_recordName"].string_value();
    typed.number = row["reference_number_formatted"].string_value();
    typed.kept->issued_as = typed.number;
    return typed;
}

// Read outside a write transaction: the store's refusal, never "it stands".
store::StoreRead<TypedInvoice> typed_of(Core& core, const KeptDraft& kept) {
    const auto read = store::read_rows(core, kDraftMarksSql, {Json(kept.draft)});
    if (!read.found()) return store::StoreRead<TypedInvoice>::refused(read.failure());
    return store::StoreRead<TypedInvoice>::read(typed_from(kept, *read.found()));
}

// Read inside the caller's write transaction, where no other program can refuse it.
TypedInvoice typed_of(const store::Transaction& inside, const KeptDraft& kept) {
    return typed_from(kept, store::rows(inside, kDraftMarksSql, {Json(kept.draft)}));
}

// The draft that keeps a report's invoice where no kept draft stood for it: named by the report, so
// that whichever installation keeps it, however often, writes the same record.
std::string draft_name_of(const std::string& request_id) {
    return "DRAFT-" + request_id;
}

// The draft named after a report, as it came in from the installation that kept it when nothing here
// tells of it (its word was told and taken already, or never written here); the store's refusal.
store::StoreRead<std::optional<KeptDraft>> named_draft(Core& core, const std::string& request_id) {
    using Read = store::StoreRead<std::optional<KeptDraft>>;
    const auto read = store::read_rows(core,
                                       "SELECT recordName, number_formatted, nav_status, reference_recordName, "
                                       "reference_number_formatted FROM documents WHERE recordName = ? AND type = 'DRAFT'",
                                       {Json(draft_name_of(request_id))});
    if (!read.found()) return Read::refused(read.failure());
    if (read.found()->empty()) return Read::read(std::nullopt);
    const Json row(read.found()->front());
    KeptDraft kept;
    kept.request_id = request_id;
    kept.draft = row["recordName"].string_value();
    kept.draft_number = row["number_formatted"].string_value();
    kept.outcome = nav_outcome_of_word(row["nav_status"].string_value());
    // Kept, it names the number it was reported under; issued, the invoice's.
    if (row["reference_recordName"].string_value().empty()) kept.number = row["reference_number_formatted"].string_value();
    return Read::read(kept);
}

// Issued here from a kept draft: nothing is left to tell of it (inside the caller's transaction).
bool forget_kept(const store::Transaction& inside, const std::string& draft_name) {
    Core& core = inside.core();
    const Json::array entries = store::setting(inside, kKeptRow).array_items();
    Json::array left;
    for (const Json& entry : entries)
        if (entry["draft"].string_value() != draft_name) left.push_back(entry);
    return left.size() == entries.size() || nav_report::save_local_row(core, kKeptRow, left);
}

KeptDraft kept_of(Core& core, const Json& entry) {
    KeptDraft kept;
    kept.request_id = entry["request_id"].string_value();
    kept.number = entry["number"].string_value();
    kept.draft = entry["draft"].string_value();
    kept.draft_number = entry["draft_number"].string_value();
    kept.outcome = nav_outcome_of_word(entry["outcome"].string_value());
    kept.message = entry["message"].string_value();
    kept.installation = entry["installation"].string_value();
    kept.typed_here = kept.installation.empty() || kept.installation == nav_report::installation_id(core);
    return kept;
}

Json entry_of(const KeptDraft& kept) {
    return Json::object{{"request_id", kept.request_id}, {"number", kept.number},
                        {"draft", kept.draft},           {"draft_number", kept.draft_number},
                        {"outcome", nav_outcome_word(kept.outcome)}, {"message", kept.message},
                        {"installation", kept.installation}};
}

}  // namespace

const char* nav_outcome_word(NavSettled::Result result) {
    switch (result) {
    case NavSettled::Result::stored:
        return "stored";
    case NavSettled::Result::taken:
        return "taken";
    case NavSettled::Result::refused:
        return "refused";
    case NavSettled::Result::unknown:
        return "unknown";
    case NavSettled::Result::dropped:
    case NavSettled::Result::none:
    case NavSettled::Result::waiting:
        break;
    }
    return "dropped";
}

NavSettled::Result nav_outcome_of_word(const std::string& word) {
    if (word.empty() || word == "stored") return NavSettled::Result::stored;
    if (word == "taken") return NavSettled::Result::taken;
    if (word == "refused") return NavSettled::Result::refused;
    if (word == "dropped") return NavSettled::Result::dropped;
    // A word a later version writes is not taken for one of ours.
    return NavSettled::Result::unknown;
}

namespace nav_report {

store::StoreRead<KeptDraft> draft_for(Core& core, const NavReportRecord& report, const NavSettled& verdict) {
    using Read = store::StoreRead<KeptDraft>;
    KeptDraft kept;
    const bool unstored = verdict.result == NavSettled::Result::dropped ||
                          verdict.result == NavSettled::Result::refused ||
                          verdict.result == NavSettled::Result::taken;
    if (!unstored || report.document.empty()) return Read::read(kept);
    kept.request_id = report.request_id;
    kept.number = report.number;
    kept.outcome = verdict.result;
    kept.message = verdict.message;
    kept.installation = report.installation;
    const store::StoreRead<Json::object> read = kept_source(core, Json(report.document));
    if (!read.found()) return Read::refused(read.failure());
    const Json::object& source = *read.found();
    if (!source.empty()) {
        kept.draft = Json(source)["recordName"].string_value();
        kept.draft_number = Json(source)["number_formatted"].string_value();
    } else {
        kept.draft = draft_name_of(report.request_id);
        const store::StoreRead<std::string> number = core.read_next_number_formatted("DRAFT");
        if (!number.found()) return Read::refused(number.failure());
        kept.draft_number = *number.found();
    }
    return Read::read(kept);
}

bool keep_as_draft(const store::Transaction& inside, const NavReportRecord& report, const KeptDraft& named) {
    if (named.draft.empty()) return true;
    if (!inside.active()) return false;
    Core& core = inside.core();
    const auto stored = store::rows(inside, "SELECT * FROM documents WHERE recordName = ?", {Json(named.draft)});
    const bool source = !stored.empty() && Core::draft_source(Json(report.document)) == named.draft &&
                        Core::draft_keeping(Json(stored.front())).state == DraftKeeping::State::kept;
    // Kept already for this report (here, or by another installation and brought in): written once.
    if (!stored.empty() && !source) return tell_kept_draft(core, named);
    Json::object draft = source ? stored.front() : Json::object{};
    for (const auto& [name, value] : draft_of(report.document)) draft[name] = value;
    if (!source) {
        // Alike wherever it is kept: the copies of the cloud and of every installation are one draft.
        draft["recordName"] = named.draft;
        draft["document_id"] = named.draft;
        draft["created"] = static_cast<double>(report.written > 0 ? report.written : clock_now()) * 1000.0;
        draft["paid"] = 0;
        draft["number_formatted"] = named.draft_number;
    }
    // Kept for this invoice: its outcome and the number it was reported under (no source named).
    draft["nav_status"] = nav_outcome_word(named.outcome);
    std::vector<Json> lines(report.lines.begin(), report.lines.end());
    const std::string draft_name = core.save_document(std::move(lines), false, std::move(draft));
    if (draft_name.empty()) return false;
    if (!store::run(core,
                    "UPDATE documents SET reference_recordName = '', reference_number_formatted = ? "
                    "WHERE recordName = ?",
                    {Json(report.number), Json(draft_name)}))
        return false;
    KeptDraft kept = named;
    kept.draft = draft_name;
    return tell_kept_draft(core, kept);
}

bool tell_kept_draft(Core& core, const KeptDraft& named) {
    // Every caller holds a write transaction: this one is a savepoint in it, and its reads cannot be
    // refused by another program (one that could not begin reads and writes nothing).
    store::Transaction inside(core);
    if (!inside.active()) return false;
    // The draft as it is stored names itself: another installation may have kept it under a number
    // of its own clock.
    KeptDraft kept = named;
    const auto stored = store::rows(inside, "SELECT number_formatted FROM documents WHERE recordName = ?", {Json(kept.draft)});
    if (!stored.empty()) kept.draft_number = Json(stored.front())["number_formatted"].string_value();
    Json::array entries;
    const Json earlier = store::setting(inside, kKeptRow);
    for (const Json& entry : earlier.array_items())
        if (entry["draft"].string_value() != kept.draft) entries.push_back(entry);
    entries.push_back(entry_of(kept));
    return save_local_row(core, kKeptRow, entries) && inside.commit();
}

bool use_up_draft(const store::Transaction& inside, const Json& document, const std::string& invoice_name,
                  const std::string& number) {
    if (!inside.active()) return false;
    Core& core = inside.core();
    const std::string source = Core::draft_source(document);
    if (!source.empty() && !forget_kept(inside, source)) return false;
    const std::string shown = document["kept_draft"].string_value();
    if (shown.empty()) return true;
    return store::run(core,
                      "UPDATE documents SET reference_recordName = ?, reference_number_formatted = ?, synced = 0 "
                      "WHERE recordName = ? AND type = 'DRAFT'",
                      {Json(invoice_name), Json(number), Json(shown)});
}

store::StoreRead<KeptDraft> kept_draft_of(Core& core, const std::string& number) {
    using Read = store::StoreRead<KeptDraft>;
    const store::StoreRead<Json> read = core.setting(kKeptRow);
    if (!read.found()) return Read::refused(read.failure());
    const Json::array& kept = read.found()->array_items();
    for (auto entry = kept.rbegin(); entry != kept.rend(); ++entry)
        if ((*entry)["number"].string_value() == number) return Read::read(kept_of(core, *entry));
    return Read::read(KeptDraft{});
}

}  // namespace nav_report

std::string Core::draft_source(const Json& document) {
    const std::string shown = document["kept_draft"].string_value();
    return shown.empty() ? document["reference_recordName"].string_value() : shown;
}

void Core::nav_hold_for_page(const std::string& request_id) {
    std::lock_guard<std::mutex> lock(held_reports_mutex);
    held_reports.insert(request_id);
}

InvoiceKeeper Core::nav_invoice_keeper(const std::string& request_id) {
    std::lock_guard<std::mutex> lock(held_reports_mutex);
    return held_reports.count(request_id) > 0 ? InvoiceKeeper::page : InvoiceKeeper::drafts;
}

void Core::nav_release_invoice(const std::string& request_id) {
    std::lock_guard<std::mutex> lock(held_reports_mutex);
    held_reports.erase(request_id);
}

DraftKeeping Core::draft_keeping(const Json& draft) {
    DraftKeeping keeping;
    const std::string outcome = draft["nav_status"].string_value();
    if (draft["type"].string_value() != "DRAFT" || outcome.empty()) return keeping;
    keeping.outcome = nav_outcome_of_word(outcome);
    // The invoice issued from it names itself as the draft's reference (Core::save_document).
    keeping.state = draft["reference_recordName"].string_value().empty() ? DraftKeeping::State::kept
                                                                          : DraftKeeping::State::issued;
    keeping.number = draft["reference_number_formatted"].string_value();
    return keeping;
}

store::StoreRead<DraftKeeping> Core::draft_keeping_of(const std::string& record_name) {
    using Read = store::StoreRead<DraftKeeping>;
    const auto read = store::read_rows(*this, kDraftMarksSql, {Json(record_name)});
    if (!read.found()) return Read::refused(read.failure());
    return Read::read(read.found()->empty() ? DraftKeeping() : draft_keeping(Json(read.found()->front())));
}

store::StoreRead<std::optional<KeptDraft>> Core::nav_kept_draft(const std::string& request_id) {
    using Read = store::StoreRead<std::optional<KeptDraft>>;
    const store::StoreRead<TypedInvoice> read = nav_typed_invoice(request_id);
    if (!read.found()) return Read::refused(read.failure());
    const TypedInvoice& typed = *read.found();
    return Read::read(typed.holder == TypedInvoice::Holder::draft ? typed.kept : std::nullopt);
}

store::StoreRead<TypedInvoice> Core::nav_typed_invoice(const std::string& request_id) {
    using Read = store::StoreRead<TypedInvoice>;
    TypedInvoice typed;
    if (request_id.empty()) return Read::read(typed);
    const store::StoreRead<NavSettled> read = nav_report::settled_outcome(*this, request_id);
    if (!read.found()) return Read::refused(read.failure());
    const NavSettled& settled = *read.found();
    if (settled.result == NavSettled::Result::stored && !settled.record_name.empty()) {
        typed.holder = TypedInvoice::Holder::stored;
        typed.record_name = settled.record_name;
        const auto rows = store::read_rows(*this, "SELECT number_formatted FROM documents WHERE recordName = ?",
                                           {Json(settled.record_name)});
        if (!rows.found()) return Read::refused(rows.failure());
        if (!rows.found()->empty()) typed.number = Json(rows.found()->front())["number_formatted"].string_value();
        return Read::read(typed);
    }
    const store::StoreRead<Json> entries = setting(kKeptRow);
    if (!entries.found()) return Read::refused(entries.failure());
    for (const Json& entry : entries.found()->array_items())
        if (entry["request_id"].string_value() == request_id) return typed_of(*this, kept_of(*this, entry));
    const store::StoreRead<std::optional<KeptDraft>> named = named_draft(*this, request_id);
    if (!named.found()) return Read::refused(named.failure());
    return *named.found() ? typed_of(*this, **named.found()) : Read::read(typed);
}

std::vector<KeptDraft> Core::take_kept_drafts() {
    store::Transaction transaction(*this);
    // Not begun (the store held): nothing is taken, every word stays to be told at the next call.
    if (!transaction.active()) return {};
    const Json::array entries = store::setting(transaction, kKeptRow).array_items();
    if (entries.empty()) return {};
    // An invoice issued from a kept draft and still to be settled may yet be stored: its draft is
    // offered only once that report has ended unstored (stored, the draft is used up).
    const std::optional<NavReportRecord> settling = nav_report::pending_record(transaction);
    const std::string issued_from = settling ? draft_source(Json(settling->document)) : std::string();
    std::vector<KeptDraft> given;
    Json::array left;
    for (const Json& entry : entries) {
        const TypedInvoice typed = typed_of(transaction, kept_of(*this, entry));
        // Issued from it since (elsewhere: issued here, its word is gone): whoever typed it is told
        // where it is, nobody else.
        if (typed.holder == TypedInvoice::Holder::stored && !typed.kept->typed_here) continue;
        if (nav_invoice_keeper(typed.kept->request_id) == InvoiceKeeper::page || typed.kept->draft == issued_from)
            left.push_back(entry);
        else
            given.push_back(*typed.kept);
    }
    const bool written = left.empty() ? store::run(*this, "DELETE FROM settings WHERE recordName = ?", {kKeptRow})
                                      : nav_report::save_local_row(*this, kKeptRow, left);
    if (!written || !transaction.commit()) return {};
    return given;
}

NavSettled Core::nav_settled_outcome(const std::string& request_id) {
    if (request_id.empty()) return NavSettled();
    const store::StoreRead<NavSettled> read = nav_report::settled_outcome(*this, request_id);
    if (read.found()) return *read.found();
    // Unread, how it ended is not known: it waits, told as the held store is told.
    NavSettled unread;
    unread.result = NavSettled::Result::waiting;
    unread.reason = NavSettled::Reason::store_unread;
    unread.request_id = request_id;
    return unread;
}
