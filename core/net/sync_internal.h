// Internals of the sync pass shared by its files: the sync's own state kept in the settings row
// "local", the reader of change pages, the rule that decides what a downloaded record does here, and
// the steps the download, the upload and the zone's lifecycle share.
#pragma once

#include "core/Core.h"
#include "core/store/store_internal.h"
#include "core/store/store_read.h"

#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sync_state {

// The digests of what this installation sent since its last completed download, by record name.
using Uploaded = std::map<std::string, std::set<std::string>>;

// Where a download that began without a change token stands while it is not complete: it lists the
// zone as it is, so the rows it did not bring were deleted elsewhere, or belong to a zone that was
// deleted and made anew.
struct Listing {
    bool under_way = false;
    // Begun after the cloud refused the stored token (or lost the zone): the copies it brings may be
    // ones this installation held before its edits, so its pages keep the rows pending here. A first
    // listing (no token yet) keeps none: what it brings of this installation's own is its upload.
    bool keeps_pending = false;
    // A record of the listing whose name could not be told was set aside: it may be any of the rows not
    // brought, so none of them is sent again.
    bool unproven = false;
    // The rows named by records of the listing that were set aside (a row's own record, or the record of
    // its deletion): the zone holds something of them, so they are neither sent again nor taken for
    // deleted. What the listing proves of the others stands.
    std::set<std::string> unproven_names;
    // The confirmed copies the listing moved to a free number for another document under their name, by
    // the name each took, with the name it left: a record of that name's deletion with the copy's tag
    // still proves it deleted.
    std::map<std::string, std::string> moved_aside;
    // The identity record the listing brought, empty when none so far.
    std::string zone_identity;
};

// What the user is told once, after the pass that found it: the notices, and the records set aside
// ({recordName, recordType}), which are told apart.
struct Told : SyncNotices {
    json11::Json::array set_aside;
};

// What this installation does with the account's zone.
enum class ZoneState {
    in_use,             // synced
    deleted_elsewhere,  // the account was deleted on another computer: never made again nor synced
};

// The sync's state of the open account, kept in the settings row "local" beside members others own.
struct SyncState {
    std::string token;
    Uploaded uploaded;
    Listing listing;
    // The identity of the zone whose rows this installation holds as synced; empty when not known.
    std::string zone_identity;
    ZoneState zone = ZoneState::in_use;
    // When the zone was first found missing while the accounts record still listed the account (0: not
    // so); cleared by any download of the zone.
    std::time_t zone_missing_since = 0;
    // The cloud was found without a record this installation saw it hold, and no deletion of it came:
    // it may have been put back to an older state while still taking the change tokens given out since,
    // so the next download lists the zone from its start, to send up again what it lacks.
    bool list_again = false;
    Told told;
};

// The state read inside a write transaction (an inactive one reads the empty state: check it first).
SyncState read(const store::Transaction& inside);
// The state as stored, or the store's refusal (another program holding the file, say): a pass that
// cannot read its state asks the cloud for nothing and writes nothing, since an empty state would
// send it back to the zone's start.
store::StoreRead<SyncState> read_stored(Core& core);
// Writes the whole state, keeping the other members of "local"; false when the write failed.
// False too when the transaction is not active.
bool write(const store::Transaction& inside, const SyncState& state);

}  // namespace sync_state

// The record the program writes into a zone it makes (or finds without one), whose value tells this
// zone from one deleted and made anew under the same name. Older versions take its type for another
// client's and leave it alone.
inline constexpr const char* kZoneIdentityType = "ZoneIdentity";
inline constexpr const char* kZoneIdentityName = "zoneIdentity";

// The record a deletion made here leaves in the zone beside the deletion itself: the cloud keeps no
// deletion for a listing from the zone's start, so this is what proves to such a listing that a row
// it does not bring was deleted. Named after the row it names; older versions take its type for
// another client's and leave it alone.
inline constexpr const char* kDeletionType = "Deletion";
std::string deletion_record_name(const std::string& row_name);
// The record of the deletion of one copy known by what it is (a document's identity), which no
// deletion of another copy under the name writes over.
std::string copy_deletion_record_name(const std::string& row_name, const std::string& identity);
// The row a record of a deletion is named for, by either name; empty for another record.
std::string deleted_row_of(const std::string& record_name);

