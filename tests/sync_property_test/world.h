// Shared by the seeded sync tests: a world of installations of one account and the loopback cloud,
// driven step by step, with the faults of the cloud random or planned, and checked as it goes.
#pragma once

#include "core/store/store_internal.h"
#include "tests/fakes/cloud_store.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

namespace sync_property_test {

using json11::Json;

inline const std::string kAccount = "5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D";
inline constexpr std::time_t kStart = 1772362800;  // 2026-03-01 12:00 in Budapest

// Random choices that are the same with every standard library.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // 0 .. n-1
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

private:
    std::mt19937 engine_;
};

// The tables the steps change, with the column that holds the version a row carries.
struct Kind {
    const char* table;
    const char* marker;
};
inline constexpr Kind kKinds[] = {{"clients", "note"}, {"items", "note"}, {"documents", "header_note"}};
inline constexpr std::size_t kClient = 0, kItem = 1, kDocument = 2;  // indexes of kKinds

// One change made on one side: a new row, an edit or a deletion, and the version it was made on.
struct Version {
    std::string name;
    int side;
    std::string parent;  // empty for a new row
    bool deletion;
    std::time_t time;    // when it was made: a document's modified
    std::string document = {};  // a document's identity (document_identity), whatever its name
    // A deletion whose record the cloud lost (the zone made anew, or put back to a backup without it):
    // nothing proves it to a listing any more, so the row may come back once.
    bool proof_lost = false;
    std::string deleted_tag = {};  // the change tag of the document copy a deletion was made on
};

// A document is its type and the time of its first save: a download may move it to another number,
// and two installations may number two documents alike.
inline std::string document_identity(const Json& row) {
    return row["type"].string_value() + " created " + row["created"].dump();
}

struct RowState {
    std::string marker;
    bool pending;
    bool document;
    std::string identity = {};  // a document's (document_identity)
};
struct Snapshot {
    std::map<std::string, RowState> rows;  // by recordName, over the three tables
    std::set<std::string> tombstones;
};

class World {
public:
    // With `random_faults` off, the cloud fails only where a pass's faults say.
    World(const std::string& folder, std::uint32_t seed, bool random_faults = true, int installations = 2)
        : random_(seed), faults_(seed * 2654435761u + 1), events_(seed * 40503u + 7), random_faults_(random_faults),
          installations_(installations) {
        cloud_.create_zone(kAccount);
        cloud_.set_page_limit(4);  // pages of a few records, so downloads break off between pages too
        cloud_.answer_exists_as_conflict(seed % 2 == 0);  // the cloud refuses a create in either word
        cloud_.set_fault_policy([this](const std::string& endpoint) -> std::optional<CloudStore::FaultChoice> {
            if (auto planned = planned_fault(endpoint)) return planned;
            if (!random_faults_ || !faulty_ || !faults_.chance(25)) return std::nullopt;
            static const char* names[] = {"dropped", "answered 500", "carried out, its reply lost",
                                          "carried out, its reply cut short", "carried out, its connection cut"};
            const std::size_t fault = faults_.below(5);
            note(std::string("    cloud: ") + endpoint + " " + names[fault]);
            switch (fault) {
                case 0: return CloudStore::FaultChoice{CloudStore::Fault::drop, false};
                case 1: return CloudStore::FaultChoice{CloudStore::Fault::status_500, false};
                case 2: return CloudStore::FaultChoice{CloudStore::Fault::drop, true};
                case 3: return CloudStore::FaultChoice{CloudStore::Fault::invalid_json, true};
                default: return CloudStore::FaultChoice{CloudStore::Fault::close_connection, true};
            }
        });
        for (int side = 0; side < installations_; ++side) {
            sides_[side] = make_core(folder + label(side) + "/", "hu");
            Core& core = *sides_[side];
            core.current_account = kAccount;
            core.open_database();
            // Durability is the kill test's business; here it would only cost time.
            stored_query(core, "PRAGMA synchronous = OFF");
        }
    }

