// The account store: statements, transactions, queries, settings reads and record writes.
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"
#include "core/store/window_thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using json11::Json;

// ---------------------------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------------------------

namespace store {

// Decodes byte by byte. ASCII is copied as is. A lead byte sets the sequence length, the payload
// bits it holds and the smallest code point that length may carry. For example, C3 A9 gives length
// 2, cp 0x03, then (0x03 << 6) | 0x29 = 0xE9.
std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // 0xC0 and 0xC1 are left out because they could only start an overlong two-byte form.
        // Bytes from 0xF5 up are left out because they would exceed U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, cp = c & 0x07, min = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        int taken = 1;
        // Stops at the first byte that is not a continuation (10xxxxxx) or at the end of the text,
        // so `taken` counts the lead byte plus the continuations actually consumed.
        while (taken < length && i + taken < n && (p[i + taken] & 0xC0) == 0x80) {
            cp = (cp << 6) | (p[i + taken] & 0x3F);
            ++taken;
        }
        // Rejects a cut-short sequence, an overlong form (E0 80 80 gives 0 < 0x800), a value above
        // U+10FFFF, or a surrogate code point.
        if (taken < length || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // One replacement for the broken sequence; resume at the byte that broke it.
            out.push_back(0xFFFD);
            i += taken;
            continue;
        }
        // A supplementary code point becomes a surrogate pair. For example, U+1F600 - 0x10000 =
        // 0xF600 gives 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return out;
}

// Prefixes each wildcard and the escape character itself with a backslash. For example, 50%_off
// becomes 50\%\_off.
std::string like_escaped(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Doubles each embedded double quote, so a"b becomes "a""b", and wraps the result in quotes.
std::string quoted_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

namespace {

// Builds the rows of one statement. The members are inserted in key order, worked out once per
// statement, and a value equal to the one the same column gave in the row before shares that row's
// value instead of a new copy (lists repeat codes, empty texts and zeros in every row).
class RowBuilder {
public:
    // With wide_name, a column called `name` gets a second entry, `wname`, which reads the same
    // column in UTF-16.
    RowBuilder(sqlite3_stmt* stmt, bool wide_name) {
        const int count = sqlite3_column_count(stmt);
        for (int i = 0; i < count; ++i) {
            const char* column = sqlite3_column_name(stmt, i);
            std::string name = column ? column : "";
            if (wide_name && name == "name") plan_.push_back({"wname", i, true});
            plan_.push_back({std::move(name), i, false});
        }
        // Equal names keep column order, so that the later column wins.
        std::stable_sort(plan_.begin(), plan_.end(), [](const Entry& a, const Entry& b) {
            // Sorting by name lets next() insert every member at the end of the ordered object.
            return a.name != b.name ? a.name < b.name : a.column < b.column;
        });
        last_.resize(static_cast<std::size_t>(count));
        last_wide_.resize(static_cast<std::size_t>(count));
        fresh_.resize(static_cast<std::size_t>(count));
    }

    Json::object next(sqlite3_stmt* stmt) {
        // Every column is marked unread for the new row, so a column read by both its plain and
        // its wide entry is fetched once.
        for (std::size_t i = 0; i < fresh_.size(); ++i) fresh_[i] = kUnread;
        Json::object row;
        for (const Entry& entry : plan_) {
            const Json* value = entry.wide ? wide_value(stmt, entry.column) : plain_value(stmt, entry.column);
            if (!value) continue;  // BLOB, or `name` not a text: no member
            // A name equal to the previous member's is a later column of the same name, so it
            // overwrites that member.
            if (!row.empty() && std::prev(row.end())->first == entry.name)
                std::prev(row.end())->second = *value;
            else
                row.emplace_hint(row.end(), entry.name, *value);
        }
        return row;
    }

private:
    struct Entry {
        std::string name;
        int column;
        bool wide;
    };
    enum Read : unsigned char { kUnread, kAbsent, kPresent };

    // Gives null for a BLOB, which makes the caller leave the member out.
    const Json* plain_value(sqlite3_stmt* stmt, int column) {
        auto c = static_cast<std::size_t>(column);
        if (fresh_[c] == kUnread) read(stmt, column);
        return fresh_[c] == kPresent ? &last_[c] : nullptr;
    }

    const Json* wide_value(sqlite3_stmt* stmt, int column) {
        auto c = static_cast<std::size_t>(column);
        if (fresh_[c] == kUnread) read(stmt, column);
        // A non-text `name` value gets no `wname` member.
        if (fresh_[c] != kPresent || !last_[c].is_string()) return nullptr;
        // The UTF-16 form is built lazily and kept until the column's text changes; read() clears
        // it when it does.
        if (last_wide_[c].is_null()) last_wide_[c] = Json(utf16_from_utf8(last_[c].string_value()));
        return &last_wide_[c];
    }

    void read(sqlite3_stmt* stmt, int column) {
        auto c = static_cast<std::size_t>(column);
        fresh_[c] = kPresent;
        switch (sqlite3_column_type(stmt, column)) {
            case SQLITE_TEXT: {
                const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
                std::string_view text(bytes ? bytes : "", bytes ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)) : 0);
                // Text equal to the previous row's keeps the earlier Json value, which is how rows
                // come to share repeated values.
                if (last_[c].is_string() && last_[c].string_value() == text) return;
                last_[c] = Json(std::string(text));
                last_wide_[c] = Json();
                return;
            }
            case SQLITE_INTEGER:
            case SQLITE_FLOAT: {
                // INTEGER and FLOAT values both become doubles, matching Core::query's row shape.
                double number = sqlite3_column_double(stmt, column);
                if (last_[c].is_number()) {
                    double before = last_[c].number_value();
                    // Compares bit patterns, so 0.0 and -0.0 stay distinct and a NaN matches an
                    // earlier NaN, where == would do neither.
                    if (std::memcmp(&before, &number, sizeof number) == 0) return;
                }
                last_[c] = Json(number);
                return;
            }
            case SQLITE_NULL:
                last_[c] = Json();
                return;
            default:  // BLOB
                // last_ is left untouched, so a text or number that follows a BLOB is still
                // compared with the value before the BLOB.
                fresh_[c] = kAbsent;
                return;
        }
    }

    std::vector<Entry> plan_;
    std::vector<Json> last_;
    std::vector<Json> last_wide_;
    std::vector<Read> fresh_;
};

}  // namespace

