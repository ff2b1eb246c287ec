// The world's checks: of each pass against what its side held before it, and of the end state of all
// installations against the cloud, with every document followed by what it is.
#include "tests/sync_property_test/world.h"

namespace sync_property_test {

void World::check_end_state() {
    for (int side = 0; side < installations_; ++side) {
        Core& core = *sides_[side];
        SCOPED_TRACE("installation " + label(side));
        const auto integrity = stored_rows(core, "PRAGMA integrity_check");
        ASSERT_EQ(integrity.size(), 1u);
        EXPECT_EQ(Json(integrity.front())["integrity_check"].string_value(), "ok");
        for (const char* table : {"documents", "settings", "clients", "items", "inventory"})
            EXPECT_TRUE(stored_rows(core, std::string("SELECT recordName FROM ") + table + " WHERE synced = 0").empty())
                << table << " rows wait for upload";
        EXPECT_TRUE(stored_rows(core, "SELECT * FROM deleted").empty());
        EXPECT_TRUE(stored_rows(core, "SELECT * FROM document_lines WHERE documentRecordName NOT IN "
                                      "(SELECT recordName FROM documents)")
                        .empty())
            << "lines without their document";
    }

    // The cloud's rows, as the upload writes them.
    std::map<std::string, std::map<std::string, Json>> cloud_rows;
    for (const CloudStore::Record& record : cloud_.records(kAccount)) {
        Json::object row = Json::parse(record.fields["data"]["value"].string_value()).object_items();
        row.erase("recordChangeTag");
        cloud_rows[to_lower(record.type)][record.name] = Json(row);
    }
    for (const char* table : {"documents", "settings", "clients", "items", "inventory"}) {
        SCOPED_TRACE(table);
        const auto a = local_rows(*sides_[0], table);
        EXPECT_EQ(Json(a.second).dump(), Json(cloud_rows[table]).dump());
        for (int side = 1; side < installations_; ++side) {
            const auto other = local_rows(*sides_[side], table);
            EXPECT_EQ(Json(a.first).dump(), Json(other.first).dump()) << "installation " << label(side);
            EXPECT_EQ(Json(other.second).dump(), Json(cloud_rows[table]).dump()) << "installation " << label(side);
        }
    }
    // Every document has the lines the cloud holds for it (compared above) and the same change tag.
    for (const CloudStore::Record& record : cloud_.records(kAccount)) {
        if (record.type != "Documents") continue;
        for (int side_index = 0; side_index < installations_; ++side_index) {
            auto& side = sides_[side_index];
            auto rows = stored_rows(*side, "SELECT recordChangeTag FROM documents WHERE recordName = ?", {record.name});
            ASSERT_EQ(rows.size(), 1u) << record.name;
            EXPECT_EQ(Json(rows.front())["recordChangeTag"].string_value(), record.change_tag) << record.name;
        }
    }
    check_documents_followed();
    check_rows_followed();
}

bool World::checked_pass(int side) {
    Core& core = *sides_[side];
    const Snapshot before = snapshot(core);
    note("pass on " + label(side));
    const Json result = sync_pass(core);
    const Snapshot after = snapshot(core);
    note_kept_over_deletions(core);

    // A document made here and not yet in the cloud moves to a free name for another of its name.
    auto moved = [](const Snapshot& snapshot, const std::string& name, const std::string& marker) {
        return std::any_of(snapshot.rows.begin(), snapshot.rows.end(),
                           [&](const auto& row) { return row.first != name && row.second.marker == marker; });
    };
    // A document is followed by what it is: its name may hold another document by now, and it
    // another name.
    auto now_of = [&after](const std::string& name, const RowState& was) {
        if (!was.document) return after.rows.find(name);
        return std::find_if(after.rows.begin(), after.rows.end(),
                            [&was](const auto& row) { return row.second.identity == was.identity; });
    };
    for (const auto& [name, was] : before.rows) {
        if (!was.pending) continue;
        auto now = now_of(name, was);
        if (now != after.rows.end() && now->second.marker == was.marker) continue;
        if (was.document && moved(after, name, was.marker)) continue;
        if (now == after.rows.end()) {
            // Only a deletion made on the other side may remove a change not yet uploaded.
            EXPECT_TRUE(deleted_elsewhere(name, was, side))
                << name << " at version " << was.marker << " was removed by a pass on side " << side;
            continue;
        }
        const std::string& taken = now->second.marker;
        // A zone made anew or put back holds copies older than those confirmed since: a listing brings
        // them over confirmed rows, whose later edits a change here may then follow. Which version
        // a change here gives way to is no longer the conflict rule's alone.
        if (put_back_) continue;
        auto found = versions_.find(taken);
        EXPECT_TRUE(found != versions_.end() && found->second.side != side && !is_ancestor(taken, was.marker))
            << name << " at version " << was.marker << " (not uploaded) was replaced by version " << taken
            << ", which is no change made on the other side";
        // A document changed here gives way only to one changed there no earlier.
        if (found != versions_.end() && was.document) {
            EXPECT_GE(found->second.time, versions_.at(was.marker).time)
                << name << " at version " << was.marker << " was replaced by the older version " << taken;
        }
    }
    for (const std::string& name : before.tombstones) {
        auto back = after.rows.find(name);
        if (before.rows.count(name) || back == after.rows.end() || moved(before, name, back->second.marker)) continue;
        // A row this side never held under the name (another document, or an edit its deletion did
        // not see, which stands where it was made after the deletion) is no deleted one come back; nor
        // is a document its maker kept over the deletion, told.
        if (unseen_by_deletions(name, side, back->second.marker) ||
            (back->second.document && kept_over_deletion_.count(back->second.identity)))
            continue;
        // Nothing proves a deletion whose record the cloud lost: the row may come back once.
        if (proof_lost(name)) continue;
        ADD_FAILURE() << name << ", deleted here, came back with a pass on side " << side;
    }
    return !result.is_null();
}

void World::check_documents_followed() {
    std::map<std::string, std::vector<std::string>> versions_of;  // identity to version ids
    for (const auto& [id, version] : versions_)
        if (!version.document.empty()) versions_of[version.document].push_back(id);
    for (int side = 0; side < installations_; ++side) {
        SCOPED_TRACE("installation " + label(side));
        std::map<std::string, std::vector<std::string>> stored;  // identity to record names
        for (const auto& row : stored_rows(*sides_[side], "SELECT recordName, type, created FROM documents"))
            stored[document_identity(Json(row))].push_back(Json(row)["recordName"].string_value());
        for (const auto& [identity, ids] : versions_of) {
            std::vector<std::string> deletions;
            for (const std::string& id : ids)
                if (versions_.at(id).deletion) deletions.push_back(id);
            const std::size_t copies = stored.count(identity) ? stored.at(identity).size() : 0;
            const std::string first_name = versions_.at(ids.front()).name;
            EXPECT_LE(copies, 1u) << "the document " << identity << " (made as " << first_name << ") is stored twice";
            if (deletions.empty()) {
                EXPECT_EQ(copies, 1u) << "the document " << identity << " (made as " << first_name << ") was lost";
                continue;
            }
            const bool unseen_edit = std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
                return !versions_.at(id).deletion &&
                       std::all_of(deletions.begin(), deletions.end(), [&](const std::string& deletion) {
                           return !is_ancestor(id, versions_.at(deletion).parent);
                       });
            });
            // A document whose maker never learnt whether its upload had landed outlives a
            // deletion made elsewhere, and its maker was told.
            const bool unproven = std::any_of(deletions.begin(), deletions.end(),
                                              [&](const std::string& id) { return versions_.at(id).proof_lost; });
            EXPECT_TRUE(copies == 0 || unseen_edit || unproven || kept_over_deletion_.count(identity))
                << "the document " << identity << " (made as " << first_name << "), deleted by "
                << deletions.front() << ", came back as " << stored.at(identity).front();
        }
        for (const auto& [identity, names] : stored)
            EXPECT_TRUE(versions_of.count(identity)) << names.front() << " is a document no user made";
    }
}

