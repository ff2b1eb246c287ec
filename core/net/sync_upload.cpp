// The upload of the rows changed here and its result: the confirmations marked, the cloud's records
// behind refused or unanswered creates and refused deletions applied, the rest sent again, and the
// closing download.
#include "core/net/sync_internal.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

using deletion_lookup::CloudCopy;
using json11::Json;
using store::member;
using sync_apply::apply_change_record;
using sync_apply::settle_own_deletion;
using sync_state::SyncState;
using sync_state::Uploaded;
using own_uploads::create_digests;
using own_uploads::deletion_operation;
using own_uploads::forget_create;
using own_uploads::is_own_upload;
using own_uploads::remember_uploads;
using own_uploads::replace_operation;
using own_uploads::upload_digest;
using own_uploads::upload_payload;

namespace {

constexpr std::size_t kOperationLimit = 200;  // operations per upload
constexpr std::size_t kDeletionOperationsAtMost = 3;  // a deletion and its records
// Uploads a pass repeats after the cloud refused to create records it already held.
constexpr int kRepeatedUploads = 3;
// Full uploads a pass follows with another at once: a zone made anew takes up every row held here
// (10,000 in one pass), without waiting for the user's next step.
constexpr int kFurtherUploads = 49;

// A document the cloud has no copy of yet: it goes up as a create, which the cloud refuses when it
// holds the name. One that takes the name of a document deleted here follows that document's
// deletion, which reaches only the very copy deleted (deletion_lookup): another document under the
// name stays, and the create is refused. Where an earlier version's deletion knows nothing of the
// copy it deleted (neither its tag nor what it was), the document replaces whatever the cloud holds
// under the name, as that deletion meant.
bool created_here(Core& core, const Json::object& row) {
    if (!member(row, "recordChangeTag").string_value().empty()) return false;
    const std::string& name = member(row, "recordName").string_value();
    const std::optional<std::string> deleted_tag = store::tombstone_tag(core, name);
    return !deleted_tag || !deleted_tag->empty() || !store::deleted_table(core, name).empty();
}

bool created_here(const store::Transaction& inside, const std::string& name) {
    const auto rows = store::rows(inside, "SELECT * FROM documents WHERE recordName = ?", {Json(name)});
    return !rows.empty() && created_here(inside.core(), rows.front());
}

// A document of this name that no reply of the cloud has confirmed: it has no change tag. Refused, it
// is not known.
store::StoreRead<bool> never_confirmed(Core& core, const std::string& name) {
    const auto rows = store::read_rows(core, "SELECT recordChangeTag FROM documents WHERE recordName = ?", {Json(name)});
    if (!rows.found()) return store::StoreRead<bool>::refused(rows.failure());
    return store::StoreRead<bool>::read(!rows.found()->empty() &&
                                        member(rows.found()->front(), "recordChangeTag").string_value().empty());
}

// The cloud's copies under the names of the deletions to go up, as deletion_lookup::look_up finds
// them, or the store's refusal of what that look-up is built from.
store::StoreRead<deletion_lookup::LookedUp> look_up_cloud_copies(Core& core) {
    const store::StoreRead<SyncState> state = sync_state::read_stored(core);
    if (!state.found()) return store::StoreRead<deletion_lookup::LookedUp>::refused(state.failure());
    return deletion_lookup::look_up(core, kOperationLimit, state.found()->uploaded);
}

}  // namespace

void Core::upload_unsynced(bool cloud_changes_in_hand, const JsonCallback& done) {
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    upload_changes_in_hand = cloud_changes_in_hand;
    // The batches follow one another: what one sent is let go before the next is read.
    UploadNext next = upload_batch();
    while (next == UploadNext::another_batch) next = upload_batch();
    if (next == UploadNext::closing_download) closing_download(done);
    else call_completion(done, Json());
}

