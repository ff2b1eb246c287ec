// Document saves and stock postings.
//
// 1. Saving a new invoice of 10, 100 and 1,000 lines, against the raw SQLite floor measured in the
//    same run: the very rows that the save wrote (lines and document), inserted again under new keys
//    with one prepared statement per table in one transaction.
// 2. Posting a one-line sale (and the cancellation of one) for an item with 1,000, 10,000 and
//    100,000 earlier movements: receipts and sales alternating, every earlier layer used up, the
//    stock in one late receipt. The first posting after opening the account is shown apart: it
//    summarises the item's history once per connection.
//
// Times are medians over repeated runs; each save and posting is its own committed transaction.
//
//   bench_documents [--short]   (--short, as every bench takes it: small sizes, one round)
#include "bench/bench_common.h"
#include "bench/short_run.h"
#include "core/Core.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using json11::Json;

namespace {

using bench::Clock;
using bench::ms_since;

// For an even count this is the upper of the two middle values: {1, 2, 3, 4} gives 3. An empty
// list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A scratch folder that lives as long as the object. mkdtemp creates it, and the program aborts if
// that fails. The path ends in '/' because the Core appends names to it. The destructor removes
// the whole tree and ignores any error.
class Folder {
public:
    Folder() {
        std::string pattern = (base() / "tavrin-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern + "/";
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;

    // A memory file system when there is one, so that the figures show the work of the store rather
    // than the disk's sync latency (the same for the save and its floor); TAVRIN_BENCH_DIR overrides.
    static std::filesystem::path base() {
        // A non-empty TAVRIN_BENCH_DIR wins over /dev/shm and the system's temporary folder.
        if (const char* dir = std::getenv("TAVRIN_BENCH_DIR"); dir && *dir) return dir;
        std::error_code ec;
        if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
        return std::filesystem::temp_directory_path();
    }
};

// The folder serves as both the data folder and the application folder. The info holds only the
// country code, and the month names are twelve placeholders. A store that does not open aborts, so
// nothing is timed against a missing database.
std::unique_ptr<Core> open_core(const std::string& folder) {
    std::vector<std::map<int, std::string>> weekdays = {{{1, "H"}}, {{2, "K"}}, {{3, "Sze"}}, {{4, "Cs"}},
                                                        {{5, "P"}}, {{6, "Szo"}}, {{0, "V"}}};
    auto core = std::make_unique<Core>(folder, folder, std::map<std::string, std::string>{{"country_code", "HU"}},
                                       std::vector<std::string>(12, "x"), weekdays, "hu", "0,120,215");
    core->open_database();
    if (!core->db) std::abort();
    return core;
}

// Any failure prints the SQL and SQLite's message and aborts, so no figure ever comes from a
// failed transaction.
void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::abort();
    }
}

// Binds a value read back from the store (texts, numbers, nulls) as it is.
void bind_value(sqlite3_stmt* statement, int index, const Json& value) {
    // SQLITE_STATIC keeps a pointer into the Json's string, so the value must outlive the step.
    // Numbers, whole ones included, are bound as doubles.
    if (value.is_string())
        sqlite3_bind_text(statement, index, value.string_value().c_str(), -1, SQLITE_STATIC);
    else if (value.is_number())
        sqlite3_bind_double(statement, index, value.number_value());
    else
        sqlite3_bind_null(statement, index);
}

// Column names come in declared order, so the positional placeholders line up with the table's
// VALUES order.
std::vector<std::string> columns(Core& core, const std::string& table) {
    std::vector<std::string> out;
    for (auto& row : bench::stored_query(core, "PRAGMA table_info('" + table + "')")) out.push_back(row["name"].string_value());
    return out;
}

// The floor: the same rows written with one prepared statement per table in one transaction.
double raw_insert(Core& core, const Json::object& document, const std::vector<Json::object>& lines, int round) {
    const auto document_columns = columns(core, "documents");
    const auto line_columns = columns(core, "document_lines");
    auto placeholders = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += i ? ", ?" : "?";
        return text;
    };
    // Each round gets its own keys (RAW-0 with lines RAW-0-1, RAW-0-2, …; RAW-1 …). The rows of
    // different rounds, and the saved document, therefore never share a key.
    const std::string name = "RAW-" + std::to_string(round);
    // Timing starts after the column lookup. Preparing, binding, stepping and the commit are all
    // counted.
    const auto start = Clock::now();
    exec(core.db, "BEGIN IMMEDIATE");
    sqlite3_stmt* statement = nullptr;
    std::string sql = "INSERT INTO document_lines VALUES (" + placeholders(line_columns.size()) + ")";
    sqlite3_prepare_v2(core.db, sql.c_str(), -1, &statement, nullptr);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::string id = name + "-" + std::to_string(l + 1);
        for (std::size_t c = 0; c < line_columns.size(); ++c) {
            const std::string& column = line_columns[c];
            auto found = lines[l].find(column);
            // The id and the document link are replaced, so the copied lines point at the new
            // document. Every other column is copied as read, and a missing one is bound as null.
            if (column == "id")
                sqlite3_bind_text(statement, static_cast<int>(c + 1), id.c_str(), -1, SQLITE_STATIC);
            else if (column == "documentRecordName")
                sqlite3_bind_text(statement, static_cast<int>(c + 1), name.c_str(), -1, SQLITE_STATIC);
            else
                bind_value(statement, static_cast<int>(c + 1), found == lines[l].end() ? Json() : found->second);
        }
        // A step that does not finish aborts, so the floor never counts a failed insert.
        if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sql = "INSERT INTO documents VALUES (" + placeholders(document_columns.size()) + ")";
    sqlite3_prepare_v2(core.db, sql.c_str(), -1, &statement, nullptr);
    for (std::size_t c = 0; c < document_columns.size(); ++c) {
        auto found = document.find(document_columns[c]);
        // Only the key of the document changes. The other columns are the saved document's own
        // values.
        if (document_columns[c] == "recordName")
            sqlite3_bind_text(statement, static_cast<int>(c + 1), name.c_str(), -1, SQLITE_STATIC);
        else
            bind_value(statement, static_cast<int>(c + 1), found == document.end() ? Json() : found->second);
    }
    if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
    sqlite3_finalize(statement);
    exec(core.db, "COMMIT");
    return ms_since(start);
}