// A one-off builder shares nothing between calls; rows() keeps one builder across all its rows
// instead.
Json::object row_of(sqlite3_stmt* stmt, bool wide_name) { return RowBuilder(stmt, wide_name).next(stmt); }

// ---------------------------------------------------------------------------------------------
// Statement and transaction
// ---------------------------------------------------------------------------------------------

namespace {

// Whether a statement may create, change or drop a table, so that cached column lists go stale.
bool may_change_tables(std::string_view sql) {
    // Errs towards yes: any text not starting with a listed keyword counts, including CREATE,
    // ALTER, DROP and text that opens with a comment. A wrong yes only costs re-reading column
    // lists.
    std::size_t i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n')) ++i;
    auto starts = [&](std::string_view word) {
        // Safe, because `i` never exceeds the text's size.
        if (sql.size() - i < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            char c = sql[i + k];
            // Folds the text to upper case so that keywords match in any case.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != word[k]) return false;
        }
        return true;
    };
    return !starts("SELECT") && !starts("INSERT") && !starts("UPDATE") && !starts("DELETE") && !starts("REPLACE") &&
           !starts("WITH") && !starts("PRAGMA") && !starts("BEGIN") && !starts("COMMIT") && !starts("END") &&
           !starts("SAVEPOINT") && !starts("RELEASE") && !starts("ROLLBACK");
}

// The store's mutex, once the taking is noted for the window thread's watch.
std::recursive_mutex& taken_store(Core& core, std::string_view sql) {
    // The taking is noted before the mutex is locked, since the caller's lock member is
    // initialised from this return value.
    note_store_taken(sql);
    return core.store_mutex;
}

}  // namespace

