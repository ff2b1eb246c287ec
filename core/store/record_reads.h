// What the record dialogs read from the store when they open, with how the store answered: read off
// the window's thread, and a refusal told as such rather than shown as empty choices.
#pragma once

#include "core/store/store_failure.h"
#include "core/store/store_read.h"
#include "json11/json11.hpp"

#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class Core;
struct sqlite3;

namespace store {

// The store for the reads or the write of one dialog or page, taken off the window's thread. The
// program's own work on it is waited out; once it has lasted as long as the store waits for its file,
// another program holding the file ends the wait (`locked`), and so does own work that never lets go
// (`other`). Owns no lock when `failure` is set.
struct StoreHold {
    std::unique_lock<std::recursive_mutex> lock;
    StoreFailure failure = StoreFailure::none;
};
StoreHold hold_store(Core& core);

// The open account's file, named without asking the connection (which only its holder may use).
std::string open_account_file(Core& core);

// Whether a process other than this one holds a lock on the file at `path`: asked of the file's own
// locks (store_failure.cpp), so that it is seen from inside a sandbox too, whose list of processes
// and their locks leaves the others out.
bool locked_by_another_process(const std::string& path);

// A read of several statements that sees one state of the file, under a StoreHold: it begins by taking
// the file's shared lock, so that none of its statements waits for another program, and ends (keeping
// whatever the statements wrote to temporary tables) when destroyed. Inside a transaction already
// open it adds nothing.
class ReadScope {
public:
    explicit ReadScope(Core& core);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
    // Why the read could not begin; none when it did.
    StoreFailure failure() const { return failure_; }
    // Ends the read it began now, keeping what was written under it: none when that is committed (or
    // it began nothing); otherwise why, and nothing written under it is kept.
    StoreFailure commit();

private:
    Core& core_;
    sqlite3* db_ = nullptr;  // the connection the read began on
    bool began_ = false;
    StoreFailure failure_ = StoreFailure::none;
};

// The rows of one statement, every one of them, or the store's refusal.
// With `wide_name`, a `name` column also gives `wname` (Statement::rows).
StoreRead<std::vector<json11::Json::object>> read_rows(Core& core, std::string_view sql, std::initializer_list<json11::Json> values = {},
                   bool wide_name = false);
// A setting's stored value, as Core::setting gives it (null when none is stored), with the read's failure.
StoreFailure read_setting(Core& core, const std::string& key, json11::Json& value);

// Settings by key, all read under one holding of the store (off the window's thread); `failure` says
// why they could not be, and then none is given.
struct SettingValues {
    StoreFailure failure = StoreFailure::none;
    std::map<std::string, json11::Json> values;

    json11::Json value(const std::string& key) const;
};
SettingValues read_settings(Core& core, const std::vector<std::string>& keys);

// A client's or an item's stored record (empty for a new one) and the setting lists its choices come
// from, or the lists alone for a document line or a list's filter: all of it read, or `failure` says
// why not and nothing else is to be used.
struct RecordChoices {
    StoreFailure failure = StoreFailure::none;
    json11::Json::object record;
    // By setting key: payments, terms, countries, currencies for a client; taxes, units for an item;
    // taxes, units, line_notes for a line; payments, currencies for a list's filter.
    std::map<std::string, json11::Json::array> lists;
    // An item's stock and last purchase price, as its dialog captions them.
    std::string quantity_header;
    std::string purchase_price_header;

    json11::Json::array list(const std::string& key) const;
};
// `table` is "clients", "items", "lines" or "filters". Each read waits the store's busy time: the first refusal ends them.
RecordChoices read_record_choices(Core& core, const std::string& table, const std::string& record_name);

// What a selected record is, for its commands: its kind (none when nothing is stored under the
// name), a document's type, and the name it is shown by (a document's number).
enum class RecordKind { none, client, item, document };
struct FoundRecord {
    RecordKind kind = RecordKind::none;
    std::string document_type;
    std::string name;
};
StoreRead<FoundRecord> find_record(Core& core, const std::string& record_name);

}  // namespace store