// The body of a zones/modify request that creates or deletes the zone of that name.
json11::Json zone_operation_body(const std::string& operation, const std::string& zone);

namespace sync_page {

// A change reply as the program reads it, and the records it could not read ({recordName,
// recordType}, as far as they could be told).
struct ChangePage {
    json11::Json reply;
    std::vector<json11::Json> unread;
    // The reply has a zone but is no page of the zone asked for (its records no list, another zone
    // named): nothing of it is applied and its token is not kept.
    bool refused = false;
};

// Reads a reply of changes/zone for the zone `zone_name`: the value the transport read, or else its
// text record by record with a reader that has no depth limit, setting aside each record that cannot
// be read.
ChangePage read(const Core::CloudReply& answer, const std::string& zone_name);

}  // namespace sync_page

namespace sync_decision {

// What a downloaded change record is, as far as the rules below need to know.
enum class RecordKind {
    deletion,  // a deletion of its name
    document,  // a document row with its lines
    row,       // a row of another of the account's tables
};

// What a downloaded record finds here, each fact looked up once before the decision.
struct RecordFacts {
    RecordKind kind = RecordKind::row;
    // A deletion's own facts.
    bool zone_identity = false;      // it deletes the zone's identity record
    bool awaits_merge = false;       // a reported invoice's copy changed here, its other copy here
    bool in_cloud = false;           // the document here has a change tag: the cloud held this copy
    bool upload_unanswered = false;  // an upload of the document here since the last completed download went unanswered
    bool own_deletion_sent = false;  // this installation sent a deletion of the name without an answer
    // What this installation holds under the name (for a deletion: a document).
    bool local_here = false;
    bool local_unsynced = false;        // it holds a change not yet uploaded (synced = 0)
    bool local_pending = false;         // ... and that change is not the downloaded content
    bool local_never_uploaded = false;  // a document with no change tag from the cloud
    bool same_document = false;         // the local document is the downloaded one (type, first save, id)
    bool edit_from_this_copy = false;   // the local document's edit began from the downloaded copy
    bool local_later = false;           // the local document was modified after the downloaded copy
    // A deletion of the name made here, still to go up.
    bool tombstone_here = false;
    bool tombstone_tagged = false;        // it carries the change tag of the copy it was made on
    bool tombstone_of_this_copy = false;  // that tag is the downloaded copy's
    // The downloaded content is one of this installation's own uploads since its last completed download.
    bool own_upload = false;
    // A download from the zone's start after the cloud refused the stored token.
    bool keep_pending = false;
    // A download from the zone's start (which brings no deletion): a confirmed document here under the
    // name of another is not shown deleted by it. Its later pages bring the changes made since it began,
    // deletions among them.
    bool listing = false;
    // A deletion's: the listing under way brought the document here already (sync_listing::brought).
    bool brought = false;
    // Looked up after an upload of the name went without an answer, not brought by a download.
    bool looked_up = false;
    // A deletion's: a row of any table held under the name holds a change not yet uploaded, and the
    // download brings the record of the deletion too (which says when it was made).
    bool row_pending = false;
    bool proof_to_come = false;
    // Two copies of one document, one moved to another number elsewhere: a row's, held here under
    // another name with an edit not yet uploaded; a deletion's, the edit here not yet uploaded, its
    // copy under another name here (copy_apart) or brought later by the download (copy_to_come).
    bool copy_apart = false;
    bool copy_apart_later = false;  // the edit not yet uploaded was made after the copy the cloud names
    // The copy apart is the very copy brought (its change tag), held here as confirmed: a listing moved it
    // from this name for another document, and brings it back under the name.
    bool copy_apart_this_copy = false;
    // The copy apart is one the listing under way moved aside for another document (from this name or
    // another) and that still waits for the listing's end (sync_listing::moved_aside): the listing brings
    // the document under this name, whatever change tag a cloud put back gives it, and so the cloud holds
    // it here. `copy_apart_later` then tells an edit the cloud lost.
    bool copy_apart_moved_aside = false;
    bool copy_to_come = false;
    // A listing brings a copy of a name whose deletion made here the cloud took: the very copy deleted
    // (a document: its change tag and what it is; a client or item: its content), or another. A
    // client's or item's very copy is known as such whatever download brings it (another computer that
    // held it sent it up again after a put-back lost the deletion's record).
    bool deleted_here = false;
    bool deleted_here_this_copy = false;
    // Whatever download brings it, the copy is of a row deleted here whose deletion the cloud took, that
    // another computer changed at the deletion's moment or after it (a document: the very document).
    bool deleted_here_edited_after = false;
    // ... or a client's, item's or stock row's copy made before the deletion (both moments known): it
    // goes with the deletion, as it would have had the deleter held it then.
    bool deleted_here_made_before = false;
    // A client's, item's or stock row's deletion made here, still to go up, that the downloaded change was
    // made at or after (the deletion's moment known).
    bool tombstone_edited_after = false;
    // A client's, item's, stock or settings row: the change pending here was made after the downloaded
    // one (both moments known, each the wall clock of the computer that made it).
    bool local_row_later = false;
    // ... that change carries its moment (a row the company's file was made with, or an earlier
    // version's, carries none: no one typed it here).
    bool local_row_stamped = false;
    // ... confirmed here as this installation's own change, which the downloaded later one stood over.
    bool own_edit_superseded = false;
    // The copy brought is of the very row the deletion made here (still to go up, or taken by the cloud)
    // was made on, whatever its tag: a document of the identity deleted, never another document that
    // took the free number; a client's or item's row of its name.
    bool tombstone_same_row = false;
    bool deleted_here_same_row = false;
};

enum class Action {
    leave,                    // nothing here changes (apart from the tombstone steps below)
    // a deletion
    leave_for_merge,          // the store's merge of a reported invoice's copies keeps the work
    keep_document_made_here,  // the deletion was of another document, or may have been: this one stays and goes up
    settle_own_deletion,      // this installation's own deletion came back
    delete_everywhere,        // the row, its lines and any tombstone go
    prove_deletion,           // a change here meets the deletion: sync_listing::prove_deletion answers
    // a row
    tag_tombstone,            // the deletion here goes up with the downloaded copy's change tag
    tag_local_edit,           // the local edit takes the downloaded copy's tag, and its upload replaces it
    write,                    // the downloaded row is written
    delete_again,             // the copy a deletion made here was made on came back: the deletion goes up again
};

struct Decision {
    Action action = Action::leave;
    bool drop_tombstone = false;    // the deletion made here is done, or void
    bool tell_overtaken = false;    // ... void because another installation changed the copy it was made on
    bool move_local_aside = false;  // the local document goes to a free number before the write
    bool tell_kept = false;  // a document kept over a deletion that may have been made on it
    // The copy apart with the edit not yet uploaded goes; with `carry_edit` its edit goes on under the
    // name the cloud gives the document, to go up over that copy.
    bool drop_copy_apart = false;
    bool carry_edit = false;
    // The document moved aside is one the zone no longer held: it waits for the listing's end.
    bool lost_by_zone = false;
    // A deletion made here void, or taken by the cloud before, and a listing brought back a copy of the
    // very row deleted that no tag ties to it: told.
    bool tell_returned = false;
    // The copy brought is this installation's own upload of the document deleted here: the tombstone
    // names it by what it is as well as by its tag.
    bool own_copy_deleted = false;
    // A deletion made here that another computer's later change overtook: the row stands again, told.
    bool tell_edited_after = false;
    // A change pending here gives way to the downloaded later one (or one whose moment is not known),
    // told; or, the change here being the later, it stays and goes up over the downloaded one, which
    // it names as the change it stands over (`supersede`).
    bool tell_gave_way = false;
    bool supersede = false;
    bool operator==(const Decision&) const = default;
};

// The rules of a downloaded record, from what is here and what came down to what is done.
Decision decide(const RecordFacts& facts);

// What a record of a deletion (named after the row it deleted) finds of a row held here under that name.
struct ProofFacts {
    bool document = false;
    bool record_tagged = false;     // it names the change tag of the copy deleted
    bool tag_matches = false;       // ... which is the document's here, and so is the copy deleted
    bool listing = false;           // it came with a listing from the zone's start, still under way
    bool brought = false;           // the listing under way brought this row already
    bool pending = false;           // the row holds a change not yet uploaded (synced = 0)
    bool pending_is_deleted_copy = false;  // ... and is the very copy the record says was deleted (a
                                           // client's or item's content), as when its upload's answer
                                           // was lost and the cloud held it
    bool pending_sent_unanswered = false;  // ... or is the one copy of the row this installation sent
                                           // since its last completed download, unchanged, its answer lost
                                           // (a document: one whose upload since went unanswered)
    bool pending_of_deleted_document = false;  // a document's change here made on another copy of the very
                                               // document deleted (its identity), not the copy the record names
    // When the deletion was made is known (its record carries it), and the change pending here was made
    // at that moment or after it. Both moments are wall clocks of the computers that wrote them.
    bool deletion_moment_known = false;
    bool edit_after_deletion = false;
    bool edit_at_deletion = false;  // ... at that very moment, as the clocks tell
    // A client's, item's or stock row's copy held here, another than the one the record names, was
    // made after the deletion's moment: whoever made it, the deletion never saw it (at that very
    // moment, the deleter may have).
    bool copy_made_after_deletion = false;
};

enum class ProofAction {
    keep,               // the record is of another copy, or the row holds an edit made since
    delete_now,         // the very copy deleted: it goes, told
    delete_unless_brought,  // it goes when the listing ends without bringing it (a later copy stands)
};

struct ProofDecision {
    ProofAction action = ProofAction::keep;
    bool tell_kept = false;  // a row changed here after the deletion kept over it, told
    bool tell_removed_with_edit = false;  // a row changed here before the deletion went, and the change with it
    bool operator==(const ProofDecision&) const = default;
};

// A record proves the deletion of the copy it names and of no other.
ProofDecision decide_proof(const ProofFacts& facts);

// What a listing from the zone's start found of a row held here as confirmed that it has not
// brought (yet).
struct AbsenceFacts {
    bool listing_done = false;     // the listing is complete: the row is not in the zone
    bool listing_unproven = false; // a record of the listing was set aside: it may be this row
    bool zone_known_other = false; // the zone is known to be another than the one the row was confirmed in
};

enum class AbsenceAction {
    keep,          // nothing here changes (still to be listed, or the listing cannot tell)
    send_again,    // the zone lacks it without proof (made anew, or put back): it goes up again, told
};

struct AbsenceDecision {
    AbsenceAction action = AbsenceAction::keep;
    // Told as one of the rows the cloud no longer held; with the zone known made anew it is told so.
    bool tell_resent = false;
    bool operator==(const AbsenceDecision&) const = default;
};

// A row goes only on a deletion someone wrote, never on what a listing lacks.
AbsenceDecision decide_absence(const AbsenceFacts& facts);

}  // namespace sync_decision

