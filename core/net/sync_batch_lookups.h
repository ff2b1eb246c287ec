// What a batch of downloaded records looks up once before it is applied (sync_batch_lookups.cpp): the
// rows and tombstones under the names it brings, the deletions made here, the copies it brings and the
// deletion records among its records.
#pragma once

#include "core/Core.h"
#include "core/store/store_internal.h"
#include "core/store/store_read.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sync_apply {

// The table a record type's rows live in, empty for a type that is none of the account's tables.
std::string table_of(const std::string& type);

// What a batch looks up once for all its records: the rows and tombstones under the names its pages
// bring, one query a table. A name a record of the batch came under already is looked up again, and so
// is every name once a document moved aside (it took a free name, which a later record may bring).
class BatchLookups {
public:
    // Both read inside the write transaction that applies the records, which the caller has checked
    // active, and is kept for the reads of the records.
    // Nothing looked up ahead: every record asks the store (a record fetched on its own).
    explicit BatchLookups(const store::Transaction& inside) : inside_(&inside) {}
    BatchLookups(const store::Transaction& inside, const std::vector<json11::Json>& pages);

    const store::Transaction& inside() const { return *inside_; }

    // The row of `table` under the name, if any.
    std::optional<json11::Json::object> row(const std::string& table, const std::string& name) const;
    // The tombstone under the name, if there is one.
    std::optional<store::DeletedCopy> tombstone(Core& core, const std::string& name) const;

    // The deletion made here of the name that the cloud took, if one is remembered: looked up once for
    // every name the batch brings; or the store's refusal, which the caller takes for a failed apply.
    store::StoreRead<std::optional<store::DeletedCopy>> deleted_here(Core& core, const std::string& name);

    // Whether the batch brings the record of the deletion of `name` (a record fetched on its own
    // brings none).
    bool brings_deletion_record(const std::string& name) const;

    void wrote(const std::string& name) { written_.insert(name); }
    void names_moved() { ahead_ = false; }

    // Whether the batch brings a copy of `document` under another name than its own, not yet applied.
    bool brings_copy(const json11::Json::object& document) const;

private:
    bool known(const std::string& name) const { return ahead_ && !written_.count(name); }

    const store::Transaction* inside_;
    bool ahead_ = false;
    const std::vector<json11::Json>* pages_ = nullptr;
    std::map<std::string, std::map<std::string, json11::Json::object>> rows_;  // by table, then name
    std::map<std::string, store::DeletedCopy> tombstones_;
    std::vector<std::string> names_;  // every name the batch brings
    std::set<std::string> written_;
    std::optional<std::map<std::string, store::DeletedCopy>> deletions_made_here_;
};

}  // namespace sync_apply