    bool untagged_tombstones = false;
    // The cloud's zone is now and then deleted and made anew, backed up, or put back to its backup
    // (the change tokens given out since refused).
    bool cloud_events = false;

    void step(int index) {
        set_clock([index] { return kStart + index; });
        if (cloud_events) cloud_event();
        const int side = static_cast<int>(random_.below(static_cast<std::size_t>(installations_)));
        const std::size_t roll = random_.below(100);
        if (roll < 35) {
            checked_pass(side);
        } else if (roll < 55) {
            create(side, random_.below(3));
        } else if (roll < 85) {
            edit(side, random_.below(3));
        } else {
            remove(side, random_.below(3));
        }
    }

    // Faults stop; passes on both sides until neither has anything to send.
    void settle(int index) {
        faulty_ = false;
        for (int round = 0; round < 12; ++round) {
            set_clock([index, round] { return kStart + index + round; });
            bool sent = false;
            for (int side = 0; side < installations_; ++side) sent = checked_pass(side) || sent;
            if (!sent) return;
        }
        ADD_FAILURE() << "the installations keep uploading after the faults stopped";
    }

    void check_end_state();

    // Where in a pass a planned fault strikes: the first request of its first download, its upload,
    // the look-up after an upload without an answer, or the first request of its closing download.
    enum class Stage { download, upload, lookup, closing_download };
    struct PlannedFault {
        Stage stage;
        CloudStore::Fault fault;
        bool after_apply = false;
    };

    // A pass on one side whose cloud fails where planned; true when it uploaded.
    bool pass(int side, std::vector<PlannedFault> faults = {}) {
        {
            std::lock_guard<std::mutex> lock(plan_mutex_);
            planned_ = std::move(faults);
            stages_reached_.clear();
        }
        const bool sent = checked_pass(side);
        std::lock_guard<std::mutex> lock(plan_mutex_);
        EXPECT_TRUE(planned_.empty()) << "a planned fault found no request of its stage";
        planned_.clear();
        return sent;
    }

    // New rows as a user makes them; each gives its record name.
    std::string create_client(int side) {
        const std::string name = new_record_name();
        const std::string id = new_version(name, side, "", false);
        EXPECT_TRUE(sides_[side]->save_record({{"recordName", name}, {"name", "Ügyfél " + id}, {"note", id},
                                               {"currency_code", "HUF"}, {"status", "DOMESTIC"},
                                               {"country_code", "HU"}, {"city", "Pécs"}},
                                              "clients"));
        note(label(side) + " creates client " + name + " " + id);
        return name;
    }

    std::string create_item(int side) {
        const std::string name = new_record_name();
        const std::string id = new_version(name, side, "", false);
        EXPECT_TRUE(sides_[side]->save_record({{"recordName", name}, {"name", "Cikk " + id}, {"note", id},
                                               {"type", random_.chance(50) ? "INVENTORY_TRACKING" : "SERVICE"},
                                               {"selling_price", static_cast<double>(100 + random_.below(900))},
                                               {"price_type", "GROSS"}},
                                              "items"));
        note(label(side) + " creates item " + name + " " + id);
        return name;
    }

    std::string create_document(int side, const std::string& type, std::size_t line_count) {
        Core& core = *sides_[side];
        // Numbered as the editor numbers a new document, and named by the store's numbering; the
        // version is filled in once the name is known.
        const std::string id = new_version("", side, "", false);
        const std::string name = core.save_document(lines(core, line_count), false,
                                                    {{"type", type}, {"header_note", id}, {"issue_date", "2026-03-01"},
                                                     {"number", stored_value(core.read_next_number(type), "number")},
                                                     {"number_formatted", stored_value(core.read_next_number_formatted(type), "number")},
                                                     {"currency_code", "HUF"}, {"exchange_rate", 1}});
        EXPECT_FALSE(name.empty());
        if (name.empty()) return name;
        versions_[id].name = name;
        versions_[id].document = document_identity(Json(stored_rows(core, "SELECT type, created FROM documents "
                                                                          "WHERE recordName = ?", {name}).at(0)));
        note(label(side) + " creates document " + name + " " + id);
        return name;
    }

