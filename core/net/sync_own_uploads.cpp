// What this installation sends up, as the cloud receives it, and what it remembers of what it sent
// until a download tells what the cloud holds.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

using json11::Json;
using store::member;
using sync_state::SyncState;
using sync_state::Uploaded;

namespace own_uploads {

// The text a row travels as: the row without its empty texts, recordName, synced and search; a
// document with its lines.
std::string upload_payload(const store::Transaction& inside, const std::string& table, Json::object row) {
    const std::string name = member(row, "recordName").string_value();
    remove_empty_fields(row);
    row.erase("recordName");
    row.erase("synced");
    row.erase("search");
    row.erase("replacedChangeTag");  // this installation's own memory of the copy its upload replaced
    row.erase("editedHere");  // this installation's own memory of its last change of the row
    if (table == "documents") {
        Json::array lines;
        // rowid order is the order the lines were written in, that is their numbering.
        for (Json::object& line :
             store::rows(inside, "SELECT * FROM document_lines WHERE documentRecordName = ? ORDER BY rowid", {name})) {
            remove_empty_fields(line);
            line.erase("search");
            lines.emplace_back(std::move(line));
        }
        row["lines"] = std::move(lines);
    }
    return Json(std::move(row)).dump();
}

// What this installation has sent since its last completed download (SyncState::uploaded). Until a
// download completes, the stored change token may lie before these uploads, so a download can bring
// them back; a record whose content is one of them is this installation's own echo, not a change made
// elsewhere.
//
// Documents and deletions go up only with the cloud's changes in hand: when the pass's first download
// ended whole, that is was received and applied to its last page. A deletion or a replace goes by
// name: sent without the cloud's changes in hand, it could delete or overwrite a document that came
// there since, which this installation never saw (another document under the name, or a change made
// elsewhere); after a whole download such a document is here, the deletion made before it is void and
// a document changed here moves aside for it. And a create sent to a cloud out of reach would count as
// possibly there, so that a deletion of its name made elsewhere (of another document) would remove it.
// The verdict belongs to the pass alone; an earlier version kept it in "local" as "whole_download",
// which nothing reads any more.
//
// Digests kept per record: more uploads of one record without a completed download in between are
// not worth remembering.
constexpr std::size_t kDigestsPerRecord = 16;

// 128 bits of FNV-1a (two 64-bit runs with different bases) over the record type and its payload;
// a deletion is the empty type with the empty payload.
std::string upload_digest(const std::string& type, const std::string& payload) {
    std::uint64_t first = 0xcbf29ce484222325ULL;
    std::uint64_t second = 0x84222325cbf29ce4ULL;
    auto add = [&](unsigned char c) {
        first = (first ^ c) * 0x100000001b3ULL;
        second = (second ^ c) * 0x100000001b3ULL;
    };
    for (char c : type) add(static_cast<unsigned char>(c));
    add(0);
    for (char c : payload) add(static_cast<unsigned char>(c));
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(second));
    return text;
}

std::string row_copy(const store::Transaction& inside, const std::string& table, const Json::object& row) {
    std::string type = table;
    type[0] = static_cast<char>(type[0] - 'a' + 'A');
    return upload_digest(type, upload_payload(inside, table, row));
}

// A client's, item's, stock or settings row saved again as it was holds no change: its moments alone
// differ.
bool same_content(const std::string& table, const std::string& payload, const std::string& other) {
    if (payload == other) return true;
    if (table == "documents") return false;
    Json::object first = Json::parse(payload).object_items();
    Json::object second = Json::parse(other).object_items();
    for (const char* moment : {"modified", "supersedes"}) {
        first.erase(moment);
        second.erase(moment);
    }
    return first == second;
}

bool is_own_upload(const Uploaded& uploaded, const std::string& name, const std::string& digest) {
    auto found = uploaded.find(name);
    return found != uploaded.end() && found->second.count(digest) != 0;
}

// Whether `digest` is the one copy of `name` this installation sent since its last completed download:
// no other content of it went up meanwhile, so any copy of it the cloud received since is this one.
bool only_upload(const Uploaded& uploaded, const std::string& name, const std::string& digest) {
    auto found = uploaded.find(name);
    return found != uploaded.end() && found->second.size() == 1 && found->second.count(digest) != 0;
}

// Which document an upload carried, kept beside the digests of its content: a document is its type,
// the time of its first save and its own id (store::same_document), whatever name and content it has.
std::string document_identity_digest(const Json::object& document) {
    return upload_digest("Documents " + member(document, "type").string_value(), store::document_identity(document));
}

