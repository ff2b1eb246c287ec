// Import throughput: a client file and an archived-invoice file, each against the raw SQLite floor
// measured in the same run (the same rows, read back after the import, inserted into an empty
// account through one prepared statement per table in one transaction).
//
//   bench_imports [--short] [client lines] [invoices]   (default 10000 and 1000)
#include "bench/bench_common.h"
#include "bench/short_run.h"
#include "core/store/store_internal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using json11::Json;

namespace {

using bench::Clock;
using bench::make_temp_folder;
using bench::open_core;
using bench::seconds_since;

// The stream is opened in binary mode, so the "\r\n" row endings that client_file writes reach the
// disk unchanged; an existing file is truncated. If the file cannot be opened, nothing is written
// and no error is reported.
void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Twenty names, indexed with `% 20` in both generators. They include accented letters and an
// apostrophe, so the generated names carry non-ASCII text and a quote character.
const char* const kWords[] = {"Ábel", "Éva", "Öcsi", "Ödön", "Ugor", "Ütő", "Zoltán", "O'Neil", "Kovács", "Szabó",
                              "Tóth", "Nagy", "Horváth", "Kiss", "Molnár", "Németh", "Farkas", "Balogh", "Papp", "Lakatos"};

// Builds the whole CSV in memory: a fixed header of ten semicolon-separated columns ending in
// "\n", then one ten-field row per client ending in "\r\n". The file therefore mixes both line
// endings.
std::string client_file(int lines) {
    std::string out = "\xEF\xBB\xBFNév;Adószám;Ország;Megye;Város;Utca;Irányítószám;Email;Telefon;Megjegyzés\n";
    for (int i = 0; i < lines; ++i) {
        // The longest identifier, "%08d-2-41" of a number with eight digits such as
        // "10000004-2-41" for i = 4, is 13 characters, well inside 32. For odd i the empty string
        // leaves the tax-number field empty between two semicolons.
        char identifier[32];
        // Half of the clients are companies with a tax number, half private persons without one.
        if (i % 2 == 0)
            std::snprintf(identifier, sizeof identifier, "%08d-2-41", 10000000 + i);
        else
            identifier[0] = 0;
        out += std::string("\"") + kWords[i % 20] + " és Társa Kft. " + std::to_string(i) + "\";" + identifier +
               ";HU;Pest;Budapest;Fő utca " + std::to_string(i % 200) + ".;" + std::to_string(1000 + i % 300) +
               ";info" + std::to_string(i) + "@example.hu;+36 1 555 " + std::to_string(1000 + i % 9000) +
               ";Törzsvásárló\r\n";
    }
    return out;
}

// 1 invoice in 5 names a new client, each line one of 50 items.
std::string invoice_file(int invoices) {
    Json::array list;
    for (int i = 0; i < invoices; ++i) {
        Json::array lines;
        for (int k = 0; k < 3; ++k) {
            // Cycles through 50 item numbers across all invoices. For i = 17 and k = 2, (51 + 2) %
            // 50 = 3, giving "Ödön termék 3". The appended number keeps the 50 names distinct even
            // though kWords repeats every 20. The third line of each invoice has tax rate 0 and
            // the other two have 27.
            const int item = (i * 3 + k) % 50;
            lines.push_back(Json::object{{"item_name", std::string(kWords[item % 20]) + " termék " + std::to_string(item)},
                                         {"price", 1000.0 + item},
                                         {"quantity", 1 + k},
                                         {"tax_rate", k == 2 ? 0 : 27},
                                         {"unit_name", "darab"}});
        }
        // Five consecutive invoices share a client, so 1000 invoices name 200 distinct clients.
        // Name, postcode, street and tax number below are all derived from this index, so repeated
        // clients match field for field.
        const int client = i / 5;
        char number[32], date[16], identifier[32];
        // Gives "E-2023/00001" for i = 0. Past 99999 the number grows wider but still fits the
        // buffer.
        std::snprintf(number, sizeof number, "E-2023/%05d", i + 1);
        // Days stay in 1..28, so every month/day pair is a valid date. For i = 25 the month is 1 +
        // 1 = 2 and the day is 1 + 2 = 3, giving "2023-02-03".
        std::snprintf(date, sizeof date, "2023-%02d-%02d", 1 + i % 12, 1 + (i / 12) % 28);
        std::snprintf(identifier, sizeof identifier, "%08d-2-13", 20000000 + client);
        list.push_back(Json::object{{"number_formatted", number},
                                    {"client_name", std::string(kWords[client % 20]) + " Kft. " + std::to_string(client)},
                                    {"client_postcode", std::to_string(1000 + client % 300)},
                                    {"client_identifier_number", identifier},
                                    {"client_status", "DOMESTIC"},
                                    {"client_country_code", "HU"},
                                    {"client_city", "Budapest"},
                                    {"client_street", "Fő utca " + std::to_string(client % 200) + "."},
                                    {"currency", "HUF"},
                                    {"issue_date", date},
                                    {"delivery_date", date},
                                    {"due_date", date},
                                    {"payment_name", "Átutalás"},
                                    {"supplier_name", "Előző Program Kft."},
                                    {"supplier_country_code", "HU"},
                                    {"supplier_city", "Szeged"},
                                    {"supplier_street", "Tisza Lajos krt. 1."},
                                    {"supplier_postcode", "6720"},
                                    {"supplier_identifier_number", "87654321-2-06"},
                                    {"total_net_amount", 0},
                                    {"total_tax_amount", 0},
                                    {"total_gross_amount", 0},
                                    {"lines", std::move(lines)}});
    }
    // The whole list is written as a single JSON array on one line, followed by a newline.
    return Json(list).dump() + "\n";
}

// The floor: the rows of `tables` in `from`, inserted into `to` with one prepared statement per
// table in one transaction, values bound by declared type. Gives the seconds and the row count.
// With batch > 0 the transaction is committed every `batch` rows, as the imports commit theirs.
double raw_copy(Core& from, Core& to, const std::vector<std::string>& tables, int& rows_copied, int batch = 0) {
    // All source rows are read before the clock starts, so reading them back is not part of the
    // floor's time.
    std::vector<std::pair<std::string, std::vector<Json::object>>> data;
    for (const std::string& table : tables) data.emplace_back(table, bench::stored_query(from, "SELECT * FROM " + table));
    rows_copied = 0;
    auto start = Clock::now();
    // "BEGIN IMMEDIATE" takes the write lock at once. The results of these sqlite3 calls are not
    // inspected here; the COUNT(*) check after the commit is what compares the outcome.
    sqlite3_exec(to.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& [table, rows] : data) {
        // Column list and types come from the destination's schema, so values are bound as `to`
        // declares them.
        const bench::Columns columns = bench::table_columns(to, table);
        const std::string sql = bench::insert_sql(table, columns.size());
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(to.db, sql.c_str(), -1, &stmt, nullptr);
        for (const auto& row : rows) {
            bench::bind_row(stmt, columns, row);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
            // The modulo by 1 when batch is 0 avoids a division by zero, and `&& batch > 0` stops
            // that case from committing after every row. With batch = 100 a commit follows rows
            // 100, 200 and so on. rows_copied counts across all tables, so a commit can fall in
            // the middle of a table.
            if (++rows_copied % (batch > 0 ? batch : 1) == 0 && batch > 0) {
                sqlite3_exec(to.db, "COMMIT", nullptr, nullptr, nullptr);
                sqlite3_exec(to.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            }
        }
        // Each table has its own prepared statement, finalized before the next table is prepared.
        sqlite3_finalize(stmt);
    }
    // Closes the last open transaction. With batching this may be one that was begun just after a
    // batch commit and holds no rows.
    sqlite3_exec(to.db, "COMMIT", nullptr, nullptr, nullptr);
    // The clock stops here, so the count check below is not timed.
    const double seconds = seconds_since(start);
    std::size_t held = 0;
    for (const std::string& table : tables)
        held += static_cast<std::size_t>(bench::stored_query(to, "SELECT COUNT(*) AS held FROM " + table).at(0)["held"].int_value());
    // Only fewer rows than were copied counts as a failure, and it ends the whole process with
    // status 1. Extra rows in the destination pass.
    if (held < static_cast<std::size_t>(rows_copied)) {
        std::fputs("bench_imports: the floor lost rows\n", stderr);
        std::exit(1);
    }
    return seconds;
}

// The last column is floor time divided by this time, which equals this rate over the floor's rate
// when both handle the same rows. For a 0.05 s floor and a 0.4 s import it prints 0.125x; the
// floor's own line always prints 1.000x.
void line(const char* what, int rows, double secs, double floor_secs) {
    std::printf("  %-44s %9.1f ms %12.0f rows/s   %6.3fx the floor's rate\n", what, secs * 1000, rows / secs,
                floor_secs / secs);
}

}  // namespace

int main(int argc, char** argv) {
    bench::take_short_flag(argc, argv);
    const int client_lines = argc > 1 ? std::atoi(argv[1]) : bench::sized(10000, 200);
    const int invoices = argc > 2 ? std::atoi(argv[2]) : bench::sized(1000, 20);
    // Non-positive counts end the run with 1 before any folder is made.
    if (client_lines <= 0 || invoices <= 0) return 1;
    const std::string root = make_temp_folder();
    std::printf("bench_imports: %d client lines, %d archived invoices, data in %s\n", client_lines, invoices,
                root.c_str());
    // floor/import >= 0.1 means the import may take at most ten times the floor's time. For a 0.05
    // s floor, the import must finish within 0.5 s.
    const double target = 0.1;

    // Each measurement is the best of three rounds, each round in fresh accounts. The floors are
    // written while the import's account is read, each in a data folder of its own (one Core a folder).
    const int rounds = bench::sized(3, 1);
    {
        // Written once and imported again in every round.
        write_file(root + "clients.csv", client_file(client_lines));
        // Each time starts at 1e9 so that the first round's result becomes the minimum.
        double secs = 1e9, floor_secs = 1e9, batched_secs = 1e9;
        // reported stays -1 if the import never calls back. Each raw_copy overwrites rows, so the
        // printed count is that of the last copy.
        int reported = -1, rows = 0;
        for (int round = 0; round < rounds; ++round) {
            const std::string n = std::to_string(round);
            auto core = open_core(root, "Clients" + n);
            auto start = Clock::now();
            // The callback keeps only the last count it is given.
            core->import_clients(root + "clients.csv", [&](int count) { reported = count; });
            // Only the import call is timed; opening the account is not.
            secs = std::min(secs, seconds_since(start));
            auto floor_core = open_core(root + "ClientsFloor" + n + "/", "ClientsFloor" + n);
            // The floor copies the rows this round's import produced, so both write the same data.
            floor_secs = std::min(floor_secs, raw_copy(*core, *floor_core, {"clients"}, rows));
            auto batched_core = open_core(root + "ClientsBatched" + n + "/", "ClientsBatched" + n);
            batched_secs = std::min(batched_secs, raw_copy(*core, *batched_core, {"clients"}, rows, 100));
        }
        std::printf("client import, %d lines, best of %d (floor: the %d imported rows, raw INSERT, one transaction)\n",
                    client_lines, rounds, rows);
        line("raw SQLite floor", rows, floor_secs, floor_secs);
        line("raw INSERT, a commit every 100 rows", rows, batched_secs, floor_secs);
        // The import's rate uses its own reported count, while the floor lines use the counted
        // rows.
        line("Core::import_clients", reported, secs, floor_secs);
        std::printf("  reported %d rows; %s (target: at least %.1fx)\n", reported,
                    floor_secs / secs >= target ? "on target" : "BELOW TARGET", target);
    }
    {
        write_file(root + "invoices.tavrinimport", invoice_file(invoices));
        // Copied in this order, each table through its own statement.
        const std::vector<std::string> tables = {"clients", "items", "documents", "document_lines"};
        double secs = 1e9, floor_secs = 1e9, batched_secs = 1e9;
        int reported = -1, rows = 0;
        for (int round = 0; round < rounds; ++round) {
            const std::string n = std::to_string(round);
            auto core = open_core(root, "Invoices" + n);
            auto start = Clock::now();
            core->import_invoices(root + "invoices.tavrinimport", 0, [&](int count) { reported = count; });
            secs = std::min(secs, seconds_since(start));
            auto floor_core = open_core(root + "InvoicesFloor" + n + "/", "InvoicesFloor" + n);
            floor_secs = std::min(floor_secs, raw_copy(*core, *floor_core, tables, rows));
            auto batched_core = open_core(root + "InvoicesBatched" + n + "/", "InvoicesBatched" + n);
            batched_secs = std::min(batched_secs, raw_copy(*core, *batched_core, tables, rows, 100));
        }
        std::printf("archived-invoice import, %d invoices of 3 lines, best of %d (floor: the %d rows written, "
                    "clients, items, documents and lines, raw INSERT, one transaction)\n",
                    invoices, rounds, rows);
        line("raw SQLite floor", rows, floor_secs, floor_secs);
        line("raw INSERT, a commit every 100 rows", rows, batched_secs, floor_secs);
        // The rate uses the rows written rather than `reported`, which counts invoices.
        line("Core::import_invoices (rows written)", rows, secs, floor_secs);
        std::printf("  reported %d invoices; %s (target: at least %.1fx)\n", reported,
                    floor_secs / secs >= target ? "on target" : "BELOW TARGET", target);
    }

    // The error_code overload keeps a failed removal from throwing. The error is not examined, and
    // the run still returns 0.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