Core::UploadNext Core::upload_batch() {
    const bool cloud_changes_in_hand = upload_changes_in_hand;
    Json::array operations;
    SentRecords sent;
    // Deletions whose record alone goes up (the name's cloud copy is another document): the record's
    // name, and the row deleted.
    std::map<std::string, std::string> recorded_only;
    // Deletions go only with the cloud's changes in hand, and only where the cloud's copy is known.
    // Unread, what went up before or the tombstones are not known: nothing is asked of the cloud nor
    // sent, and the next pass sends it.
    const store::StoreRead<deletion_lookup::LookedUp> looked_up =
        current_account != "DEMO" && cloud_changes_in_hand ? look_up_cloud_copies(*this)
                                                           : store::StoreRead<deletion_lookup::LookedUp>::read({});
    if (!looked_up.found()) std::fprintf(stderr, "Tavrin: the deletions to upload could not be read; nothing was uploaded\n");
    if (current_account != "DEMO" && looked_up.found()) {
        const std::map<std::string, CloudCopy>& cloud_copies = looked_up.found()->copies;
        const std::map<std::string, std::string>& earlier_records = looked_up.found()->earlier_records;
        auto cloud_copy = [&](const std::string& name) {
            auto found = cloud_copies.find(name);
            return found == cloud_copies.end() ? CloudCopy::unknown : found->second;
        };
        store::Transaction transaction(*this);
        bool written = true;
        // What went up since the last completed download and is unchanged here waits for a download
        // to tell whether the cloud has it: sent again, it would reach the other installations as a
        // new change and win over their edits made on it.
        SyncState state = sync_state::read(transaction);
        const Uploaded& uploaded = state.uploaded;
        auto add = [&](const std::string& type, const std::string& name, std::string payload,
                       const char* operation = "forceReplace") {
            if (is_own_upload(uploaded, name, upload_digest(type, payload))) return;
            if (type.empty()) {
                const std::string change_tag = store::tombstone_tag(*this, name).value_or("");
                // A document deleted before any copy of it was known in the cloud, none of which is
                // there: nothing goes up, and another document under its number stays.
                if (change_tag.empty() && (cloud_copy(name) == CloudCopy::absent ||
                                           cloud_copy(name) == CloudCopy::another_document)) {
                    written = store::run(*this, "DELETE FROM deleted WHERE recordName = ?", {name}) && written;
                    return;
                }
                // The cloud holds another document under the name and the tag: it stays, and the
                // record tells the others which copy went.
                const bool record_only = cloud_copy(name) == CloudCopy::another_document;
                if (!record_only) operations.push_back(deletion_operation(name, change_tag));
                if (own_uploads::deletion_record_proves(store::deleted_table(*this, name), change_tag)) {
                    if (auto earlier = earlier_records.find(name); earlier != earlier_records.end())
                        operations.push_back(own_uploads::kept_deletion_record_operation(name, earlier->second));
                    operations.push_back(own_uploads::deletion_record_operation(
                        store::tombstone(*this, name).value_or(store::DeletedCopy{name, change_tag, std::string()}),
                        store::tombstone_made_on(*this, name)));
                }
                if (record_only) {
                    recorded_only[deletion_record_name(name)] = name;
                    return;
                }
            } else {
                operations.push_back(replace_operation(operation, type, name, payload));
            }
            sent[{type, name}] = std::move(payload);
        };
        // Newest documents first (after a whole download only); past the limit rows stay unsynced for
        // a later pass.
        const std::vector<Json::object> documents =
            cloud_changes_in_hand
                ? store::rows(transaction, "SELECT * FROM documents WHERE synced = 0 ORDER BY created DESC LIMIT ?",
                              {static_cast<double>(kOperationLimit + uploaded.size())})
                : std::vector<Json::object>{};
        for (const Json::object& row : documents) {
            if (operations.size() >= kOperationLimit) break;
            const std::string name = member(row, "recordName").string_value();
            // A deletion of this name went up with no answer: until a download tells whether the cloud
            // carried it out, a deletion seen there cannot tell this document from the one deleted.
            if (is_own_upload(uploaded, name, upload_digest("", ""))) continue;
            // A document the cloud has no copy of yet must not replace one another installation made
            // under the same name: it is created, and the cloud refuses when the name is taken. One
            // that takes the name of a document deleted here goes right after that deletion, which
            // the cloud refuses (and so the create) when the deleted copy changed there meanwhile.
            const bool create = created_here(*this, row);
            if (create && store::tombstone_tag(*this, name)) {
                if (cloud_copy(name) == CloudCopy::unknown) continue;
                if (operations.size() + kDeletionOperationsAtMost >= kOperationLimit) break;
                add("", name, "");
            }
            add("Documents", name, upload_payload(transaction, "documents", row), create ? "create" : "forceReplace");
        }
        for (const char* type : {"Settings", "Clients", "Items", "Inventory"}) {
            if (operations.size() >= kOperationLimit) break;
            const std::string table = to_lower(type);
            for (const Json::object& row : store::rows(transaction, "SELECT * FROM " + table + " WHERE synced = 0")) {
                if (operations.size() >= kOperationLimit) break;
                const std::string name = member(row, "recordName").string_value();
                if (table == "settings" && store::is_local_setting(name)) continue;
                add(type, name, upload_payload(transaction, table, row));
            }
        }
        for (const Json::object& row : store::rows(transaction, "SELECT recordName FROM deleted ORDER BY recordName")) {
            // A deletion goes with the record of it.
            if (operations.size() + kDeletionOperationsAtMost > kOperationLimit) break;
            const std::string name = member(row, "recordName").string_value();
            // A live document carries the name again: its upload replaces the deleted one, and the
            // tombstone stays until the cloud is known to hold it (an upload lost on its way would
            // otherwise leave the deleted document in the cloud, to come back).
            const auto live = store::rows(transaction, "SELECT synced FROM documents WHERE recordName = ?", {name});
            if (!live.empty()) {
                if (member(live.front(), "synced").number_value() != 0)
                    store::run(*this, "DELETE FROM deleted WHERE recordName = ?", {name});
                continue;
            }
            if (cloud_changes_in_hand && cloud_copy(name) != CloudCopy::unknown) add("", name, "");
        }
        // A zone without an identity record known here gets one, so that a zone made anew under its
        // name is told apart from it. Only with the cloud's changes in hand: the download may bring one.
        if (cloud_changes_in_hand && state.zone_identity.empty() && operations.size() < kOperationLimit)
            zone_lifecycle::add_identity_create(operations, sent);
        // Known before the request goes: its reply may be lost while the cloud keeps what it got.
        remember_uploads(state, sent);
        if (!operations.empty() && !sync_state::write(transaction, state)) operations.clear();
        if (!written) std::fprintf(stderr, "Tavrin: a deletion with nothing to delete in the cloud could not be settled\n");
        // Without the transaction nothing here was read: nothing goes up, and the next pass sends it.
        if (!transaction.active() || !written || !transaction.commit()) operations.clear();
    }
    if (operations.empty()) {
        // A repeated upload with nothing left to send still ends the pass with its download.
        return repeated_uploads > 0 || further_uploads > 0 ? UploadNext::closing_download : UploadNext::nothing_sent;
    }
    const Json body(Json::object{{"operations", std::move(operations)},
                                 {"zoneID", Json::object{{"zoneName", current_account.get()}}}});
    UploadNext next = UploadNext::closing_download;
    cloudkit_request("records/modify", body, [this, &sent, &recorded_only, &next](Json reply) {
        next = apply_modify_result(std::move(reply), sent, recorded_only);
    });
    return next;
}

