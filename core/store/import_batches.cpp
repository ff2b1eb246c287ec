// How the imports write: rows committed in batches, each tested against the clients and items stored
// already.
//
// Rows are written in transactions of 100 records: a thousand single-row commits would each wait for
// the disk, and an interrupted import still keeps every batch committed before it.
#include "core/store/import_internal.h"

using json11::Json;

namespace {

constexpr int kBatchSize = 100;

}  // namespace

namespace importing {

// Returns a reference into `record`, or to a static empty text when the member is missing, so the
// result must not outlive `record`.
const std::string& text_member(const Json::object& record, const std::string& name) {
    static const std::string empty;
    auto found = record.find(name);
    return found == record.end() ? empty : found->second.string_value();
}

const std::string& first_text(const Json& list, const char* member) { return list[0][member].string_value(); }

std::string stored_item(const store::Transaction& inside, const std::string& name) {
    auto rows = store::rows(inside, "SELECT recordName FROM items WHERE name = ?", {name});
    if (rows.empty()) return "";
    return text_member(rows.front(), "recordName");
}

// The statement is prepared on the first call of a batch and kept until batch_ends(). reset()
// clears the last step before new values are bound.
std::string ClientFinder::find(const std::string& name, const std::string& postcode, const std::string& identifier) {
    if (!by_name_) by_name_.emplace(core_, "SELECT recordName FROM clients WHERE name = ? AND postcode = ?");
    by_name_->reset();
    by_name_->bind(1, name).bind(2, postcode);
    if (by_name_->step()) return by_name_->column_text(0);
    if (identifier.empty()) return "";
    auto found = identifiers_.find(identifier);
    return found == identifiers_.end() ? std::string() : found->second;
}

// emplace keeps the first record written for an identifier; a later client with the same number
// does not replace it.
void ClientFinder::added(const std::string& identifier, const std::string& record_name) {
    if (!identifier.empty()) identifiers_.emplace(identifier, record_name);
}

// The map is kept only when nothing has changed since the last batch_ends(): the same connection,
// the same total changes and the same data_version. Otherwise it is read again from the table.
void ClientFinder::batch_begins() {
    const State now = state();
    if (loaded_ && now == seen_) return;
    identifiers_.clear();
    store::Statement statement(
        core_, "SELECT identifier_number, recordName FROM clients WHERE LENGTH(identifier_number) > 0 ORDER BY rowid");
    while (statement.step()) identifiers_.emplace(statement.column_text(0), statement.column_text(1));
    loaded_ = true;
}

// The state is taken before the commit, so the import's own rows count as already seen.
void ClientFinder::batch_ends() {
    by_name_.reset();
    seen_ = state();
}

ClientFinder::State ClientFinder::state() {
    State now;
    now.db = core_.db;
    if (!now.db) return now;
    now.changes = sqlite3_total_changes64(now.db);
    store::Statement statement(core_, "PRAGMA data_version");
    if (statement.step()) now.version = statement.column_int64(0);
    return now;
}

// Only the first refusal is kept. A failure reported as none becomes other, so refused() still
// turns true.
void Batches::refuse() {
    if (refused()) return;
    const StoreFailure failure = core_.last_write_failure();
    refusal_ = failure == StoreFailure::none ? StoreFailure::other : failure;
}

bool Batches::begin() {
    if (refused()) return false;
    if (transaction_) return true;
    transaction_.emplace(core_);
    if (!transaction_->active()) {
        transaction_.reset();
        refuse();
        return false;
    }
    if (clients_) clients_->batch_begins();
    return true;
}

// A full batch commits at once: after 100 writes, or after 100 records looked at even when none
// was written (a file of 100 duplicates commits with pending_ 0). The count is not raised when
// pending_ is already full, which is harmless because commit() resets both counters.
void Batches::end_of_record() {
    if (pending_ >= kBatchSize || ++examined_ >= kBatchSize) commit();
}

// On a failed commit the pending rows are not added to committed_, and the finder must read its
// map again.
void Batches::commit() {
    if (transaction_) {
        if (clients_) clients_->batch_ends();
        const bool kept = transaction_->commit();
        if (kept)
            committed_ += pending_;
        else {
            refuse();
            if (clients_) clients_->batch_lost();
        }
        transaction_.reset();
    }
    pending_ = 0;
    examined_ = 0;
}

}  // namespace importing
