// The record of a report under way, and who writes it.
#pragma once

#include "json11/json11.hpp"

#include <ctime>
#include <optional>
#include <string>

// The record of a report under way, as it is kept on this computer (settings row "nav_pending") and
// in the company's shared record: read once from its stored JSON, written back by json() alone.
struct NavReportRecord {
    // How far the report has gone: recorded (nothing sent), sending (its sending is recorded: a copy
    // may be on its way), received (the authority's reply named its transaction).
    enum class Phase { recorded, sending, received };
    Phase phase = Phase::recorded;
    std::string request_id;
    std::string number;          // number_formatted
    std::string tax_number;      // the supplier's tax number it went under
    std::string data_digest;     // of the Base64 invoice data sent
    std::string content_digest;
    std::string transaction_id;  // received
    // Who writes it from where.
    std::string installation;
    std::string machine;
    std::optional<std::string> store_file;  // none: written by an earlier version, which did not say
    long pid = 0;
    std::string process_start;
    std::string boot;
    // The company's shared record: its change tag when read or written here, and the tag of the version
    // its sender wrote over as it went on to send.
    std::string shared_tag;
    std::string replaces_tag;
    // The writer sends only once its sending is written into this very record.
    bool announces_sending = false;
    // On this computer's wall clock (UTC seconds): when it was written, until when its writer may send
    // it, and when its sending was recorded (sending and received).
    std::time_t written = 0;
    std::time_t deadline = 0;
    std::optional<std::time_t> sent;
    // On the boot clock of `boot`: when it was written, when its sending was recorded, and when its
    // request left (recorded on this computer alone, once the shared record says it is sent).
    std::optional<double> written_boot;
    std::optional<double> sent_boot;
    std::optional<double> left_boot;
    // The authority's clock less this computer's wall clock: measured for this very report once it is
    // sending, else as last known.
    std::optional<std::time_t> service_offset;
    // False when a moment it names is no time (not a number, not finite, out of range): it is then
    // judged on no moment of its own, only on its lease's bound.
    bool moments_read = true;
    json11::Json::object document;
    json11::Json::array lines;
    // Every member as it was read, so that what a later version added is written back unchanged.
    json11::Json::object stored;

    // None when `stored` is no record of a report (no request id).
    static std::optional<NavReportRecord> read(const json11::Json& stored);
    json11::Json json() const;
};

// This computer, told from any other, also from one that holds a copy of this data folder.
std::string nav_machine_id();

namespace nav {

// How writing the company's shared record of a report went (Core::nav_share_report).
enum class SharedWrite { written, held, unreachable };

}  // namespace nav