Core::UploadNext Core::apply_modify_result(Json reply, const SentRecords& sent,
                                           const std::map<std::string, std::string>& recorded_only) {
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    std::vector<std::string> refused;  // creates and deletions the cloud's record stands against
    std::set<std::string> answered;
    bool taken = false;             // the cloud carried out at least one operation
    bool identity_stands = false;   // the create of the zone's identity met one standing
    std::vector<std::string> kept_in_cloud;  // another document under a name deleted here
    // Documents the cloud took: name to the identity of the document that went up (its payload is not
    // kept: a pass of many batches would hold every one until it ends).
    std::map<std::string, std::string> landed;
    {
        store::Transaction transaction(*this);
        // Without it nothing of the reply is noted (nothing here read to note it on): what went up
        // stays unsynced and is known by the next download.
        if (!transaction.active())
            std::fprintf(stderr, "Tavrin: the cloud's answer to an upload could not be noted here\n");
        for (const Json& entry : transaction.active() ? reply["records"].array_items() : Json::array{}) {
            const std::string& name = entry["recordName"].string_value();
            answered.insert(name);
            if (entry["serverErrorCode"].string_value().empty()) taken = true;
            if (name == kZoneIdentityName && sent.count({kZoneIdentityType, name}) && is_standing_record_refusal(entry)) {
                identity_stands = true;
                continue;
            }
            if (entry["deleted"].bool_value()) {
                // Only deletions this upload asked for.
                if (sent.count({"", name})) settle_own_deletion(transaction, name);
                continue;
            }
            const auto record_only = recorded_only.find(name);
            if (record_only != recorded_only.end()) {
                // The record of a deletion whose name the cloud holds for another document: the
                // deletion is done here, and that document comes here as a download would bring it.
                if (!entry["serverErrorCode"].string_value().empty()) continue;
                settle_own_deletion(transaction, record_only->second);
                kept_in_cloud.push_back(record_only->second);
                continue;
            }
            const bool deletion_sent = sent.count({"", name}) != 0;
            if (deletion_sent && entry["serverErrorCode"].string_value() == "NOT_FOUND") {
                // The cloud holds nothing under the name any more: the deletion has nothing left to do. No
                // deletion of the copy it was made on came down, so the cloud may have lost it (put back
                // to an older state): the zone is listed again, and what it lacks goes up again.
                settle_own_deletion(transaction, name);
                if (!sync_listing::list_again(transaction))
                    std::fprintf(stderr, "Tavrin: a listing of the zone could not be noted as due\n");
                continue;
            }
            if (is_standing_record_refusal(entry) &&
                (deletion_sent || (sent.count({"Documents", name}) && created_here(transaction, name)))) {
                if (std::find(refused.begin(), refused.end(), name) == refused.end()) refused.push_back(name);
                continue;
            }
            const std::string& type = entry["recordType"].string_value();
            if (type.empty()) continue;  // a refused operation: the row goes up again next time
            auto payload = sent.find({type, name});
            if (payload == sent.end()) continue;
            if (type == kZoneIdentityType) {
                zone_lifecycle::keep_identity(*this, payload->second);
                continue;
            }
            // A row saved again while its upload was under way keeps its unsynced mark.
            const std::string table = to_lower(type);
            auto rows = store::rows(transaction, "SELECT * FROM " + table + " WHERE recordName = ?", {name});
            if (rows.empty()) {
                // Deleted here while its upload was under way: the deletion was made on this copy.
                if (table == "documents" && entry["recordChangeTag"].is_string() && store::tombstone_tag(*this, name))
                    store::set_tombstone_tag(*this, name, entry["recordChangeTag"].string_value(),
                                             store::document_identity(Json::parse(payload->second).object_items()));
                continue;
            }
            const bool unchanged = upload_payload(transaction, table, rows.front()) == payload->second;
            // The cloud's copy is now this upload's: the document is known there even when the
            // closing download fails, and a later edit here is based on this copy. A document deleted
            // here under this name is gone from the cloud with it.
            if (table == "documents" && entry["recordChangeTag"].is_string()) {
                store::run(*this,
                           "UPDATE documents SET replacedChangeTag = CASE WHEN recordChangeTag NOT IN ('', ?1) "
                           "THEN recordChangeTag ELSE replacedChangeTag END, recordChangeTag = ?1 WHERE recordName = ?2",
                           {entry["recordChangeTag"], name});
                store::run(*this, "DELETE FROM deleted WHERE recordName = ?", {name});
                landed[name] = own_uploads::document_identity_digest(Json::parse(payload->second).object_items());
            }
            if (unchanged)
                store::run(*this, "UPDATE " + table + " SET synced = ? WHERE recordName = ?",
                           {static_cast<double>(clock_now()), name});
        }
        if (!landed.empty()) {
            SyncState state = sync_state::read(transaction);
            for (const auto& [name, identity] : landed) own_uploads::note_landed(state, name, identity);
            if (!sync_state::write(transaction, state))
                std::fprintf(stderr, "Tavrin: the documents the cloud took could not be noted as answered\n");
        }
        transaction.commit();
    }

    // Documents the cloud never confirmed whose upload has no answer (the reply was lost) are looked up
    // at once, whether they went as a create or, over a deletion without a change tag, as a replace: a
    // document the cloud did not take must not be taken for the one another installation deleted under
    // its name, and one it took is known there.
    std::vector<std::string> unanswered;
    for (const auto& [key, payload] : sent) {
        const auto& [type, name] = key;
        if (type != "Documents" || answered.count(name)) continue;
        // Unread, it is not asked for now: the next download tells whether the cloud took it.
        const store::StoreRead<bool> unconfirmed = never_confirmed(*this, name);
        if (unconfirmed.found() && *unconfirmed.found()) unanswered.push_back(name);
    }
    if (!unanswered.empty()) apply_cloud_records(unanswered);
    if (!kept_in_cloud.empty()) apply_cloud_records(kept_in_cloud);
    if (identity_stands) learn_zone_identity();

    // The cloud holds records under names of documents made here, or a deleted document changed there
    // since this installation saw it: its copies are applied as a download does (the deletion is void,
    // a different document moves this one to a free number), and what is left goes up again. A few
    // rounds at most; the rest waits for the next pass.
    if (!refused.empty() && repeated_uploads < kRepeatedUploads && apply_cloud_records(refused)) {
        ++repeated_uploads;
        // Creates went up, so the pass's first download was whole.
        upload_changes_in_hand = true;
        return UploadNext::another_batch;
    }
    // A full upload the cloud took leaves more rows to send: they go now, a bounded number of times.
    if (sent.size() >= kOperationLimit && taken && further_uploads < kFurtherUploads) {
        ++further_uploads;
        return UploadNext::another_batch;
    }
    return UploadNext::closing_download;
}