// For each size the benchmark uses a fresh folder and Core and builds n lines. It saves once to
// read back the stored rows for the floor, then alternates timed saves with floor inserts.
void bench_saves() {
    std::printf("Document save (new invoice, lines of service items, 27%%/18%%/5%% taxes)\n");
    std::printf("%8s %12s %12s %8s %14s\n", "lines", "save ms", "floor ms", "ratio", "save us/line");
    double previous = 0;
    for (int n : bench::sizes({10, 100, 1000}, {10})) {
        Folder folder;
        auto core = open_core(folder.path);
        // The lines take taxes[i % 3] and units[i % 4], so they use the first three taxes and the
        // first four units. json11 gives a null for an index past the end of the array.
        const Json::array taxes = bench::stored_setting(*core, "taxes").array_items();
        const Json::array units = bench::stored_setting(*core, "units").array_items();
        std::vector<Json> lines;
        for (int i = 0; i < n; ++i) {
            // Example, i = 3: item ITEM-3, taxes[0], units[3], price type NET (3 % 2 is 1), price
            // 1003, quantity 4, discount 10 (3 % 3 is 0). Items repeat every 50 lines.
            lines.push_back(Json::object{{"name", "Tétel " + std::to_string(i) + " szerelési munkadíj"},
                                         {"description", "Karbantartás, havi díj; " + std::to_string(i)},
                                         {"sku", "SKU-" + std::to_string(i)},
                                         {"itemRecordName", "ITEM-" + std::to_string(i % 50)},
                                         {"item_type", "SERVICE"},
                                         {"tax_id", taxes[i % 3]["id"]},
                                         {"unit_id", units[i % 4]["id"]},
                                         {"price_type", i % 2 ? "NET" : "GROSS"},
                                         {"price", 1000.0 + i},
                                         {"quantity", 1 + i % 5},
                                         {"discount_type", "RATE"},
                                         {"discount", i % 3 ? 0 : 10}});
        }
        const Json::object document{{"type", "INVOICE"},
                                    {"number_formatted", "SZLA/2026-0001"},
                                    {"issue_date", "2026-03-01"},
                                    {"client_name", "Kovács és Társa Kft."},
                                    {"client_city", "Budapest"},
                                    {"client_street", "Fő utca 1."},
                                    {"supplier_name", "Tavrin Bt."},
                                    {"header_note", "Köszönjük a megrendelést."}};
        // n = 10 gives 300 rounds, n = 100 gives 30, and n = 1000 gives max(15, 3) = 15. The
        // second argument is the count for a --short run, the one round of the usage line.
        const int rounds = bench::sized(std::max(15, 3000 / n), 1);
        std::vector<double> saves, floors;
        // As the editor does: the next number, then the save.
        auto save_one = [&] {
            Json::object numbered = document;
            // Reading the next number is done before the timer starts. Only save_document is
            // timed.
            numbered["number"] = bench::stored_value(core->read_next_number("INVOICE"), "number");
            const auto start = Clock::now();
            const std::string name = core->save_document(lines, false, numbered);
            saves.push_back(ms_since(start));
            // An empty record name means the save failed. The time is already pushed, but the
            // abort ends the run.
            if (name.empty()) std::abort();
            return name;
        };
        const std::string name = save_one();
        // SELECT * brings every column, so raw_insert can copy the rows exactly as the save wrote
        // them.
        const Json::object saved = bench::stored_query(*core, "SELECT * FROM documents WHERE recordName = '" + name + "'").front();
        const auto saved_lines = bench::stored_query(*core, "SELECT * FROM document_lines WHERE documentRecordName = '" + name + "'");
        // Saves and floor runs take turns, so that both see the same machine.
        saves.clear();
        for (int r = 0; r < rounds; ++r) {
            save_one();
            floors.push_back(raw_insert(*core, saved, saved_lines, r));
        }
        const double save = median(saves), floor = median(floors);
        // The ratio is save over floor, and the last column is microseconds per line: 2.5 ms for
        // 100 lines gives 25.
        std::printf("%8d %12.3f %12.3f %8.2f %14.2f", n, save, floor, save / floor, 1000 * save / n);
        // The sizes are ten times apart, so a factor near x10 means the save time grows in line
        // with the line count.
        if (previous > 0) std::printf("   x%.1f over the previous size", save / previous);
        std::printf("\n");
        previous = save;
    }
}