// Rows older versions wrote, brought to today's shapes (sync_repairs.cpp).
namespace sync_repair {
void repair_settings(json11::Json::object& row, bool hungarian);
// False when a write failed.
bool repair_clients(const store::Transaction& inside);
}  // namespace sync_repair

// What an upload sends, and what this installation remembers of it (sync_own_uploads.cpp).
namespace own_uploads {
// Read inside the caller's write transaction (a document's lines), which the caller has checked active.
std::string upload_payload(const store::Transaction& inside, const std::string& table, json11::Json::object row);
std::string upload_digest(const std::string& type, const std::string& payload);
// What a client, item or stock row is, as it travels: the digest of its upload (`table` in lower case).
std::string row_copy(const store::Transaction& inside, const std::string& table, const json11::Json::object& row);
// Whether two payloads of a row of `table` hold the same content, whatever moments they carry.
bool same_content(const std::string& table, const std::string& payload, const std::string& other);
bool is_own_upload(const sync_state::Uploaded& uploaded, const std::string& name, const std::string& digest);
bool only_upload(const sync_state::Uploaded& uploaded, const std::string& name, const std::string& digest);
bool upload_unanswered(const sync_state::Uploaded& uploaded, const json11::Json::object& document);
void remember_uploads(sync_state::SyncState& state, const Core::SentRecords& sent);
// Which document an upload carried (`document` as it went up), whatever its name and content.
std::string document_identity_digest(const json11::Json::object& document);
// The upload of `name` carrying the document of `identity_digest` was answered: taken by the cloud.
void note_landed(sync_state::SyncState& state, const std::string& name, const std::string& identity_digest);
std::set<std::string> create_digests(const store::Transaction& inside, const json11::Json::object& document);
void forget_create(sync_state::SyncState& state, const std::string& name, const std::set<std::string>& digests);
json11::Json deletion_operation(const std::string& name, const std::string& change_tag);
// Whether the record of a deletion of a row of `deleted_table` (store::deleted_table) made on the copy
// of `change_tag` (empty: not known) proves anything, and so goes up with the deletion.
bool deletion_record_proves(const std::string& deleted_table, const std::string& change_tag);
// The record of the deletion of that copy (store::DeletedCopy: its name, change tag, identity and
// moment, as its tombstone keeps them), and the copy the deletion was made on where this installation's
// own upload replaced it (store::tombstone_made_on; empty: none).
json11::Json deletion_record_operation(const store::DeletedCopy& deleted, const std::string& made_on_tag);
// The cloud's record of the deletion of another document under the name (a number taken again), its
// data value as read, kept under a name of that document's own before the new record writes over it.
json11::Json kept_deletion_record_operation(const std::string& name, const std::string& earlier_record);
// The copy a record of a deletion (its data value) names deleted, and when the deletion was made.
store::DeletedCopy recorded_deletion(const json11::Json& deletion);
json11::Json replace_operation(const std::string& operation, const std::string& type, const std::string& name,
                               const std::string& payload);
}  // namespace own_uploads

