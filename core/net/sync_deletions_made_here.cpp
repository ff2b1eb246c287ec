// The deletions made here that the cloud took, remembered after their tombstones go: a cloud put back
// to a backup older than a deletion brings the deleted copy back to a listing, which knows it by them.
#include "core/net/sync_internal.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <algorithm>

using json11::Json;
using store::member;

namespace {

// As many as a put-back cloud is likely to bring back; the oldest go first.
constexpr std::size_t kRemembered = 2000;

bool same_name(const Json& entry, const std::string& name) { return entry["recordName"].string_value() == name; }

// The list as stored, or the store's refusal: an unread list is never written over as if empty.
store::StoreRead<Json::array> stored_list(Core& core) {
    Json remembered;
    const StoreFailure failure = store::read_setting(core, store::kDeletionsMadeHereRow, remembered);
    if (failure != StoreFailure::none) return store::StoreRead<Json::array>::refused(failure);
    return store::StoreRead<Json::array>::read(remembered.array_items());
}

}  // namespace

namespace deletions_made_here {

bool remember(Core& core, const std::string& name) {
    const auto tombstones_read =
        store::read_rows(core, "SELECT recordName, recordChangeTag, deletedCopy FROM deleted WHERE recordName = ?", {name});
    auto list = stored_list(core);
    // Unread, the deletion could go unremembered: the step fails and is made again.
    if (!tombstones_read.found() || !list.found()) return false;
    const std::vector<Json::object>& tombstones = *tombstones_read.found();
    if (tombstones.empty()) return true;
    Json::array& remembered = *list.found();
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

store::StoreRead<std::map<std::string, Deletion>> read(Core& core) {
    const auto list = stored_list(core);
    if (!list.found()) return store::StoreRead<std::map<std::string, Deletion>>::refused(list.failure());
    std::map<std::string, Deletion> found;
    for (const Json& entry : *list.found())
        found[entry["recordName"].string_value()] = {entry["recordChangeTag"].string_value(),
                                                     entry["deletedCopy"].string_value()};
    return store::StoreRead<std::map<std::string, Deletion>>::read(std::move(found));
}

bool forget(Core& core, const std::string& name) {
    auto list = stored_list(core);
    if (!list.found()) return false;
    Json::array& remembered = *list.found();
    const auto kept = std::remove_if(remembered.begin(), remembered.end(),
                                     [&name](const Json& entry) { return same_name(entry, name); });
    if (kept == remembered.end()) return true;
    remembered.erase(kept, remembered.end());
    return core.save_record({{"recordName", store::kDeletionsMadeHereRow}, {"value", Json(remembered).dump()},
                             {"synced", -1}},
                            "settings");
}

}  // namespace deletions_made_here