// The mutex is held for the statement's whole life, even when the store is closed.
Statement::Statement(Core& core, std::string_view sql) : core_(core), lock_(taken_store(core, sql)) {
    if (!core.db) {
        rc_ = SQLITE_MISUSE;
        return;
    }
    // The cached column lists are cleared before prepare, so they are gone whether or not the text
    // then prepares.
    if (may_change_tables(sql)) core.store_columns.clear();
    // The tail pointer is null, so only the first statement of the text is prepared.
    rc_ = sqlite3_prepare_v2(core.db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc_ != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        note_refusal(sql);
    }
}

Statement::~Statement() {
    // A read refusal that no caller checked through result() is reported when the statement ends.
    if (refusal_unasked_) note_refusal_unasked(refused_sql_);
    sqlite3_finalize(stmt_);
}

void Statement::note_refusal(std::string_view sql) {
    // Only another program's hold or the file itself refuses: a statement that does not prepare is
    // the program's own fault, and a write's refusal is kept as the store's last write failure.
    switch (rc_ & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
            // Only a text that failed to prepare, or a read-only statement, is flagged here; a
            // write's failure goes through note_write_failure in step().
            refusal_unasked_ = !stmt_ || sqlite3_stmt_readonly(stmt_);
            if (refusal_unasked_) refused_sql_.assign(sql.substr(0, 90));
            break;
        default:
            break;
    }
}

Statement& Statement::bind(int index, const Json& value) {
    if (!stmt_) return *this;
    switch (value.type()) {
        case Json::NUL:
            return bind(index, nullptr);
        case Json::NUMBER: {
            double d = value.number_value();
            // The range is [-2^63, 2^63) because 2^63 itself does not fit int64. For example, 3.0
            // binds as 3, while 2.5 and 1e19 bind as doubles.
            if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return bind(index, static_cast<std::int64_t>(d));
            return bind(index, d);
        }
        case Json::BOOL:
            return bind(index, value.bool_value());
        case Json::STRING:
            return bind(index, std::string_view(value.string_value()));
        case Json::WSTRING: {
            const std::u16string& text = value.wstring_value();
            // The length is in bytes, two per UTF-16 code unit. SQLITE_TRANSIENT makes SQLite copy
            // the text.
            sqlite3_bind_text16(stmt_, index, text.data(), static_cast<int>(text.size() * sizeof(char16_t)),
                                SQLITE_TRANSIENT);
            return *this;
        }
        default:
            // The dump is a temporary, which is acceptable because the text binding copies it.
            return bind(index, std::string_view(value.dump()));
    }
}