// The deletions made here that the cloud took (sync_deletions_made_here.cpp).
namespace deletions_made_here {
// How long a deletion is remembered after the cloud took it (the README names it).
inline constexpr std::time_t kKeptFor = static_cast<std::time_t>(kDeletionsRememberedDays) * 24 * 60 * 60;
// The tombstone of `name` is about to go, its deletion taken by the cloud: it is remembered.
bool remember(Core& core, const std::string& name);
// The deletions remembered of these names, or the store's refusal: unread, a listing cannot tell a
// deleted row come back, and the batch that needs them is not applied.
store::StoreRead<std::map<std::string, store::DeletedCopy>> find(Core& core, const std::vector<std::string>& names);
// The deletion made here of the document `identity` under the name, where a later deletion of another
// document that took the number is remembered under it; none where none is kept aside.
store::StoreRead<std::optional<store::DeletedCopy>> find_document(Core& core, const std::string& name,
                                                                  const std::string& identity);
// A copy of the name came back and stays: the deletion is remembered no more.
bool forget(Core& core, const std::string& name);
// The moment of the latest deletion let go for its age (0: none): a cloud put back to a backup older
// than that may bring back what it deleted, untold. Or the store's refusal.
store::StoreRead<std::time_t> forgotten_until(Core& core);
}  // namespace deletions_made_here