    void edit(int side, std::size_t kind, const std::string& name) { edit_row(side, kind, row_named(side, kind, name)); }
    void remove(int side, std::size_t kind, const std::string& name) { remove_row(side, kind, row_named(side, kind, name)); }

    Core& installation(int side) { return *sides_[side]; }
    const CloudStore& cloud() const { return cloud_; }

    // The documents told kept over a deletion made elsewhere, by identity.
    const std::set<std::string>& kept_over_deletion() const { return kept_over_deletion_; }
    // How many rows its passes told removed with a change made here before their deletion elsewhere.
    std::size_t removed_with_edit() const { return removed_with_edit_; }

    std::string history() {
        std::lock_guard<std::mutex> lock(log_mutex_);
        std::ostringstream out;
        for (const std::string& line : log_) out << "  " << line << "\n";
        return out.str();
    }

private:
    void cloud_event() {
        const std::size_t roll = events_.below(100);
        if (roll < 3) {
            note("cloud: the zone is deleted and made anew");
            cloud_.remake_zone(kAccount);
            note_lost_proofs();
            put_back_ = true;
        } else if (roll < 9) {
            note("cloud: the zone is backed up");
            backup_ = cloud_.back_up(kAccount);
        } else if (roll < 14 && backup_) {
            note("cloud: the zone is put back to its backup");
            cloud_.restore(kAccount, *backup_, false);
            put_back_ = true;
            note_lost_proofs();
        }
    }

    // The deletions whose record the cloud no longer holds.
    void note_lost_proofs() {
        for (auto& [id, version] : versions_) {
            if (!version.deletion || version.proof_lost) continue;
            // The record of this deletion: of a document, made on the copy it deleted.
            const auto record = cloud_.record(kAccount, "deleted." + version.name);
            version.proof_lost =
                !record || record->deleted ||
                Json::parse(record->fields["data"]["value"].string_value())["recordChangeTag"].string_value() !=
                    version.deleted_tag;
        }
    }

    // Whether a deletion of `name` lost its record in the cloud.
    bool proof_lost(const std::string& name) const {
        return std::any_of(versions_.begin(), versions_.end(), [&](const auto& entry) {
            return entry.second.deletion && entry.second.proof_lost && entry.second.name == name;
        });
    }

    static std::string label(int side) { return std::string(1, static_cast<char>('a' + side)); }

    void note(std::string line) {
        std::lock_guard<std::mutex> lock(log_mutex_);
        log_.push_back(std::move(line));
    }

    // A pass on one side, checked against what the side held before it; true when it uploaded.
    bool checked_pass(int side);

    // Documents followed by what they are, not by their names: every document a user made is in both
    // stores once, unless a user deleted it. A deleted one is nowhere (it was resurrected otherwise),
    // unless an edit of it that its deleter had not seen keeps it.
    void check_documents_followed();
    // Clients and items alike, by name: no row a user made is lost, and none a user deleted comes back
    // unless an edit its deleter had not seen keeps it or the record of its deletion was lost.
    void check_rows_followed();

    // The documents a pass on `core` kept over a deletion that may have been theirs, by identity.
    void note_kept_over_deletions(Core& core) {
        const Core::SyncNotices notices = core.take_sync_notices();
        std::vector<std::string> kept = notices.kept_unconfirmed;
        removed_with_edit_ += notices.removed_with_edit.size();
        // A deletion made here and not yet up meets a zone made anew or put back: another document may
        // hold its name there, or its copy come back as new. Nothing proves the deletion, which is
        // dropped, told; the document may come back once.
        if (cloud_events) {
            for (const auto* told : {&notices.overtaken, &notices.returned}) {
                kept.insert(kept.end(), told->begin(), told->end());
                for (auto& [id, version] : versions_)
                    if (version.deletion && std::count(told->begin(), told->end(), version.name)) version.proof_lost = true;
            }
        }
        for (const std::string& number : kept) {
            note("      told: " + number + " kept over a deletion made elsewhere");
            for (const auto& row : stored_rows(core, "SELECT type, created FROM documents WHERE number_formatted = ?1 "
                                                     "OR (number_formatted = '' AND recordName = ?1)",
                                               {number}))
                kept_over_deletion_.insert(document_identity(Json(row)));
        }
    }