Statement& Statement::bind(int index, std::string_view text) {
    // The explicit length keeps a text with a NUL byte whole; an empty view still binds a text, not NULL.
    if (stmt_) sqlite3_bind_text(stmt_, index, text.data() ? text.data() : "", static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (stmt_) sqlite3_bind_double(stmt_, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    if (stmt_) sqlite3_bind_null(stmt_, index);
    return *this;
}

// Values bind to parameters in order. For example, {a, b} binds ?1 to a and ?2 to b.
Statement& Statement::bind_all(std::initializer_list<Json> values) {
    int index = 1;
    for (const Json& value : values) bind(index++, value);
    return *this;
}

int Statement::parameter_index(std::string_view name) const {
    if (!stmt_ || name.empty()) return 0;
    std::string full(name);
    // A bare name gets ":" added, so "id" becomes ":id". A returned 0 is an index SQLite refuses
    // to bind, so the value is dropped.
    if (full[0] != ':' && full[0] != '@' && full[0] != '$' && full[0] != '?') full.insert(0, 1, ':');
    return sqlite3_bind_parameter_index(stmt_, full.c_str());
}

bool Statement::step() {
    if (!stmt_) return false;
    // The code is kept in rc_, so result() and run() see the outcome of the last step.
    rc_ = sqlite3_step(stmt_);
    if (rc_ != SQLITE_ROW && rc_ != SQLITE_DONE) {
        // Only a statement that writes records a write failure.
        if (!sqlite3_stmt_readonly(stmt_)) note_write_failure(core_, rc_);
        note_refusal(sqlite3_sql(stmt_));
    }
    return rc_ == SQLITE_ROW;
}

Json::object Statement::row(bool wide_name) const { return stmt_ ? row_of(stmt_, wide_name) : Json::object(); }

std::vector<Json::object> Statement::rows(bool wide_name) {
    std::vector<Json::object> out;
    if (!stmt_) return out;
    // One builder for every row lets repeated values be shared across rows.
    RowBuilder builder(stmt_, wide_name);
    while (step()) out.push_back(builder.next(stmt_));
    return out;
}

bool Statement::run() {
    if (!stmt_) return false;
    // Steps past all rows, discarding them, until DONE or an error.
    while (step()) {
    }
    return rc_ == SQLITE_DONE;
}

void Statement::reset() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    // Clears an earlier error so that result() does not report it after the reset.
    rc_ = SQLITE_OK;
}

int Statement::column_count() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

bool Statement::column_is_null(int column) const {
    // A statement that did not prepare reads every column as NULL.
    return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::column_int64(int column) const { return stmt_ ? sqlite3_column_int64(stmt_, column) : 0; }

double Statement::column_double(int column) const { return stmt_ ? sqlite3_column_double(stmt_, column) : 0.0; }

std::string Statement::column_text(int column) const {
    if (!stmt_) return {};
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!bytes) return {};
    // The explicit byte length keeps embedded NUL bytes; an SQL NULL reads as an empty string.
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::vector<Json::object> rows(const Transaction& inside, std::string_view sql, std::initializer_list<Json> values) {
    if (!inside.active()) return {};
    // The store mutex is recursive, so the statement can take it again on the thread that holds it
    // through the transaction.
    Statement statement(inside.core(), sql);
    statement.bind_all(values);
    return statement.rows();
}

Json setting(const Transaction& inside, const std::string& key) {
    Json value;
    if (inside.active()) read_setting(inside.core(), key, value);
    return value;
}

bool run(Core& core, std::string_view sql, std::initializer_list<Json> values) {
    Statement statement(core, sql);
    statement.bind_all(values);
    return statement.run();
}

bool is_local_setting(std::string_view name) {
    // Does a linear search of the nine local setting names.
    return std::find(kLocalSettings.begin(), kLocalSettings.end(), name) != kLocalSettings.end();
}

namespace {

// Runs with no callback and discards the error message.
int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

}  // namespace

Transaction::Transaction(Core& core) : core_(core), lock_(taken_store(core, "BEGIN IMMEDIATE")), db_(core.db) {
    if (!db_) {
        // The failure is set directly, because there is no connection to take a code from.
        core.write_failure = StoreFailure::other;  // a closed store writes nothing
        return;
    }
    // A transaction belongs to the connection, not the thread; the mutex keeps other threads out of it.
    nested_ = sqlite3_get_autocommit(db_) == 0;
    const int result = exec(db_, nested_ ? "SAVEPOINT tavrin_store" : "BEGIN IMMEDIATE");
    open_ = result == SQLITE_OK;
    // Another program holding the file refuses the transaction here, before any of its writes.
    if (!open_) note_write_failure(core_, result);
}

Transaction::~Transaction() { rollback(); }

bool Transaction::commit() {
    bool kept = false;
    // Runs nothing when the store's connection is no longer the one the transaction began on.
    if (open_ && core_.db == db_) {
        const int result = exec(db_, nested_ ? "RELEASE tavrin_store" : "COMMIT");
        kept = result == SQLITE_OK;
        if (!kept) note_write_failure(core_, result);
        // A failed COMMIT can leave the outer transaction open, so it is rolled back rather than
        // left holding the file.
        if (!kept && !nested_ && !sqlite3_get_autocommit(db_)) exec(db_, "ROLLBACK");
    }
    // Clearing open_ makes the destructor's rollback do nothing after a commit.
    open_ = false;
    if (lock_.owns_lock()) lock_.unlock();
    return kept;
}

void Transaction::rollback() {
    if (open_ && core_.db == db_) {
        if (nested_) {
            // ROLLBACK TO undoes the work but leaves the savepoint on the stack, so RELEASE
            // removes it.
            exec(db_, "ROLLBACK TO tavrin_store");
            exec(db_, "RELEASE tavrin_store");
        } else if (!sqlite3_get_autocommit(db_)) {
            exec(db_, "ROLLBACK");
        }
    }
    open_ = false;
    if (lock_.owns_lock()) lock_.unlock();
}

}  // namespace store

store::StoreRead<std::vector<Json::object>> Core::query(std::string sql) {
    using Rows = std::vector<Json::object>;
    // "COLLATE NOCASE" anywhere in the text asks for `wname` members and a re-sort by them.
    const bool name_order = sql.find("COLLATE NOCASE") != std::string::npos;
    if (sql.starts_with("SELECT ") || sql.starts_with("PRAGMA ")) {
        // Only the first statement of the text runs; its statement notes its own taking of the store.
        store::StoreRead<Rows> read = store::read_rows(*this, sql, {}, name_order);
        if (Rows* rows = read.found(); rows && name_order) store::sort_by_wide_name(*rows);
        return read;
    }
    store::note_store_taken(sql);
    std::lock_guard<std::recursive_mutex> lock(store_mutex);
    if (!db) return store::StoreRead<Rows>::refused(StoreFailure::other);
    store_columns.clear();  // the text may create, change or drop tables
    char* error = nullptr;
    // Unlike a Statement, sqlite3_exec runs every statement in the text.
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    sqlite3_free(error);
    // A text that ran without error gives an empty list of rows.
    if (rc == SQLITE_OK) return store::StoreRead<Rows>::read({});
    store::note_write_failure(*this, rc);
    return store::StoreRead<Rows>::refused(last_write_failure());
}

store::StoreRead<Json> Core::setting(std::string key) {
    Json value;
    const StoreFailure failure = store::read_setting(*this, key, value);
    if (failure != StoreFailure::none) return store::StoreRead<Json>::refused(failure);
    return store::StoreRead<Json>::read(std::move(value));
}

// The reference stays valid until the entry is erased or store_columns is cleared, which any
// Statement of a table-changing text does.
const std::vector<std::pair<std::string, std::string>>& Core::table_columns(const std::string& table) {
    // The static empty list gives a lasting reference when the table is unknown or the read was
    // refused.
    static const std::vector<std::pair<std::string, std::string>> none;
    auto found = store_columns.find(table);
    if (found != store_columns.end()) return found->second;
    std::vector<std::pair<std::string, std::string>> columns;
    store::Statement statement(*this, "SELECT name, type FROM pragma_table_info(?)");
    statement.bind(1, table);
    while (statement.step()) columns.emplace_back(statement.column_text(0), statement.column_text(1));
    // A refused read caches nothing: the caller takes the refusal's cause from the store's last error.
    if (statement.result() != SQLITE_DONE || columns.empty()) return none;
    return store_columns.emplace(table, std::move(columns)).first->second;
}

bool Core::save_record(Json::object record, std::string table) {
    // The record is given its search text and change stamp before the mutex is taken.
    store::add_search_text(table, record);
    store::stamp_change(table, record);

    std::lock_guard<std::recursive_mutex> lock(store_mutex);
    // Two tries: a column list cached before the table changed gives a statement that does not prepare.
    for (int attempt = 0; attempt < 2 && db; ++attempt) {
        // table_columns gives an empty list when there is no such table, and also when its read
        // was refused.
        if (table_columns(table).empty()) break;  // no such table: nothing is written
        store::RowWriter writer(*this, table);
        if (writer.ok()) return writer.write(record);  // a failed step keeps its own reason
        // The stale cached list is dropped, so the second attempt reads the columns afresh.
        store_columns.erase(table);
    }
    // The columns could not be read (another program holding the file, say) or there is no such table.
    store::note_write_failure(*this, db ? sqlite3_errcode(db) : SQLITE_MISUSE);
    return false;
}