// The cloud's copies under the names of documents deleted here, looked up before their deletions go
// up (sync_deletion_lookup.cpp).
namespace deletion_lookup {
enum class CloudCopy {
    deletable,         // the deleted copy, or none, or a later change the cloud refuses the deletion for
    another_document,  // another document that a cloud put back gave the deleted copy's change tag, or,
                       // for a deletion that knows no copy, any document but the one deleted
    absent,            // a deletion that knows no copy, and the cloud holds nothing under the name:
                       // nothing of the document deleted is there to delete
    unknown,           // the look-up was refused or not answered: the deletion waits for the next pass
};
// One request for the tombstones whose deletions wait for a look-up (at most `limit` tombstones, by
// name): what the cloud holds under each name. A document's tombstone that knows no copy takes the
// change tag of the very document deleted where the cloud holds it. A name not in the result was not
// looked up; a client's, item's or stock row's tombstone that needs none is deletable. The store's
// refusal of the tombstones' read asks the cloud nothing.
struct LookedUp {
    std::map<std::string, CloudCopy> copies;
    // Under a document's name: the cloud's record of the deletion of another document of that name (its
    // data value), kept aside as that document's own before this deletion's record writes over it.
    std::map<std::string, std::string> earlier_records;
};
// A document's deletion is looked up with the cloud's record of the name's deletion: unanswered, the
// deletion waits (its record would write over one it never read).
store::StoreRead<LookedUp> look_up(Core& core, std::size_t limit, const sync_state::Uploaded& uploaded);
}  // namespace deletion_lookup