// Whether one of this installation's uploads since its last completed download carried this very
// document and went without an answer: the cloud may hold it under its name without this
// installation knowing.
bool upload_unanswered(const Uploaded& uploaded, const Json::object& document) {
    return is_own_upload(uploaded, member(document, "recordName").string_value(), document_identity_digest(document));
}

// A document's upload the cloud answered by taking it is known to have landed: it no longer counts as
// unanswered. Its content's digest stays, to tell its echo.
void note_landed(SyncState& state, const std::string& name, const std::string& identity_digest) {
    auto found = state.uploaded.find(name);
    if (found != state.uploaded.end()) found->second.erase(identity_digest);
}

// Adds the digests of an upload about to be sent to those of the state.
void remember_uploads(SyncState& state, const Core::SentRecords& sent) {
    for (const auto& [key, payload] : sent) {
        const auto& [type, name] = key;
        std::set<std::string>& digests = state.uploaded[name];
        digests.insert(upload_digest(type, payload));
        if (type == "Documents") digests.insert(document_identity_digest(Json::parse(payload).object_items()));
        while (digests.size() > kDigestsPerRecord) digests.erase(digests.begin());
    }
}

// The digests a document's create leaves: of its content and of its identity.
std::set<std::string> create_digests(const store::Transaction& inside, const Json::object& document) {
    return {upload_digest("Documents", upload_payload(inside, "documents", document)), document_identity_digest(document)};
}

// A document's create that the cloud is known not to hold under `name`: its digests go, so that a
// deletion seen there is not taken for one of it, and it goes up again unchanged.
void forget_create(SyncState& state, const std::string& name, const std::set<std::string>& digests) {
    auto found = state.uploaded.find(name);
    if (found == state.uploaded.end()) return;
    for (const std::string& digest : digests) found->second.erase(digest);
    if (found->second.empty()) state.uploaded.erase(found);
}

// A deletion reaches only the copy it was made on where its change tag is known: the cloud refuses
// it once that copy has changed. Without a tag it goes by name.
Json deletion_operation(const std::string& name, const std::string& change_tag) {
    if (change_tag.empty())
        return Json::object{{"operationType", "forceDelete"}, {"record", Json::object{{"recordName", name}}}};
    return Json::object{{"operationType", "delete"},
                        {"record", Json::object{{"recordName", name}, {"recordChangeTag", change_tag}}}};
}

// A record of a document's deletion proves only the copy of the change tag it names
// (sync_decision::decide_proof): one without a tag (a document that no reply confirmed here) proves
// nothing, and written it would take the place of the record of another copy's deletion under the
// name, which an installation still holding that copy (the zone put back) needs.
bool deletion_record_proves(const std::string& deleted_table, const std::string& change_tag) {
    return deleted_table != "documents" || !change_tag.empty();
}

// Written with every deletion that goes up and proves anything (deletion_record_proves), so that a
// listing from the zone's start, which brings no deletion, still proves this one: the row's name, the
// change tag and identity of the copy deleted, and when the deletion was made.
Json deletion_record_operation(const store::DeletedCopy& deleted, const std::string& made_on_tag) {
    Json::object deletion{{"recordName", deleted.name}, {"recordChangeTag", deleted.change_tag}};
    if (!deleted.identity.empty()) deletion["deletedCopy"] = deleted.identity;
    if (!made_on_tag.empty()) deletion["madeOnChangeTag"] = made_on_tag;
    // The deleter's clock: an edit made elsewhere is judged against it (sync_decision::decide_proof).
    if (deleted.deleted_at > 0) deletion["deletedAt"] = deleted.deleted_at;
    return replace_operation("forceReplace", kDeletionType, deletion_record_name(deleted.name), Json(deletion).dump());
}

Json kept_deletion_record_operation(const std::string& name, const std::string& earlier_record) {
    const store::DeletedCopy earlier = recorded_deletion(Json::parse(earlier_record));
    return replace_operation("forceReplace", kDeletionType, copy_deletion_record_name(name, earlier.identity),
                             earlier_record);
}

store::DeletedCopy recorded_deletion(const Json& deletion) {
    return store::DeletedCopy{deletion["recordName"].string_value(), deletion["recordChangeTag"].string_value(),
                              deletion["deletedCopy"].string_value(), deletion["deletedAt"].number_value()};
}

Json replace_operation(const std::string& operation, const std::string& type, const std::string& name,
                       const std::string& payload) {
    return Json::object{
        {"operationType", operation},
        {"record", Json::object{{"recordType", type},
                                {"recordName", name},
                                {"fields", Json::object{{"data", Json::object{{"value", payload}}}}}}}};
}

}  // namespace own_uploads
