// The rules of a downloaded change record, as one decision over the facts found here.
#include "core/net/sync_internal.h"

namespace sync_decision {

namespace {

// A downloaded deletion removes the record of its name, not a document made here under that name
// that the cloud never confirmed holding: another installation may have numbered its own alike and
// deleted it. That one stays and goes up as a new record, and a deletion of the name still to go up
// from here has nothing left to delete. Where an upload of the document went unanswered, the
// deletion may also have been made on its copy, had the upload landed and been seen elsewhere: no
// deletion record tells which copy it removed, so the document stays, and the user is told that it
// was kept and may have been deleted elsewhere. Client, item and stock rows are named by the program
// alone (new identifiers, or the reported invoice's transaction), so a deletion of their name is
// theirs. A reported invoice changed here stays for the merge when its other copy is here. A document
// changed here that another installation moved to another number (the name was taken there) lives on
// under that number: the deletion of its old name takes the later of the two edits there, or leaves
// it until the download brings that copy. A listing's deletion of a name tells nothing of a copy here
// that the listing has not brought: the zone may have lost that copy (made anew, put back) and held
// another document under the name since, whose deletion this is. The record of the deletion that the
// listing brings with it decides, by name and change tag; without one the listing's end sends the
// copy up again, told.
Decision decide_deletion(const RecordFacts& facts) {
    Decision decision;
    if (facts.zone_identity) return decision;
    if (facts.local_here && facts.awaits_merge) {
        decision.action = Action::leave_for_merge;
    } else if (facts.local_here && !facts.in_cloud) {
        decision.action = Action::keep_document_made_here;
        decision.tell_kept = facts.upload_unanswered;
    } else if (facts.local_unsynced && facts.copy_to_come) {
        decision.action = Action::leave;
    } else if (facts.local_here && facts.listing && !facts.brought && !facts.copy_apart) {
        decision.action = Action::leave;
    } else if (facts.row_pending && !facts.own_deletion_sent && !facts.copy_apart) {
        // A change here meets the deletion: one rule answers on every road (decide_proof), from the
        // record of the deletion where this download brings it, else from the deletion alone.
        decision.action = facts.proof_to_come ? Action::leave : Action::prove_deletion;
    } else {
        decision.action = facts.own_deletion_sent ? Action::settle_own_deletion : Action::delete_everywhere;
        decision.carry_edit = facts.local_unsynced && facts.copy_apart && facts.copy_apart_later;
    }
    return decision;
}

// A deletion made here of a document the download brings. The cloud still holding the very copy
// deleted here, or this installation's own upload of it, the deletion goes up with that copy's tag,
// and, its own upload, naming that document (a tombstone without a tag may still name a document
// deleted under the name before, one that never left here).
// So it does where the deletion knows no copy (an earlier version made it without a tag), a document
// made here took the name, and a look-up after that document's upload went without an answer finds
// a copy under the name: the pass's download came whole before the upload and left the name to that
// document, so the copy is the one the deletion was made on, never to come back in its place. (A
// download bringing such a copy may bring another installation's document of the number: that one
// stays, and the document made here moves to a free number.) Otherwise the deletion is done (this installation's
// upload of a document made in its place came back) or void (the cloud's document is one this
// installation never held: another document under the name, or a change made elsewhere that the
// deletion did not see, which is told; or, in a listing, a copy the cloud holds again after it was
// made anew or put back, which is told too where it is the document deleted (its identity, or any
// where the deletion knows none): another document that took the number is no deletion come back).
Decision decide_tombstone(const RecordFacts& facts) {
    Decision decision;
    if (facts.tombstone_of_this_copy) return decision;
    const bool made_here_in_its_place =
        facts.local_here && facts.local_unsynced && facts.local_never_uploaded && !facts.same_document;
    const bool deleted_copy_came_back =
        (facts.own_upload && (!facts.local_here || (facts.local_unsynced && !facts.same_document))) ||
        (facts.looked_up && !facts.tombstone_tagged && made_here_in_its_place);
    if (deleted_copy_came_back) {
        decision.action = Action::tag_tombstone;
        decision.own_copy_deleted = facts.own_upload;
        return decision;
    }
    decision.drop_tombstone = true;
    // The document stands again here: in a download of changes, changed elsewhere since the copy the
    // deletion was made on; in a listing, a copy the cloud kept or got back (made anew, or put back to
    // an older state) that no tag ties to the deletion.
    const bool stands_again = !facts.local_here || !facts.own_upload;
    decision.tell_overtaken = stands_again && facts.tombstone_tagged && !facts.listing;
    decision.tell_returned = stands_again && facts.listing && facts.tombstone_same_row;
    decision.action = Action::write;
    return decision;
}

}  // namespace

// A downloaded row never replaces a local row that holds changes not yet uploaded unless it is a
// change made elsewhere: the local row's own content, one of this installation's uploads since its
// last completed download (its own echo), or, for a document, the copy the local edit started from,
// is none. A real change made elsewhere follows the conflict rule: the later change stands, by the
// moments the rows carry (`modified`, each the wall clock of the computer that made the change), on
// every kind of row; on a tie, or where a moment is not known, the cloud's row wins. Nor does a
// download bring back a row whose local deletion is still to be uploaded (unless, a client's, item's
// or stock row's, it was changed elsewhere after that deletion), nor replace a document made here and
// never uploaded, or changed here and not yet uploaded, by a different one: that one moves to a free
// number first. In a download from the zone's start after a refused token, a pending row other than a
// document stays: the download cannot tell a change made elsewhere from the copy this installation
// already had (a document's change tag can). Whichever copy of one document is kept, it keeps a
// status the authority gave the other.
Decision decide(const RecordFacts& facts) {
    Decision decision;
    if (facts.kind == RecordKind::deletion) return decide_deletion(facts);
    const bool document = facts.kind == RecordKind::document;
    // A listing brings back a row deleted here whose deletion the cloud took (it was put back to an
    // older state): the very copy deleted (a document's change tag and identity, a client's or item's
    // content), or a client's or item's copy made before the deletion, is deleted again; another copy
    // of that row stays, told. Another document that took the free number is no row deleted here:
    // nothing is told of it. A client's or item's very copy deleted here is deleted again whatever
    // download brings it: another computer that held it sent it up again.
    // A change another computer made after a deletion made here stands over it, told; so on every road.
    if (facts.deleted_here_edited_after && !facts.local_here && !facts.tombstone_here) {
        decision.tell_edited_after = true;
    } else if (((facts.listing && facts.deleted_here) || (!document && facts.deleted_here_this_copy)) &&
               !facts.local_here && !facts.tombstone_here) {
        if (facts.deleted_here_this_copy || facts.deleted_here_made_before) {
            decision.action = Action::delete_again;
            return decision;
        }
        decision.tell_returned = facts.deleted_here_same_row;
    }
    if (facts.tombstone_here && (document || !facts.local_here)) {
        // A client, item or stock row another computer changed after the deletion made here: the change
        // stands, and the deletion is void, told.
        if (!document && facts.tombstone_edited_after) {
            decision.drop_tombstone = true;
            decision.tell_edited_after = true;
            decision.action = Action::write;
            return decision;
        }
        if (!document) return decision;
        decision = decide_tombstone(facts);
        if (decision.action != Action::write) return decision;
    }
    // A listing brings another document under the name of one confirmed here: the zone lost this one
    // (made anew, or put back) or it was deleted there. It goes to a free number rather than be
    // replaced, and waits for the listing's end: a record of its deletion takes it, else it goes up
    // again.
    const bool lost_by_zone = facts.listing && !facts.local_never_uploaded && !facts.local_unsynced;
    decision.move_local_aside = document && facts.local_here && !facts.own_upload &&
                                (facts.local_never_uploaded || facts.local_unsynced || lost_by_zone) &&
                                !facts.same_document;
    decision.lost_by_zone = decision.move_local_aside && lost_by_zone;
    // Another document holds the name, so what stood there was deleted elsewhere: where this one's
    // upload went unanswered, the deletion may have been made on its copy. It is kept, and told. A
    // confirmed copy the zone no longer held is told at the listing's end, as deleted or sent again.
    decision.tell_kept = decision.move_local_aside && facts.upload_unanswered && !lost_by_zone;
    const bool pending = facts.local_here && !decision.move_local_aside && facts.local_pending;
    const bool kept_here = pending && (facts.own_upload || (facts.keep_pending && !document));
    decision.action = Action::write;
    if (document && pending) {
        if (facts.edit_from_this_copy) decision.action = Action::leave;
        else if (kept_here || facts.local_later) decision.action = Action::tag_local_edit;
    } else if (kept_here) {
        decision.action = Action::leave;
    } else if (pending) {
        // Two edits of one client, item, stock or settings row: the later stands, whichever reached the
        // cloud first (a tie, or a moment not known, leaves the cloud's), and the edit that gave way is
        // told on its computer (a row no one changed here, as the file was made with, gives way untold).
        if (facts.local_row_later) decision.action = Action::leave;
        decision.supersede = facts.local_row_later;
        decision.tell_gave_way = !facts.local_row_later && facts.local_row_stamped;
    } else if (!document && facts.own_edit_superseded) {
        decision.tell_gave_way = true;
    }
    // The document moved to this name elsewhere, its copy here under its old name with an edit not
    // yet uploaded: the later edit goes on under this name, and the old name holds it no more. So it
    // does where a listing brings under this name a document it moved aside (from this name or from
    // another that the cloud gives another document; this installation's own upload or not, whatever
    // tag a cloud put back gives it): the copy moved aside is no document of its own, and sent up again
    // it would store the document twice. An edit it holds that the copy brought lacks goes on under the
    // name.
    // So it does where a listing brings back this installation's own upload of a document whose later
    // edit here a listing moved aside for another document under the name (a zone made anew, then put
    // back): the edit is of that very upload, whose number the cloud holds again.
    const bool own_upload_edited_apart = facts.listing && facts.copy_apart_later;
    if (document && facts.copy_apart &&
        (!facts.own_upload || facts.copy_apart_this_copy || facts.copy_apart_moved_aside ||
         own_upload_edited_apart) &&
        decision.action == Action::write) {
        decision.drop_copy_apart = true;
        decision.carry_edit = facts.copy_apart_later;
    }
    return decision;
}

// A record of a deletion proves the deletion of the copy it names and of no other (a change tag may
// be given twice in a zone put back). A document goes when both its name and its change tag are the
// record's (the copy deleted, or the one the deletion was made on where the deleter's own upload had
// replaced that one: an older copy held elsewhere and never edited there), even where a listing under
// way brought it already: the listing brought that very copy, and the record came after it. A record
// without a tag proves no document's deletion: another document may have taken the number. A client's,
// item's or stock row's record names its row by name alone (the program gives the names): in a listing
// it proves the deletion of the row only when the listing ends without bringing it (a copy brought
// later stands, so a row uploaded here since is not taken meanwhile); in a download of changes, a
// confirmed row goes at once (a copy written after the record comes after it). A change here that is
// the very copy the record names deleted (its content, as when its upload's answer was lost and
// another computer deleted what landed) goes alike: nothing of it is lost. So does a change here that
// went up unanswered as the one copy of the row sent since the last completed download, unchanged
// since: had it landed, the record came after it (the listing brings no copy), made on it or on a copy
// made from it elsewhere; had it not, the deletion takes it as a download of changes would.
// Any other change here, of a row of any kind and whatever download brings the deletion, is judged by
// when each was made: made at the deletion's moment or after it, it stands, goes up and is told kept;
// made before it, it goes with the row, told so. Where the deletion's moment is not known (an earlier
// version's record, or a cloud deletion whose record this download does not bring) the change stands,
// told: a row come back can be deleted again, a change lost cannot be typed back.
// A client's, item's or stock row's copy held here as confirmed, or sent from here unanswered, that
// was made after the deletion's moment and is not the copy deleted stays too (a cloud put back to
// before it lost it): the deletion never saw it. A listing that does not bring it sends it up again,
// told. One made at that very moment goes: the deleter may have seen it.
// A document changed here and sent, its upload unanswered, meets the record of its deletion under a
// change tag it never learnt: the deletion may have been made on the copy that upload landed as, and
// an edit the deleter saw never stands over its deletion. Its change stands only where it was made
// after the deletion (a tie goes with it: the deleter may have seen it); otherwise it goes, told.
// A document changed here from an older copy of the very document the record names deleted (its
// identity; not the copy deleted) is judged by when each was made too, a tie keeping the edit: the
// deleter never saw it. An older edit kept would come back over a later one the deletion took.
ProofDecision decide_proof(const ProofFacts& facts) {
    ProofDecision decision;
    const bool edit_stands = !facts.deletion_moment_known || facts.edit_after_deletion;
    if (facts.document) {
        if (facts.record_tagged && !facts.tag_matches && facts.pending && facts.pending_sent_unanswered) {
            decision.tell_kept = edit_stands && !facts.edit_at_deletion;
            decision.tell_removed_with_edit = !decision.tell_kept;
            if (!decision.tell_kept) decision.action = ProofAction::delete_now;
            return decision;
        }
        if (facts.pending_of_deleted_document) {
            decision.tell_kept = edit_stands;
            decision.tell_removed_with_edit = !edit_stands;
            if (!edit_stands) decision.action = ProofAction::delete_now;
            return decision;
        }
        if (!facts.record_tagged || !facts.tag_matches) return decision;
        decision.tell_kept = facts.pending && edit_stands;
        decision.tell_removed_with_edit = facts.pending && !edit_stands;
        if (!decision.tell_kept) decision.action = ProofAction::delete_now;
        return decision;
    }
    if (facts.pending && !facts.pending_is_deleted_copy && !facts.pending_sent_unanswered) {
        decision.tell_kept = edit_stands;
        decision.tell_removed_with_edit = !edit_stands;
        if (!edit_stands) decision.action = ProofAction::delete_now;
        return decision;
    }
    if (facts.brought || facts.copy_made_after_deletion) return decision;
    decision.action = facts.listing ? ProofAction::delete_unless_brought : ProofAction::delete_now;
    return decision;
}

// A row held here as confirmed that a listing from the zone's start does not bring, and that no record
// of a deletion proved deleted, is not deleted: the zone lacks it because it was made anew or put back
// to an older state. It goes up again, told (a row come back can be deleted again; one lost cannot be
// typed back). So does an invoice the authority accepted: no absence ever takes it. A listing with a
// record set aside proves nothing of the rows it lacks (the record may be one of them): they stay as
// they are, unless the zone is known to be another.
AbsenceDecision decide_absence(const AbsenceFacts& facts) {
    AbsenceDecision decision;
    if (facts.listing_done && (!facts.listing_unproven || facts.zone_known_other)) {
        decision.action = AbsenceAction::send_again;
        decision.tell_resent = !facts.zone_known_other;
    }
    return decision;
}

}  // namespace sync_decision