// Downloaded records applied here (sync_apply.cpp).
namespace sync_apply {
// This installation's own deletion has reached the cloud: the tombstone goes, and so does any row of
// the name, except one made here again since (not yet uploaded), which is a new record.
bool settle_own_deletion(const store::Transaction& inside, const std::string& name);
// Applies the records of the pages (`keep_pending`: a download from the zone's start after a refused
// token); the records set aside and the logo addresses are added to the lists. False when a write
// failed.
bool apply_pages(const store::Transaction& inside, const std::vector<json11::Json>& pages, bool keep_pending, sync_state::SyncState& state,
                 std::vector<json11::Json>& set_aside, std::vector<std::string>& logos);
// A record looked up on its own (not by a download): false when a write failed.
bool apply_change_record(const store::Transaction& inside, const json11::Json& record, sync_state::SyncState& state, std::time_t now,
                         std::vector<std::string>& logos);
}  // namespace sync_apply

// The listing of the zone from its start (sync_listing.cpp).
namespace sync_listing {
// The rows held as synced are marked as not yet brought by the listing beginning.
bool mark_rows_to_be_listed(Core& core);
// Whether the listing under way brought this row already: not one it has yet to bring, nor one a
// record proved deleted unless it brings it, nor a change pending here (which tells no copy).
bool brought(const json11::Json::object& row);
bool end_listing(const store::Transaction& inside, sync_state::SyncState& state);
bool conclude_listing(const store::Transaction& inside, sync_state::SyncState& state, bool zone_made_here);
// A deletion made elsewhere, as one of the three roads brings it: the cloud's deletion in a download
// of changes (or on a listing's later pages) without its record, or the record of a deletion in a
// listing or in a download of changes.
struct DeletionProof {
    // The row deleted, the copy deleted (change tag empty: none named; identity empty: not known) and
    // when the deletion was made (0: not known).
    store::DeletedCopy deleted;
    std::string made_on;      // the copy the deletion was made on where the deleter's own upload replaced it
    bool cloud_deletion = false;  // the cloud's own deletion of the copy it held, no record of it at hand
};
// The deletion a record names, in the shape its tombstone and the memory of deletions made here share.
DeletionProof read_deletion_record(const json11::Json& record);
// Does this deletion prove the deletion of the copy held here? One answer for every road, from the
// row's own table whatever its kind (sync_decision::decide_proof): the row goes, stays, or waits for
// the listing's end, and the user is told. False when a write failed.
bool prove_deletion(const store::Transaction& inside, const DeletionProof& proof, sync_state::SyncState& state);
// A record of a deletion came down: prove_deletion answers for it. False when a write failed.
bool apply_deletion_record(const store::Transaction& inside, const json11::Json& record, sync_state::SyncState& state);
// A confirmed document moved to a free number while a listing is under way, out of the way of another
// under its name, stays as the listing found it: not yet listed, with its change tag, so that a record
// of its deletion still proves it and the listing's end sends it up again. False when the write failed.
bool keep_unlisted(Core& core, sync_state::SyncState& state, const std::string& name, const std::string& left,
                   const std::string& change_tag);
// Whether `copy` is a document the listing under way moved aside for another document under its name
// and kept unlisted since.
bool moved_aside(const sync_state::Listing& listing, const json11::Json::object& copy);
// The cloud answered that it holds no record of a name whose copy this installation had seen there:
// the next download lists the zone from its start. False when the write failed.
bool list_again(const store::Transaction& inside);
// How the user knows a row of `table`: a document by its number, a client or item by its name, a
// stock row by its item and document, a settings row by its name.
std::string row_label(const std::string& table, const json11::Json::object& row);
// Records of the listing were set aside: the rows they name are unproven, or all rows where a name
// cannot be told.
void note_set_aside(sync_state::Listing& listing, const std::vector<json11::Json>& set_aside);
}  // namespace sync_listing