    // Whether `version` was made on the other side and none of this side's deletions of `name` was
    // made on it or on a later one.
    bool unseen_by_deletions(const std::string& name, int side, const std::string& version) const {
        auto found = versions_.find(version);
        if (found == versions_.end() || found->second.side == side) return false;
        return std::none_of(versions_.begin(), versions_.end(), [&](const auto& entry) {
            const Version& deletion = entry.second;
            return deletion.deletion && deletion.side == side && deletion.name == name && is_ancestor(version, deletion.parent);
        });
    }

    // A document is followed by what it is: it may have been deleted under the number it moved to.
    bool deleted_elsewhere(const std::string& name, const RowState& row, int side) const {
        for (const auto& [id, version] : versions_) {
            const bool same = row.document ? version.document == row.identity : version.name == name;
            if (same && version.deletion && version.side != side) return true;
        }
        return false;
    }

    // Whether `ancestor` is `version` or one it was made on.
    bool is_ancestor(const std::string& ancestor, std::string version) const {
        while (!version.empty()) {
            if (version == ancestor) return true;
            auto found = versions_.find(version);
            if (found == versions_.end()) return false;
            version = found->second.parent;
        }
        return false;
    }

    Snapshot snapshot(Core& core) const {
        Snapshot snapshot;
        for (const Kind& kind : kKinds) {
            const bool documents = std::string(kind.table) == "documents";
            for (const auto& row : stored_rows(core, std::string("SELECT recordName, ") + kind.marker + " AS marker, synced" +
                                                         (documents ? ", type, created" : "") + " FROM " + kind.table)) {
                const Json r(row);
                snapshot.rows[r["recordName"].string_value()] = {r["marker"].string_value(), r["synced"].number_value() == 0,
                                                                 documents, documents ? document_identity(r) : ""};
            }
        }
        for (const auto& row : stored_rows(core, "SELECT recordName FROM deleted"))
            snapshot.tombstones.insert(Json(row)["recordName"].string_value());
        return snapshot;
    }

    std::string new_version(const std::string& name, int side, const std::string& parent, bool deletion) {
        const std::string id = "v" + std::to_string(versions_.size() + 1);
        versions_[id] = {name, side, parent, deletion, clock_now()};
        return id;
    }

    // A row of `kind` on `side`, chosen at random; null when there is none.
    Json pick(int side, std::size_t kind) {
        auto rows = stored_rows(*sides_[side], std::string("SELECT * FROM ") + kKinds[kind].table + " ORDER BY recordName");
        if (rows.empty()) return Json();
        return Json(rows[random_.below(rows.size())]);
    }

    Json row_named(int side, std::size_t kind, const std::string& name) {
        auto rows = stored_rows(*sides_[side], std::string("SELECT * FROM ") + kKinds[kind].table + " WHERE recordName = ?", {name});
        EXPECT_EQ(rows.size(), 1u) << name << " is not on side " << side;
        return rows.empty() ? Json() : Json(rows.front());
    }

    std::vector<Json> lines(Core& core, std::size_t count) {
        std::vector<Json> out;
        auto items = stored_rows(core, "SELECT * FROM items ORDER BY recordName");
        for (std::size_t i = 0; i < count; ++i) {
            Json::object line{{"name", "Tétel " + std::to_string(random_.below(1000))},
                              {"quantity", static_cast<double>(1 + random_.below(5))},
                              {"price", static_cast<double>(100 * (1 + random_.below(50)))},
                              {"price_type", "GROSS"},
                              {"tax_id", stored_setting(core, "taxes")[0]["id"]},
                              {"unit_id", stored_setting(core, "units")[0]["id"]}};
            if (!items.empty() && random_.chance(50)) {
                const Json item(items[random_.below(items.size())]);
                line["recordName"] = item["recordName"];
                line["item_type"] = item["type"];
                line["name"] = item["name"];
            }
            out.emplace_back(std::move(line));
        }
        return out;
    }

