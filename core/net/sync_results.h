// What a sync pass and its downloads and uploads hand back.
#pragma once

#include "core/nav/report_outcomes.h"
#include "core/store/store_failure.h"
#include "core/sync_notices.h"
#include "json11/json11.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace net {

// The payload texts of one upload by (record type, record name); a deletion has the type "".
using SentRecords = std::map<std::pair<std::string, std::string>, std::string>;

// How a download of the zone's changes ended, and its last reply.
struct ChangeDownload {
    enum class Result {
        whole,        // every page came and was applied: the cloud's changes are in hand
        unreachable,  // no answer, or one that is no change page
        refused,      // the cloud answered with an error (last_reply's serverErrorCode), also after a
                      // refused token was dropped and the zone asked for from its start
        not_applied,  // the pages came, but this computer could not write them (the database locked by
                      // another program, a full disk): they are asked for again
        unread,       // this computer's store refused the read of the sync's own state (`refusal` says
                      // why): nothing was asked for, nothing written
    };
    Result result = Result::unreachable;
    json11::Json last_reply;
    StoreFailure refusal = StoreFailure::none;  // unread: why
};
// How a pass ended, as the save, the report and the list read it.
struct SyncOutcome {
    // The pass's first download: documents and deletions went up only when it was whole.
    ChangeDownload::Result changes = ChangeDownload::Result::unreachable;
    StoreFailure store_refusal = StoreFailure::none;  // unread: why the pass did not run
    std::string refusal_code;  // the cloud's error code when it refused the changes
    bool cloud_changed = false;  // the change token moved: the lists may show something new
    bool account_deleted = false;  // the company was deleted on another computer: nothing of it syncs
    json11::Json last_reply;     // the closing download's last reply; null when nothing went up
};

// What the window took of the notices (Core::take_kept_drafts, take_set_aside_records,
// take_sync_notices, take_renumbered_documents) and could not tell after all, as it left the
// account first.
struct UntoldNotices {
    std::vector<KeptDraft> kept_drafts;
    json11::Json::array renumbered;
    json11::Json::array set_aside;
    SyncNotices sync;
    bool empty() const {
        return kept_drafts.empty() && renumbered.empty() && set_aside.empty() && sync.empty();
    }
};

}  // namespace net
