// The deletions made here that the cloud took, remembered after their tombstones go: a cloud put back
// to a backup older than a deletion brings the deleted copy back to a listing, which knows it by them.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <algorithm>

using json11::Json;
using store::member;

namespace {

// As many as a put-back cloud is likely to bring back; the oldest go first.
constexpr std::size_t kRemembered = 2000;

bool same_name(const Json& entry, const std::string& name) { return entry["recordName"].string_value() == name; }

}  // namespace

namespace deletions_made_here {

bool remember(Core& core, const std::string& name) {
    const auto tombstones = store::rows(
        core, "SELECT recordName, recordChangeTag, deletedCopy, deletedAt FROM deleted WHERE recordName = ?", {name});
    if (tombstones.empty()) return true;
    Json::array remembered = core.setting(store::kDeletionsMadeHereRow).array_items();
    remembered.erase(std::remove_if(remembered.begin(), remembered.end(),
                                    [&name](const Json& entry) { return same_name(entry, name); }),
                     remembered.end());
    remembered.emplace_back(tombstones.front());
    if (remembered.size() > kRemembered)
        remembered.erase(remembered.begin(), remembered.begin() + static_cast<long>(remembered.size() - kRemembered));
    return core.save_record({{"recordName", store::kDeletionsMadeHereRow}, {"value", Json(remembered).dump()},
                             {"synced", -1}},
                            "settings");
}

std::map<std::string, Deletion> read(Core& core) {
    std::map<std::string, Deletion> found;
    const Json remembered = core.setting(store::kDeletionsMadeHereRow);
    for (const Json& entry : remembered.array_items())
        found[entry["recordName"].string_value()] = {entry["recordChangeTag"].string_value(),
                                                     entry["deletedCopy"].string_value(),
                                                     entry["deletedAt"].number_value()};
    return found;
}

bool forget(Core& core, const std::string& name) {
    Json::array remembered = core.setting(store::kDeletionsMadeHereRow).array_items();
    const auto kept = std::remove_if(remembered.begin(), remembered.end(),
                                     [&name](const Json& entry) { return same_name(entry, name); });
    if (kept == remembered.end()) return true;
    remembered.erase(kept, remembered.end());
    return core.save_record({{"recordName", store::kDeletionsMadeHereRow}, {"value", Json(remembered).dump()},
                             {"synced", -1}},
                            "settings");
}

}  // namespace deletions_made_here
