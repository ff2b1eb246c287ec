// The record dialogs' reads on opening, each telling why the store refused it.
#include "core/store/record_reads.h"

#include "core/Core.h"
#include "core/store/store_internal.h"

#include <chrono>
#include <thread>

using json11::Json;

namespace store {

namespace {

// Why the statement's last prepare or step failed, under the lock the statement still holds.
StoreFailure read_failure(Core& core, const Statement& statement) {
    const int result = statement.result();
    if (result == SQLITE_DONE || result == SQLITE_ROW) return StoreFailure::none;
    if (!core.db) return StoreFailure::other;
    const int last = sqlite3_extended_errcode(core.db);
    const int extended = (last & 0xff) == (result & 0xff) ? last : result;
    const StoreFailure failure = failure_of(extended, sqlite3_system_errno(core.db));
    return failure == StoreFailure::none ? StoreFailure::other : failure;
}

StoreFailure read_list(Core& core, const std::string& key, Json::array& list) {
    Json value;
    const StoreFailure failure = read_setting(core, key, value);
    list = value.array_items();
    return failure;
}

const std::vector<std::string>& list_keys(const std::string& table) {
    static const std::map<std::string, std::vector<std::string>> keys{
        {"clients", {"payments", "terms", "countries", "currencies"}},
        {"items", {"taxes", "units"}},
        {"lines", {"taxes", "units", "line_notes"}},
        {"filters", {"payments", "currencies"}}};
    static const std::vector<std::string> none;
    const auto found = keys.find(table);
    return found == keys.end() ? none : found->second;
}

// As long as the connection's busy timeout: held longer, the program's own work on the store may be
// waiting out a file another program holds.
constexpr std::chrono::milliseconds kStoreWait{5000};
// The program's own work is waited for this long at most; past it the store is taken for unusable.
constexpr std::chrono::milliseconds kOwnWorkWait{60000};

}  // namespace

std::string open_account_file(Core& core) { return core.data_folder + core.current_account.get() + ".tvr"; }

StoreHold hold_store(Core& core) {
    StoreHold hold{std::unique_lock<std::recursive_mutex>(core.store_mutex, std::try_to_lock), StoreFailure::none};
    const auto began = std::chrono::steady_clock::now();
    while (!hold.lock.owns_lock()) {
        const auto waited = std::chrono::steady_clock::now() - began;
        // The program's own work is waited out (off the window's thread); another program holding
        // the file is told as such, and so is own work that never lets go.
        if (waited >= kStoreWait && locked_by_another_process(open_account_file(core))) hold.failure = StoreFailure::locked;
        if (waited >= kOwnWorkWait) hold.failure = StoreFailure::other;
        if (hold.failure != StoreFailure::none) return hold;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        hold.lock.try_lock();
    }
    return hold;
}

ReadScope::ReadScope(Core& core) : core_(core), db_(core.db) {
    if (!db_) {
        failure_ = StoreFailure::other;
        return;
    }
    if (sqlite3_get_autocommit(db_) == 0) return;
    began_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!began_) {
        failure_ = StoreFailure::other;
        return;
    }
    failure_ = read_rows(core, "SELECT recordName FROM settings LIMIT 1").failure();
}

ReadScope::~ReadScope() {
    if (!began_ || core_.db != db_ || sqlite3_get_autocommit(db_) != 0) return;
    // A read left open would make every later write of the store a part of it, never committed.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

StoreFailure ReadScope::commit() {
    if (!began_ || core_.db != db_ || sqlite3_get_autocommit(db_) != 0) return failure_;
    began_ = false;
    const int result = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) return StoreFailure::none;
    // Told as the store's last failed write; a commit refused leaves the transaction open, and what it
    // held is let go rather than kept by a later statement.
    note_write_failure(core_, result);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    const StoreFailure failure = core_.last_write_failure();
    return failure == StoreFailure::none ? StoreFailure::other : failure;
}