bool Core::apply_cloud_records(const std::vector<std::string>& names) {
    Json::array wanted;
    for (const std::string& name : names) wanted.push_back(Json::object{{"recordName", name}});
    Json reply;
    cloudkit_request("records/lookup",
                     Json::object{{"records", std::move(wanted)}, {"zoneID", Json::object{{"zoneName", current_account.get()}}}},
                     [&reply](Json answer) { reply = std::move(answer); });
    store::Transaction transaction(*this);
    if (!transaction.active()) return false;
    SyncState state = sync_state::read(transaction);
    std::vector<std::string> logos;  // only documents are asked for
    // Held here now although no download brought them: until one completes, a download bringing them
    // again is no change made elsewhere (nor a document that a deletion made here did not see).
    SentRecords held;
    bool changed = false;
    for (const Json& record : reply["records"].array_items()) {
        const std::string& name = record["recordName"].string_value();
        const bool found = record["serverErrorCode"].string_value() != "NOT_FOUND";
        const std::string& text = record["fields"]["data"]["value"].string_value();
        if (found && record["recordType"].string_value() != "Documents") continue;  // an error
        // This installation's upload of the name is not there when no record holds the name, or
        // another document does: its digests go, whatever the tombstone under the name carries (one
        // deleted here stays until its deletion goes up).
        const auto documents = store::rows(transaction, "SELECT * FROM documents WHERE recordName = ?", {name});
        const bool unconfirmed = !documents.empty() && member(documents.front(), "recordChangeTag").string_value().empty();
        if (unconfirmed && !(found && store::same_document(documents.front(), Json::parse(text).object_items()))) {
            forget_create(state, name, create_digests(transaction, documents.front()));
            changed = true;
        }
        if (found) {
            if (!apply_change_record(transaction, record, state, clock_now(), logos)) return false;
            held[{"Documents", name}] = text;
            changed = true;
        }
    }
    remember_uploads(state, held);
    return changed && sync_state::write(transaction, state) && transaction.commit();
}
