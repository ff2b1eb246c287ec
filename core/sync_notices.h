// What sync passes found that the user is told once.
#pragma once

#include <string>
#include <vector>

// Rows a listing of the zone from its start showed deleted on another computer (by the record of
// their deletion), rows the cloud no longer held that went up again (the zone made anew or put back
// to an older state, no deletion written for them), a zone that was
// deleted (a pass made it anew) or deleted and made anew (this computer's rows and settings went up
// to it), the company deleted on another computer (its data stays here, unsynced), deletions another
// computer's change overtook (the documents' numbers; they stay), deletions made here that a listing
// met with a copy of the document no tag tied to them (the cloud made anew or put back; they stay), and
// documents made or edited here that a deletion from another computer may have been meant for, kept
// because this computer never learnt whether their upload had reached the cloud (their numbers as
// they now stand), rows changed here that a listing kept over a deletion made elsewhere, and rows
// deleted here that a listing brought back (put back to an older state): deleted again where the very
// copy deleted came back, else kept.
// How many days this computer remembers a deletion made here after the cloud took it: as far back as
// a backup the cloud may be put back to is likely to reach.
inline constexpr int kDeletionsRememberedDays = 400;

struct SyncNotices {
    int removed = 0;
    int resent = 0;
    int kept_edited = 0;
    int returned_rows = 0;  // clients and items deleted here that a listing brought back otherwise
    int deleted_again = 0;  // rows deleted here whose very copy a listing brought back, deleted again
    // ... while this computer no longer remembers its oldest deletions (past the time it keeps them):
    // the cloud may have brought those back too.
    bool older_deletions_forgotten = false;
    bool zone_made_anew = false;
    bool account_deleted = false;
    std::vector<std::string> overtaken;
    std::vector<std::string> returned;
    std::vector<std::string> kept_unconfirmed;
    // Rows (as the user knows them) changed here before another computer deleted them: they went, and
    // the change with them.
    std::vector<std::string> removed_with_edit;
    // Rows deleted here that another computer changed after the deletion: its change stands.
    std::vector<std::string> edited_after_deletion;
    // Rows changed here whose change gave way to another computer's later change of the same row.
    std::vector<std::string> gave_way;
    // ... and settings rows (their keys) likewise: the window names them as its settings do.
    std::vector<std::string> settings_gave_way;

    bool empty() const {
        return removed == 0 && resent == 0 && kept_edited == 0 && returned_rows == 0 && deleted_again == 0 && !older_deletions_forgotten && !zone_made_anew && !account_deleted && overtaken.empty() && returned.empty() &&
               kept_unconfirmed.empty() && removed_with_edit.empty() && edited_after_deletion.empty() &&
               gave_way.empty() && settings_gave_way.empty();
    }
    // Adds the notices of `later` after these.
    void add(const SyncNotices& later);
};