StoreRead<std::vector<Json::object>> read_rows(Core& core, std::string_view sql, std::initializer_list<Json> values,
                                               bool wide_name) {
    Statement statement(core, sql);
    statement.bind_all(values);
    std::vector<Json::object> rows = statement.rows(wide_name);
    const StoreFailure failure = read_failure(core, statement);
    if (failure != StoreFailure::none) return StoreRead<std::vector<Json::object>>::refused(failure);
    return StoreRead<std::vector<Json::object>>::read(std::move(rows));
}

StoreFailure read_setting(Core& core, const std::string& key, Json& value) {
    // `accounts` is a member of the local row, not a row of its own.
    const bool accounts = key == "accounts";
    if (accounts) value = Json::array();
    const auto read = read_rows(core, "SELECT value FROM settings WHERE recordName = ?", {Json(accounts ? "local" : key)});
    const auto* rows = read.found();
    if (!rows) return read.failure();
    Json stored;
    if (!rows->empty()) stored = Json::parse(Json(rows->front())["value"].string_value());
    if (!accounts)
        value = stored;
    else if (stored["accounts"].is_array())
        value = stored["accounts"];
    return StoreFailure::none;
}

Json SettingValues::value(const std::string& key) const {
    const auto found = values.find(key);
    return found == values.end() ? Json() : found->second;
}

SettingValues read_settings(Core& core, const std::vector<std::string>& keys) {
    SettingValues settings;
    const StoreHold hold = hold_store(core);
    settings.failure = hold.failure;
    for (const std::string& key : keys) {
        if (settings.failure != StoreFailure::none) break;
        settings.failure = read_setting(core, key, settings.values[key]);
    }
    if (settings.failure != StoreFailure::none) settings.values.clear();
    return settings;
}

Json::array RecordChoices::list(const std::string& key) const {
    const auto found = lists.find(key);
    return found == lists.end() ? Json::array() : found->second;
}

RecordChoices read_record_choices(Core& core, const std::string& table, const std::string& record_name) {
    RecordChoices choices;
    const StoreHold hold = hold_store(core);
    if (hold.failure != StoreFailure::none) {
        choices.failure = hold.failure;
        return choices;
    }
    if (table == "clients" || table == "items") {
        const std::string sql = "SELECT * FROM " + quoted_identifier(table) + " WHERE recordName = ?";
        auto stored = read_rows(core, sql, {Json(record_name)});
        choices.failure = stored.failure();
        auto* rows = stored.found();
        if (!rows) return choices;
        if (rows->size() == 1) choices.record = std::move(rows->front());
    }
    for (const std::string& key : list_keys(table)) {
        choices.failure = read_list(core, key, choices.lists[key]);
        if (choices.failure != StoreFailure::none) return choices;
    }
    if (table == "items") {
        choices.quantity_header = core.stock_quantity_text(record_name);
        choices.purchase_price_header = core.last_purchase_price_text(record_name);
    }
    return choices;
}

StoreRead<FoundRecord> find_record(Core& core, const std::string& record_name) {
    const StoreHold hold = hold_store(core);
    if (hold.failure != StoreFailure::none) return StoreRead<FoundRecord>::refused(hold.failure);
    const std::pair<const char*, RecordKind> tables[] = {
        {"SELECT name FROM clients WHERE recordName = ?", RecordKind::client},
        {"SELECT name FROM items WHERE recordName = ?", RecordKind::item},
        {"SELECT type, number_formatted AS name FROM documents WHERE recordName = ?", RecordKind::document}};
    FoundRecord found;
    for (const auto& [sql, kind] : tables) {
        const auto read = read_rows(core, sql, {Json(record_name)});
        const auto* rows = read.found();
        if (!rows) return StoreRead<FoundRecord>::refused(read.failure());
        if (rows->empty()) continue;
        const Json row(rows->front());
        found.kind = kind;
        found.document_type = row["type"].string_value();
        found.name = row["name"].string_value();
        break;
    }
    return StoreRead<FoundRecord>::read(std::move(found));
}

}  // namespace store