// The accounts record of the default zone (accounts_record.cpp).
namespace cloud_accounts {
// Company ids are UUID texts, which a writer may have put in either case: they compare without regard
// to case, so that one company is never taken for two.
bool same_id(const std::string& first, const std::string& second);
struct IdLess {
    bool operator()(const std::string& first, const std::string& second) const;
};
using IdSet = std::set<std::string, IdLess>;
// When each company's entry was last added or renamed (seconds), by id: of two entries of one company
// the later one stands, whichever list brings it. Kept beside the list (the record's field "named",
// the row "local"'s member), so the entries stay as an earlier version reads them; none is 0.
using NamedAt = std::map<std::string, double, IdLess>;
// The record as read: the companies listed, the ids of those deleted (written before a company's zone
// goes, never taken back; a deleted company listed again stays out of the list), and the version read.
struct Record {
    json11::Json::array list;
    IdSet deleted;
    NamedAt named;
    std::string change_tag;
    bool found = false;  // the cloud holds the record; an answer without it proves nothing
};
// One installation's own change to the list. The record written is the cloud's list as read with this
// change made on it, so that no company another installation added is lost: the entries added or
// changed (by id; a new one goes at the end), the companies deleted (an entry leaves only so), and for a
// reorder the order given to the entries it names.
struct Change {
    json11::Json::array entries;
    IdSet deleted;
    json11::Json::array order;
    NamedAt named;  // an entry goes over the record's only when it is not older
};
// The body of the query that reads it.
json11::Json query_body();
// The record of the query's answer (one not found when the answer holds no accounts record); none when
// the answer tells nothing: no answer, an error, no record list, a list that cannot be read, a page
// that is not the last and lacks the record.
std::optional<Record> read(const json11::Json& answer);
// Whether the list names the account (by its id).
bool lists(const json11::Json::array& list, const std::string& id);
// The record with the change made on it.
Record merged(const Record& read, const Change& change);
// The companies this installation knows deleted (the open database's row "local"), or the store's
// refusal.
store::StoreRead<IdSet> known_deleted(Core& core);
// Notes here when these companies' entries were added or renamed; false when the store refused.
bool note_named(Core& core, const NamedAt& moments);
// Keeps the record read in the row "local", joined with what is known here: the deletions of both,
// and the companies of both lists (the cloud's first, in its order) but those a deletion names, each
// company's latest entry. Gives the record so joined, or the store's refusal of what is known here
// (then nothing is kept).
store::StoreRead<Record> keep_known(Core& core, const Record& read);
// Keeps the record read as keep_known() does, and writes into the cloud's record what it lacks of the
// join: the companies known here, later entries of its companies, and the deletions known here (one an
// earlier version's write took out). Gives the joined record, or the store's refusal of what is known
// here (then nothing is kept and nothing written).
store::StoreRead<Record> join(Core& core, const Record& read);
// The record gone with the open company's zone: written again as join() does, the open company in it.
// False when what is known here could not be read: nothing was written.
bool write_again(Core& core, const Record& read);
// Writes the cloud's list as read with the change made on it and every deletion known; a write that
// met another's is made again. The answer of the last write, or of a read that told nothing; when the
// store refused the deletions known here, {"storeFailure": why} and nothing was asked of the cloud.
json11::Json write(Core& core, const Change& change);
// The answer of a write tells the record written.
bool written(const json11::Json& answer);
// No deletion names the open company: a deletion concluded here before (from what a reply lacked) is
// undone.
void keep_live(Core& core);
// Deletes a company: first written deleted in the record, then its zone. The answer of the record's
// write (when that failed, nothing was deleted), or, when the zone still stands, one that
// deletion_pending() tells: the deletion is finished by the next reading of the record.
json11::Json delete_company(Core& core, const std::string& id);
bool deletion_pending(const json11::Json& answer);
// Deletes the zones of the companies the record tells deleted: a deletion left half done is finished.
// Asked at every reading until the cloud says the zone is gone, then not again (kept in "local"): a
// computer that made it again unknowing deletes it itself once it reads the deletion.
void finish_deletions(Core& core);
}  // namespace cloud_accounts

// The zone's lifecycle (zone_lifecycle.cpp).
namespace zone_lifecycle {
// The identity an identity record's data value stands for, whatever its shape: never empty.
std::string identity_of(const json11::Json& value);
void note_zone_identity(sync_state::SyncState& state, const json11::Json& value);
// Keeps the zone's identity as known here; false when the write failed.
bool keep_identity(Core& core, const std::string& identity);
// Adds the create of an identity record to an upload.
void add_identity_create(json11::Json::array& operations, Core::SentRecords& sent);
bool zone_not_found(const json11::Json& reply);
// The zone was found missing: made again (true) when the cloud's accounts record, read whole, names
// no deletion of the account (a list that lacks it proves nothing), once it has been missing a while;
// when a deletion names it, the account is remembered as deleted elsewhere and its user told; when
// the record cannot be read or is missing, nothing is made nor concluded.
bool remake_missing_zone(Core& core);
// The open account was deleted on another computer: it is never made again nor synced, its user is
// told once, and its data stays here.
void leave_deleted_account(Core& core);
}  // namespace zone_lifecycle