    void create(int side, std::size_t kind) {
        if (kind == kClient) {
            create_client(side);
        } else if (kind == kItem) {
            create_item(side);
        } else {
            static const char* types[] = {"INVOICE", "ESTIMATE", "DRAFT"};
            const std::string type = types[random_.below(3)];
            create_document(side, type, 1 + random_.below(3));
        }
    }

    void edit(int side, std::size_t kind) {
        Json picked = pick(side, kind);
        if (!picked.is_null()) edit_row(side, kind, picked);
    }

    void remove(int side, std::size_t kind) {
        Json picked = pick(side, kind);
        if (!picked.is_null()) remove_row(side, kind, picked);
    }

    void edit_row(int side, std::size_t kind, const Json& picked) {
        Core& core = *sides_[side];
        Json::object row = picked.object_items();
        const std::string name = row["recordName"].string_value();
        const std::string id = new_version(name, side, row[kKinds[kind].marker].string_value(), false);
        if (kind == kDocument) versions_[id].document = document_identity(picked);
        row[kKinds[kind].marker] = id;
        note(label(side) + " edits " + name + " " + row[kKinds[kind].marker].string_value() +
                       " on " + versions_[id].parent);
        if (kind == kDocument) {
            ASSERT_FALSE(core.save_document(lines(core, 1 + random_.below(3)), false, row).empty());
            return;
        }
        row["synced"] = 0;
        if (kind == kClient) row["city"] = "Város " + std::to_string(random_.below(100));
        else row["selling_price"] = static_cast<double>(100 + random_.below(900));
        ASSERT_TRUE(core.save_record(row, kKinds[kind].table));
    }

    // A deletion as the program's commands make it: the tombstone, then the row and its lines.
    void remove_row(int side, std::size_t kind, const Json& picked) {
        Core& core = *sides_[side];
        const std::string name = picked["recordName"].string_value();
        const std::string id = new_version(name, side, picked[kKinds[kind].marker].string_value(), true);
        if (kind == kDocument) versions_[id].document = document_identity(picked);
        if (kind == kDocument) versions_[id].deleted_tag = picked["recordChangeTag"].string_value();
        note(label(side) + " deletes " + name + " " + id);
        // A row the cloud lost (made anew, put back) and that another installation sends up again
        // before this deletion reaches it: the record of the deletion is older than the copy sent
        // again, which no listing can tell from one made after it. It may come back once.
        // So may a row another installation holds waiting to be sent again, the zone having lost it:
        // its copy goes up as new, which no deletion of the copy deleted here reaches.
        if (cloud_events) {
            const Json held = cloud_.row(kAccount, name);
            const bool lost = held.is_null() || (kind == kDocument && document_identity(held) != document_identity(picked));
            if (lost || waits_elsewhere(side, kind, picked)) versions_[id].proof_lost = true;
        }
        store::Transaction transaction(core);
        // A tombstone an earlier version wrote knows no change tag.
        if (untagged_tombstones) ASSERT_TRUE(store::run(core, "INSERT OR IGNORE INTO deleted(recordName) VALUES (?)", {name}));
        else ASSERT_TRUE(store::add_tombstone(core, name));
        ASSERT_TRUE(store::run(core, std::string("DELETE FROM ") + kKinds[kind].table + " WHERE recordName = ?", {name}));
        ASSERT_TRUE(store::run(core, "DELETE FROM document_lines WHERE documentRecordName = ?", {name}));
        ASSERT_TRUE(transaction.commit());
    }