void World::check_rows_followed() {
    std::map<std::string, std::vector<std::string>> versions_of;  // record name to version ids
    for (const auto& [id, version] : versions_)
        if (version.document.empty() && !version.name.empty()) versions_of[version.name].push_back(id);
    for (int side = 0; side < installations_; ++side) {
        SCOPED_TRACE("installation " + label(side));
        Core& core = *sides_[side];
        for (const auto& [name, ids] : versions_of) {
            const bool held = !stored_rows(core, "SELECT 1 FROM clients WHERE recordName = ?1 UNION ALL "
                                                 "SELECT 1 FROM items WHERE recordName = ?1", {name}).empty();
            std::vector<std::string> deletions;
            for (const std::string& id : ids)
                if (versions_.at(id).deletion) deletions.push_back(id);
            if (deletions.empty()) {
                EXPECT_TRUE(held) << "the row " << name << " was lost";
                continue;
            }
            const bool unseen_edit = std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
                return !versions_.at(id).deletion &&
                       std::all_of(deletions.begin(), deletions.end(), [&](const std::string& deletion) {
                           return !is_ancestor(id, versions_.at(deletion).parent);
                       });
            });
            EXPECT_TRUE(!held || unseen_edit || proof_lost(name)) << "the row " << name << ", deleted by "
                                                                  << deletions.front() << ", came back";
        }
    }
}

}  // namespace sync_property_test
