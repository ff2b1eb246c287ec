// A report's verdict, made once and followed by every installation.
#include "core/nav/report_verdict.h"

#include "core/net/lease.h"
#include "core/store/store_internal.h"

using json11::Json;

namespace nav_report {

namespace {

constexpr const char* kVerdictsRow = "nav_verdicts";
constexpr std::size_t kVerdictsKept = 50;

Json verdict_json(const Verdict& verdict) {
    Json::object out{{"outcome", nav_outcome_word(verdict.settled.result)}, {"by", verdict.installation}};
    auto put = [&out](const char* name, const std::string& value) {
        if (!value.empty()) out[name] = value;
    };
    put("message", verdict.settled.message);
    put("draft", verdict.draft.draft);
    put("draft_number", verdict.draft.draft_number);
    if (verdict.made && verdict.until) {
        out["made"] = static_cast<double>(*verdict.made);
        out["until"] = static_cast<double>(*verdict.until);
    }
    return out;
}

// The verdict on a report among the synced row's.
std::optional<Verdict> verdict_in(const Json& verdicts, const NavReportRecord& report) {
    for (const Json& entry : verdicts.array_items())
        if (entry["request_id"].string_value() == report.request_id) return verdict_read(entry, report);
    return std::nullopt;
}

// Inside the caller's transaction: the verdict goes up with the next pass, to every installation.
bool remember_verdict(const store::Transaction& inside, const NavReportRecord& report, const Verdict& verdict) {
    Core& core = inside.core();
    const Json verdicts = store::setting(inside, kVerdictsRow);
    if (verdict_in(verdicts, report)) return true;
    Json::array list = verdicts.array_items();
    Json::object entry = verdict_json(verdict).object_items();
    entry["request_id"] = report.request_id;
    list.push_back(entry);
    if (list.size() > kVerdictsKept) list.erase(list.begin(), list.end() - kVerdictsKept);
    return core.save_record({{"recordName", kVerdictsRow}, {"value", Json(list).dump()}, {"synced", 0}}, "settings");
}

Held held_of(Core& core, const Verdict& verdict, const std::string& tag) {
    Held held;
    held.verdict = verdict;
    held.tag = tag;
    held.kind = verdict.installation == installation_id(core) ? Held::Kind::none : Held::Kind::theirs;
    return held;
}

}  // namespace

std::optional<Verdict> verdict_read(const Json& stored, const NavReportRecord& report) {
    if (!stored.is_object() || stored["by"].string_value().empty()) return std::nullopt;
    Verdict verdict;
    verdict.settled.result = nav_outcome_of_word(stored["outcome"].string_value());
    verdict.settled.request_id = report.request_id;
    verdict.settled.number = report.number;
    verdict.settled.message = stored["message"].string_value();
    verdict.installation = stored["by"].string_value();
    verdict.draft.request_id = report.request_id;
    verdict.draft.number = report.number;
    verdict.draft.draft = stored["draft"].string_value();
    verdict.draft.draft_number = stored["draft_number"].string_value();
    verdict.draft.outcome = verdict.settled.result;
    verdict.draft.message = verdict.settled.message;
    verdict.draft.installation = report.installation;
    // Moments that are no times are none: the verdict then lives its kind's bound.
    verdict.made = lease::moment(stored["made"]);
    verdict.until = lease::moment(stored["until"]);
    return verdict;
}

// This installation's verdict on a report, made now.
std::optional<Verdict> verdict_of(Core& core, const NavReportRecord& report, const NavSettled& settled) {
    Verdict verdict;
    verdict.settled = settled;
    verdict.installation = installation_id(core);
    const store::StoreRead<KeptDraft> draft = draft_for(core, report, settled);
    if (!draft.found()) return std::nullopt;
    verdict.draft = *draft.found();
    verdict.made = clock_now();
    verdict.until = *verdict.made + verdict_lifetime();
    return verdict;
}

// The verdict the synced row holds on a report, as it came in with the latest download.
store::StoreRead<std::optional<Verdict>> synced_verdict(Core& core, const NavReportRecord& report) {
    using Read = store::StoreRead<std::optional<Verdict>>;
    const store::StoreRead<Json> verdicts = core.setting(kVerdictsRow);
    if (!verdicts.found()) return Read::refused(verdicts.failure());
    return Read::read(verdict_in(*verdicts.found(), report));
}

// Another installation's verdict on a report, where its shared record carries one or, once that has
// gone, in the synced row (brought in first). A record gone with no verdict was removed by an earlier
// version: the judgment here stands, as it did there.
Held verdict_elsewhere(Core& core, const NavReportRecord& report) {
    Held held;
    if (!core.nav_shares_reports() || report.shared_tag.empty()) return held;
    bool reachable = false;
    const Json shared = core.nav_shared_report(reachable);
    if (!reachable) {
        held.kind = Held::Kind::unknown;
        return held;
    }
    const std::optional<NavReportRecord> standing = NavReportRecord::read(shared["report"]);
    if (standing && standing->request_id == report.request_id) {
        const std::string tag = shared["tag"].string_value();
        if (const auto made = verdict_read(Json(standing->stored)[kVerdictMember], report)) return held_of(core, *made, tag);
        held.tag = tag;
        held.moved_on = moved_on(*standing, report);
        return held;
    }
    core.sync_start(empty_completion());
    const store::StoreRead<std::optional<Verdict>> synced = synced_verdict(core, report);
    // Unread, another's verdict may stand there: it waits, as when the cloud cannot be asked.
    if (!synced.found()) {
        held.kind = Held::Kind::unknown;
        return held;
    }
    if (const std::optional<Verdict>& made = *synced.found()) return held_of(core, *made, "");
    return held;
}

// Makes `verdict` the verdict on `report`, over the version of its shared record it was judged on,
// unless another installation made one first; what holds then comes back. `local`: the report is
// this installation's local record, which is what it sent (a shared record further on was never sent
// from it: the reporter records its sending here before it sends).
Held claim_verdict(Core& core, const NavReportRecord& report, const Verdict& verdict, bool local) {
    if (!core.nav_shares_reports() || report.shared_tag.empty()) return Held{};
    NavReportRecord marked = report;
    marked.stored[kVerdictMember] = verdict_json(verdict);
    std::string tag = report.shared_tag;
    if (core.nav_reshare_report(marked, tag)) return held_of(core, verdict, tag);
    Held held = verdict_elsewhere(core, report);
    if (held.kind != Held::Kind::none || held.tag.empty()) return held;
    if (held.tag == report.shared_tag || (held.moved_on && !local)) {
        held.kind = held.tag == report.shared_tag ? Held::Kind::unknown : Held::Kind::changed;
        return held;
    }
    // Written again since, with nothing that changes the judgment: claimed over what stands now.
    tag = held.tag;
    if (core.nav_reshare_report(marked, tag)) return held_of(core, verdict, tag);
    held.kind = Held::Kind::unknown;
    return held;
}

// Before a report's deadline has passed here, no other installation takes it as never arrived: while
// the cloud cannot be asked, its reporter goes on with its own judgment. In a company deleted on
// another computer no installation can judge it any more (its shared record went with the zone).
bool judged_here_alone(Core& core, const NavReportRecord& report) {
    // Unread, the deletion is not known here yet, as before the pass that brings it: the lease decides.
    const store::StoreRead<bool> deleted = core.company_deleted_elsewhere();
    return (deleted.found() && *deleted.found()) || !free_from(core, report).passed;
}

// Inside the caller's transaction: the invoice of a report that ended unstored is kept here in the
// draft its verdict names (one an earlier version's verdict named none for is named here) and, for a
// shared report, that verdict with the draft goes to every installation.
bool keep_verdict(const store::Transaction& inside, const NavReportRecord& report, Verdict verdict) {
    if (!inside.active()) return false;
    if (verdict.draft.draft.empty()) {
        // Read inside the caller's write: a refusal (none seen there) writes nothing.
        const store::StoreRead<KeptDraft> draft = draft_for(inside.core(), report, verdict.settled);
        if (!draft.found()) return false;
        verdict.draft = *draft.found();
    }
    if (!keep_as_draft(inside, report, verdict.draft)) return false;
    if (report.shared_tag.empty()) return true;
    return remember_verdict(inside, report, verdict);
}


}  // namespace nav_report