    // Whether another side holds this row (a document: by what it is) with a change not yet uploaded,
    // or a document as another copy.
    bool waits_elsewhere(int side, std::size_t kind, const Json& picked) {
        for (int other = 0; other < installations_; ++other) {
            if (other == side) continue;
            // A document's deletion record proves the copy it was made on: another copy (of an older
            // change tag, such as one from before the zone was made anew) is not shown deleted.
            const auto rows = kind == kDocument
                                  ? stored_rows(*sides_[other], "SELECT 1 FROM documents WHERE type = ? AND created = ? AND "
                                                                "(synced = 0 OR recordChangeTag <> ?)",
                                                {picked["type"], picked["created"], picked["recordChangeTag"]})
                                  : stored_rows(*sides_[other], std::string("SELECT 1 FROM ") + kKinds[kind].table +
                                                                    " WHERE recordName = ? AND synced = 0", {picked["recordName"]});
            if (!rows.empty()) return true;
        }
        return false;
    }

    // The fault planned for this request: the first request of a stage of the current pass.
    std::optional<CloudStore::FaultChoice> planned_fault(const std::string& endpoint) {
        std::lock_guard<std::mutex> lock(plan_mutex_);
        Stage stage;
        if (endpoint == "records/modify") stage = Stage::upload;
        else if (endpoint == "records/lookup") stage = Stage::lookup;
        else if (endpoint == "changes/zone") stage = stages_reached_.count(Stage::upload) ? Stage::closing_download : Stage::download;
        else return std::nullopt;
        if (!stages_reached_.insert(stage).second) return std::nullopt;
        for (auto it = planned_.begin(); it != planned_.end(); ++it) {
            if (it->stage != stage) continue;
            const CloudStore::FaultChoice choice{it->fault, it->after_apply};
            planned_.erase(it);
            note("    cloud: " + endpoint + " fails as planned");
            return choice;
        }
        return std::nullopt;
    }

    // A table's rows: without synced (first), and as the upload makes them without the change tag
    // (second), by recordName.
    std::pair<std::map<std::string, Json>, std::map<std::string, Json>> local_rows(Core& core, const std::string& table) {
        std::map<std::string, Json> whole, payloads;
        for (Json::object row : stored_rows(core, "SELECT * FROM " + table)) {
            const std::string name = row["recordName"].string_value();
            if (table == "settings" && store::is_local_setting(name)) continue;
            row.erase("synced");
            row.erase("replacedChangeTag");  // what this installation's own upload replaced
            row.erase("editedHere");         // this installation's own last change of the row
            whole[name] = Json(row);
            remove_empty_fields(row);
            row.erase("recordName");
            row.erase("search");
            row.erase("recordChangeTag");
            if (table == "documents") {
                Json::array lines;
                for (Json::object line :
                     stored_rows(core, "SELECT * FROM document_lines WHERE documentRecordName = ? ORDER BY rowid", {name})) {
                    remove_empty_fields(line);
                    line.erase("search");
                    lines.emplace_back(line);
                }
                whole[name + " lines"] = Json(lines);
                row["lines"] = std::move(lines);
            }
            payloads[name] = Json(row);
        }
        return {whole, payloads};
    }

    Random random_;
    Random faults_;  // used on the cloud's thread only, while a pass waits for it
    Random events_;  // the cloud's zone made anew, backed up and put back
    std::shared_ptr<const CloudStore::ZoneBackup> backup_;
    // The zone was made anew or put back to a backup: the rows sent up to it again or held by the
    // backup may be older than copies confirmed since.
    bool put_back_ = false;
    std::atomic<bool> faulty_{true};
    const bool random_faults_;
    std::mutex plan_mutex_;  // the planned faults are read on the cloud's thread
    std::vector<PlannedFault> planned_;
    std::set<Stage> stages_reached_;
    CloudStore cloud_;
    ScopedEnv env_{[this] {
        ScopedEnv::Values values = cloud_.env();
        values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:1");  // error reports go nowhere
        return values;
    }()};
    const int installations_;
    std::unique_ptr<Core> sides_[3];
    std::map<std::string, Version> versions_;
    std::set<std::string> kept_over_deletion_;  // document identities
    std::size_t removed_with_edit_ = 0;
    std::mutex log_mutex_;  // the cloud's thread notes its faults too
    std::vector<std::string> log_;
};

}  // namespace sync_property_test