// Earlier movements of item A: receipts of 10 and sales of 10 alternating, each receipt used up by the
// sale after it, with a movement of another item after every tenth; then one receipt that holds the
// stock the benchmark sells from.
void fill_history(Core& core, int movements, std::int64_t start_ms) {
    // The history is written in one transaction through one prepared statement, and it is not
    // timed.
    exec(core.db, "BEGIN IMMEDIATE");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(core.db,
                       "INSERT INTO inventory (recordName, documentRecordName, clientRecordName, itemRecordName, "
                       "created, number_formatted, client_name, item_name, reason, issue_date, quantity, "
                       "remaining_fifo, remaining_lifo, remaining_history_fifo, remaining_history_lifo, price, "
                       "last_avg_purchase_price, profit_fifo, profit_lifo, profit_avg, profit_clearing, stock, note, "
                       "search, synced) VALUES (?, ?, '', ?, ?, ?, 'Vevő', 'Alma', ?, '2026-01-01', ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, '', 'alma vevo', 1)",
                       -1, &statement, nullptr);
    // Parameter 5 (number_formatted) repeats the document name. FIFO and LIFO get the same
    // remaining quantity and history. Sales get 10 as the last average purchase price and 100 in
    // each of the four profit columns. Receipts get 0 in those columns.
    auto row = [&](const std::string& record, const std::string& document, const std::string& item,
                   std::int64_t created, const char* reason, int quantity, int remaining, const std::string& history,
                   double price, int stock) {
        sqlite3_bind_text(statement, 1, record.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, document.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 3, item.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 4, created);
        sqlite3_bind_text(statement, 5, document.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 6, reason, -1, SQLITE_STATIC);
        sqlite3_bind_int(statement, 7, quantity);
        sqlite3_bind_int(statement, 8, remaining);
        sqlite3_bind_int(statement, 9, remaining);
        sqlite3_bind_text(statement, 10, history.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 11, history.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(statement, 12, price);
        sqlite3_bind_double(statement, 13, quantity < 0 ? 10.0 : 0.0);
        for (int c = 14; c <= 17; ++c) sqlite3_bind_double(statement, c, quantity < 0 ? 100.0 : 0.0);
        sqlite3_bind_int(statement, 18, stock);
        if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
        sqlite3_reset(statement);
    };
    for (int i = 0; i < movements; ++i) {
        const std::int64_t created = start_ms + static_cast<std::int64_t>(i) * 1000;
        // i | 1 makes a receipt and the sale after it share a name: i = 4 and i = 5 both give
        // HIST-S-5. The receipt's history therefore records the 10 units taken by that sale.
        const std::string sale = "HIST-S-" + std::to_string(i | 1);
        // Receipts have 10 in and 0 remaining, since they are used up; sales take 10 out and leave
        // stock 0.
        if (i % 2 == 0)
            row(new_record_name(), "HIST-R-" + std::to_string(i), "A", created, "RECEIVE", 10, 0,
                "{\"" + sale + "\": 10}", 10.0, 10);
        else
            row(new_record_name(), sale, "A", created, "INVOICE", -10, 0, "", 20.0, 0);
        // At i = 0, 10, 20, … a receipt of another item (OTHER-0 to OTHER-6) is added, with 5
        // remaining. Rows of other items are thus mixed into item A's history.
        if (i % 10 == 0)
            row(new_record_name(), "HIST-O-" + std::to_string(i), "OTHER-" + std::to_string(i % 7), created, "RECEIVE",
                5, 5, "", 3.0, 5);
    }
    // The last receipt is created one second after the last movement, with 1,000,000 remaining. It
    // is the only layer of A with stock.
    row(new_record_name(), "HIST-R-LAST", "A", start_ms + static_cast<std::int64_t>(movements) * 1000, "RECEIVE",
        1000000, 1000000, "", 12.0, 1000000);
    sqlite3_finalize(statement);
    exec(core.db, "COMMIT");
}

void bench_postings() {
    std::printf("\nStock posting of a one-line sale of 1 unit (and the cancellation of such a sale)\n");
    std::printf("%10s %12s %12s %12s %12s\n", "history", "first ms", "sale ms", "storno ms", "sale us");
    double base_sale = 0, base_storno = 0;
    for (int movements : bench::sizes({1000, 10000, 100000}, {1000})) {
        Folder folder;
        auto core = open_core(folder.path);
        const std::time_t start = 1767225600;  // 2026-01-01
        fill_history(*core, movements, static_cast<std::int64_t>(start) * 1000);
        // Reopening after the direct inserts gives the postings a new connection. The first
        // posting then pays the once-per-connection cost.
        core->close_database();
        core->open_database();  // a fresh connection, as after starting the program

        // History rows are one second apart, so this clock starts 10 seconds after the last
        // receipt. The lambda reads now by reference, and each ++now moves it one second per
        // posting.
        std::time_t now = start + movements + 10;
        set_clock([&now] { return now; });
        const Json::object sale_line{{"itemRecordName", "A"}, {"item_type", "INVENTORY_TRACKING"},
                                     {"item_name", "Alma"},   {"quantity", 1},
                                     {"price", 20},           {"clearing_price", 11}};
        auto sell = [&](int k) {
            ++now;
            const auto t = Clock::now();
            core->post_inventory({sale_line}, Json::object{{"recordName", "BENCH-S-" + std::to_string(k)},
                                                           {"type", "INVOICE"},
                                                           {"client_name", "Vevő"},
                                                           {"number_formatted", "SZ/" + std::to_string(k)}});
            return ms_since(t);
        };
        // The first sale is timed on its own and kept out of the medians.
        const double first = sell(0);
        std::vector<double> sales, stornos;
        // Sales BENCH-S-1 to BENCH-S-300 follow BENCH-S-0, so 301 units are sold in all.
        for (int k = 1; k <= 300; ++k) sales.push_back(sell(k));
        Json::object storno_line = sale_line;
        storno_line["quantity"] = -1;
        // Each cancellation gives back 1 unit of BENCH-S-1 to BENCH-S-100, which it names as its
        // reference.
        for (int k = 1; k <= 100; ++k) {
            ++now;
            const auto t = Clock::now();
            core->post_inventory({storno_line}, Json::object{{"recordName", "BENCH-C-" + std::to_string(k)},
                                                             {"type", "INVOICE"},
                                                             {"reference_recordName", "BENCH-S-" + std::to_string(k)}});
            stornos.push_back(ms_since(t));
        }
        // An empty function is passed as the clock.
        set_clock({});

        // The postings must have found the stock: 300 sold, 100 given back.
        auto check = bench::stored_query(*core, "SELECT remaining_fifo, remaining_lifo FROM inventory WHERE documentRecordName = "
                                 "'HIST-R-LAST'");
        // Every earlier layer of A has 0 remaining, so all sales draw on the last receipt:
        // 1,000,000 − 301 + 100 = 999,799 is expected in both FIFO and LIFO.
        if (check.empty() || check.front()["remaining_fifo"].int_value() != 1000000 - 301 + 100 ||
            check.front()["remaining_lifo"].int_value() != 1000000 - 301 + 100) {
            std::fprintf(stderr, "unexpected layer state after the postings\n");
            std::abort();
        }

        const double sale = median(sales), storno = median(stornos);
        std::printf("%10d %12.3f %12.3f %12.3f %12.1f", movements, first, sale, storno, 1000 * sale);
        // The first size sets the base through the comma expression. Each later size prints its
        // medians as factors of that base.
        if (base_sale > 0)
            std::printf("   sale x%.2f, storno x%.2f against 1,000", sale / base_sale, storno / base_storno);
        else
            base_sale = sale, base_storno = storno;
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The --short flag is taken before either benchmark reads the sizes or rounds.
    bench::take_short_flag(argc, argv);
    std::printf("Account files in %s\n\n", Folder::base().c_str());
    bench_saves();
    bench_postings();
    return 0;
}
