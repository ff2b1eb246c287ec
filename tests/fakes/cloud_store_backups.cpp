// The cloud fake's zone made anew and put back: a zone deleted and made again empty, and a zone's
// records kept as a backup and put back later, with or without the change tokens given out since.
#include "tests/fakes/cloud_store.h"

#include <algorithm>

struct CloudStore::ZoneBackup {
    Zone zone;
    std::uint64_t tags = 0;  // change tags given out when it was made
};

void CloudStore::remake_zone(const std::string& zone) {
    std::lock_guard<std::mutex> lock(store_mutex_);
    zones_.erase(zone);
    zone_locked(zone);
}

std::shared_ptr<const CloudStore::ZoneBackup> CloudStore::back_up(const std::string& zone) const {
    std::lock_guard<std::mutex> lock(store_mutex_);
    auto backup = std::make_shared<ZoneBackup>();
    auto found = zones_.find(zone);
    if (found != zones_.end()) backup->zone = found->second;
    backup->tags = tags_;
    return backup;
}

void CloudStore::restore(const std::string& zone, const ZoneBackup& backup, bool keep_tokens, bool tags_again) {
    std::lock_guard<std::mutex> lock(store_mutex_);
    if (tags_again) tags_ = backup.tags;
    Zone& restored = zone_locked(zone);
    const std::uint64_t change = restored.change;
    const std::uint64_t generation = restored.generation;
    restored = backup.zone;
    if (keep_tokens) {
        // The tokens given out since name changes the zone still counts: they find nothing after them.
        restored.change = std::max(change, restored.change);
        restored.generation = generation;
    } else {
        restored.generation = generations_[zone]++;
    }
}
