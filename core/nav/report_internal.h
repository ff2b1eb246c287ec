// What the units of an invoice's report share: the record of a report under way, who may still be
// sending it, the interval in which the authority may have received it, and how it is settled.
#pragma once

#include "core/Core.h"
#include "core/nav/report_timing.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace store {
class Transaction;
}

namespace nav_report {

// Settings rows of this installation alone: synced -1 keeps them out of every upload.
bool save_local_row(Core& core, const char* name, const json11::Json& value);
// This computer's record of the report under way, as `record` says it.
bool save_pending(Core& core, const NavReportRecord& record);
bool remove_row(Core& core, const char* name);
// The report under way as the caller's write transaction reads it (none when none is recorded).
std::optional<NavReportRecord> pending_record(const store::Transaction& inside);

// --- who may still be sending (report_sender.cpp) ---

// The start time of a process (clock ticks since boot), which tells it from a later one that reuses
// its id; empty when there is no such process.
std::string process_start(long pid);
std::string boot_id();
// Real time since this computer started, suspended time included.
double boot_seconds();
// Tests only: the boot clock runs `seconds` further, as over a computer asleep or a process stopped.
void advance_boot_clock(double seconds);

// Marks a report whose call runs in this process: what it records may be sent at any moment.
class InFlight {
public:
    explicit InFlight(std::string id);
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::string request_id;
};

// Just before the invoice goes out, after the token exchange gave the authority's time (0 when it gave
// none): within the sender's window on the boot clock, the record, here and in the company's shared
// record, says that it is sent now, with the offset to the authority's clock measured for it. Why not
// when it is too late or either could not be written: then nothing may be sent.
std::optional<NavSubmission::Outcome> announce_sending(Core& core, NavReportRecord& record, std::time_t service_time);

// Right before its request leaves (checked again after every step that may have held it up), with
// the moment the request's own limit ends on the boot clock: the report may go only while its lease
// holds until then and a late registration, and while a copy can arrive no later than this computer
// judges its own report by the moment recorded as its leaving. Before its leaving is recorded, what
// leaves carries no invoice.
bool may_still_leave(const NavReportRecord& record, double limit_ends);
// A record this installation wrote on this computer in this boot: its lease counts from its writing,
// as its sender counts it (no sighting is kept); none for any other record.
std::optional<double> own_holding(Core& core, const NavReportRecord& report);

// The record was written on this computer, not on another one nor on one whose data folder was
// copied here.
bool this_computer(const NavReportRecord& report);
// True while the process that recorded the report may still send it.
bool sender_running(const NavReportRecord& report);
// How long a copy of what this computer sent can still be on its way, on the boot clock (0 or less:
// none can); none when this computer cannot tell.
std::optional<double> on_the_way_for(const NavReportRecord& report);

// --- the record and its interval (report_interval.cpp) ---

// Whether a report record's lease has run out here, on the boot clock; and when it ends, as the user
// is told it.
struct Lapse {
    bool passed = false;
    std::time_t until = 0;
};

// The windows of a report, made of its request's limit, are in report_timing.h.
// From when, on this computer's clock, nothing of another computer's record can be on its way.
Lapse free_from(Core& core, const NavReportRecord& report);
// From when this installation settles a record from the authority's records: its lease's end, or, for
// a record of this computer, the moment its boot clock says nothing of it can be on its way, whichever
// comes first. The user is told this moment.
Lapse settled_from(Core& core, const NavReportRecord& report);
// When the record was written, on this computer's clock; 0 where another computer's clock is not known.
std::time_t written_here(const NavReportRecord& report);
// The invoice data of a report and the interval of its receipt on the authority's clock.
Core::NavSought sought_of(Core& core, const NavReportRecord& report);
// A reply of the authority gave its time: true when it agrees with a reading of it this run already
// has (a run's first one measures nothing). What is so known only tells moments to the user.
bool note_service_time(std::time_t service_time);
// Tests only: this run has heard nothing of the authority's time, as one just begun.
void forget_service_time();
// The authority's present time, from its latest trusted reply in this run carried forward in real
// time, once a second reply agreed with it; none before, and none while the latest reply agreed with
// nothing known.
std::optional<std::time_t> service_now();

// --- settling (report_settling.cpp) ---

// This installation's own id, kept in the local row: it tells its shared records from another's.
std::string installation_id(Core& core);
// Stores the reported invoice with its transaction id; see the definition.
std::string store_reported(Core& core, const NavReportRecord& report, const std::string& transaction_id, bool local);
// Removes the local record of this very report and its shared record; true when the local one is gone
// (or it was never recorded, or a newer one stands in its place).
bool drop_report(Core& core, const NavReportRecord& report);
// The same for a report held back before it went: a verdict another installation made on it meanwhile
// is followed, and its draft kept here too.
bool drop_held_back(Core& core, const NavReportRecord& report);
// True when another invoice is stored here under this document's number.
store::StoreRead<bool> number_stored(Core& core, const json11::Json& document);
// Tests only: when set (empty clears it), runs on a settling's thread with the local record it read,
// before it acts on it (a test lets a save send the report right there).
void set_settling_read_hook(std::function<void(const json11::Json& read)> hook);
// How a report settled here ended (one of the latest settled): none when not known.
store::StoreRead<NavSettled> settled_outcome(Core& core, const std::string& request_id);

// --- numbers the authority holds for other invoices: read from the store alone (taken_numbers.cpp),
// so that numbering a new document links no network; remembered as a report settles (report_taken.cpp) ---

// The synced settings row of the taken numbers, so that every installation of the company passes them
// over, and the member of the local row of the same name (an earlier version's, and this installation's
// own should another's upload of the row overwrite it).
inline constexpr const char* kTakenRow = "nav_taken";
// True when the authority holds another invoice under this document's number; the store's refusal.
store::StoreRead<bool> number_taken(Core& core, const json11::Json& document);
// The numbers the authority holds for other invoices, as every installation learnt them, or the
// store's refusal: never "none taken", which would let a number the authority holds be sent again.
store::StoreRead<json11::Json::array> taken_numbers(Core& core);
// Keeps the report's number from being reported again, by any installation of the company.
bool remember_taken(Core& core, const NavReportRecord& report);

// --- drafts (report_draft.cpp) ---

// The draft that is to keep the invoice of a report that ended unstored (`verdict`): the kept draft
// it was issued from, else one named by the report itself; none when nothing is to be kept. The
// store's refusal of the draft it was issued from, never taken for none (read outside a transaction
// by a verdict made before its claim).
store::StoreRead<KeptDraft> draft_for(Core& core, const NavReportRecord& report, const NavSettled& verdict);
// Inside the caller's transaction: keeps the report's invoice in the draft `named` (of draft_for, or
// as a verdict names it), whoever its keeper is, and tells of it. A draft kept already under that name
// is not written again; false when the draft could not be written.
bool keep_as_draft(const store::Transaction& inside, const NavReportRecord& report, const KeptDraft& named);
// Inside the caller's transaction (a savepoint of its own in it): tells the user once that the invoice
// of `kept.number` is kept in the draft `kept.draft` (here, or by the installation that settled it).
bool tell_kept_draft(Core& core, const KeptDraft& kept);
// The draft kept last for the invoice of report `number`, while it is still to be told; empty when
// none; the store's refusal.
store::StoreRead<KeptDraft> kept_draft_of(Core& core, const std::string& number);
// Inside the caller's transaction: the kept draft the page of a stored invoice showed is used up,
// marked with the invoice (`invoice_name`, `number`) as a draft an invoice was made from is.
bool use_up_draft(const store::Transaction& inside, const json11::Json& document, const std::string& invoice_name,
                  const std::string& number);

}  // namespace nav_report
