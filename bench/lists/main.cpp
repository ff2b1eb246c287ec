// The invoice list: the first page with its count and totals line, out of 1,000, 10,000 and 100,000
// documents, for the whole year (every document matches) and for one month of it, without and with a
// search text. Without one, the growth from the smallest size is printed beside each figure; with
// one, the ratio to the floor measured in the same run: a bare COUNT(*) with the same LIKE over the
// same rows.
//
//   bench_lists [--short] [largest [rounds]]   (defaults 100000 and 15)
#include "bench/bench_common.h"
#include "bench/short_run.h"
#include "core/store/store_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using json11::Json;

namespace {

using bench::Clock;
using bench::make_temp_folder;

// The data folder is created under the root before the Core for the "BENCH" account is opened
// there.
std::unique_ptr<Core> open_core(const std::string& root) {
    std::filesystem::create_directories(root + "data");
    return bench::open_core(root, "BENCH");
}

// Invoices spread over one year, one statement in one transaction.
void insert_invoices(Core& core, int count) {
    // All rows go in under one transaction, committed only after the loop. A failed insert exits
    // the program first, so nothing is committed.
    store::Transaction transaction(core);
    // The statement is prepared once and rebound for each row. Type, payment_id and
    // reference_number_formatted are fixed in the SQL, which leaves 16 placeholders.
    store::Statement insert(core,
                            "INSERT INTO documents (recordName, type, number, number_formatted, issue_date, "
                            "delivery_date, due_date, client_name, currency_code, exchange_rate, total_net_amount, "
                            "total_tax_amount, total_gross_amount, paid, nav_status, payment_id, created, search, "
                            "reference_number_formatted) VALUES (?, 'INVOICE', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                            "?, 'P1', ?, ?, '')");
    for (int i = 0; i < count; ++i) {
        char number[32], date[32];
        std::snprintf(number, sizeof number, "SZLA/2025-%06d", i + 1);
        // The month comes from i * 12 / count, so documents fill the months in order. With count
        // 1000, i 0 to 83 land in January (83 * 12 / 1000 is 0), i = 84 is the first in February
        // and i = 999 is in December. The day 1 + i % 28 stays within 1 to 28, which is valid in
        // every month.
        std::snprintf(date, sizeof date, "2025-%02d-%02d", 1 + (i * 12 / count), 1 + i % 28);
        // Every tenth document, starting with i = 0, is in EUR at a rate of 395.5; the rest are
        // HUF at 1.
        const bool foreign = i % 10 == 0;
        // Net amounts cycle through 1000 to 1976, and tax and gross are derived from them at 27%.
        const double net = 1000.0 + i % 977;
        // Only 500 client names recur, so one client search hits many rows at every size.
        const std::string client = "Ügyfél " + std::to_string(i % 500) + " Kft.";
        insert.reset();
        insert.bind(1, "INVOICE-" + std::string(number));
        insert.bind(2, i + 1);
        insert.bind(3, std::string(number));
        insert.bind(4, std::string(date));
        insert.bind(5, std::string(date));
        insert.bind(6, std::string(date));
        insert.bind(7, client);
        insert.bind(8, foreign ? "EUR" : "HUF");
        insert.bind(9, foreign ? 395.5 : 1.0);
        insert.bind(10, net);
        insert.bind(11, net * 0.27);
        insert.bind(12, net * 1.27);
        // Every third document is marked paid, and every fifth has an empty nav_status.
        insert.bind(13, i % 3 == 0 ? 1 : 0);
        insert.bind(14, i % 5 == 0 ? "" : "DONE");
        // Creation times step one minute apart from a fixed millisecond base, so each row's value
        // is distinct.
        insert.bind(15, static_cast<std::int64_t>(1735700000000LL + static_cast<std::int64_t>(i) * 60000));
        // The search column is filled by search_text from the client name and number, the same
        // column the list search and the floor's LIKE read.
        insert.bind(16, search_text({{"client_name", client}, {"number_formatted", number}}));
        if (!insert.run()) {
            std::fprintf(stderr, "insert failed\n");
            std::exit(1);
        }
    }
    transaction.commit();
}

// Only the dates differ between the year and month filters; every other key is the same in both.
Json::object filter_of(const char* from, const char* to) {
    return {{"from_to_type", 0}, {"date_type", "issue_date"}, {"from_date", from}, {"to_date", to},
            {"currency_code", "%%"}, {"payment_id", "%%"}, {"paid", "%%"}};
}

// Times one first page of the INVOICE list. A page with no rows ends the run only when there is no
// search text, because every range holds documents but a search may find none.
double page_call(Core& core, const Json::object& filter, const std::string& search) {
    auto start = Clock::now();
    const std::string html = core.list_html(0, "INVOICE", filter, search, "");
    const double ms = bench::ms_since(start);
    if (html.empty() || (search.empty() && core.list_rows.empty())) {
        std::fprintf(stderr, "unexpected page: %zu rows\n", core.list_rows.size());
        std::exit(1);
    }
    return ms;
}

// The floor: the rows of the same type and range that hold the search text, counted.
double floor_call(Core& core, const Json::object& filter, const std::string& search) {
    // The search text is folded before the clock starts, so the folding is not counted in the
    // floor.
    const std::string folded = normalize_whitespace(to_lower(remove_diacritics(search)));
    auto start = Clock::now();
    // The statement is prepared inside the timed span, so preparing it counts toward the floor. It
    // counts both INVOICE and ARCHIVE_INVOICE rows.
    store::Statement count(core,
                           "SELECT COUNT(*) FROM documents WHERE (type = 'INVOICE' OR type = 'ARCHIVE_INVOICE') "
                           "AND issue_date BETWEEN ? AND ? AND search LIKE ? ESCAPE '\\'");
    // The folded text is escaped by store::like_escaped to go with ESCAPE '\', then wrapped in %
    // on both sides so it matches anywhere in the search column.
    count.bind_all({filter.at("from_date"), filter.at("to_date"), Json("%" + store::like_escaped(folded) + "%")});
    // One step yields the single count row; false ends the program.
    if (!count.step()) {
        std::fprintf(stderr, "floor query failed\n");
        std::exit(1);
    }
    return bench::ms_since(start);
}

// Sorts its own copy and takes the upper middle for an even count: {3, 1, 2, 4} sorts to 1, 2, 3,
// 4 and gives index 2, which is 3. It needs at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bench::take_short_flag(argc, argv);
    // Sizes grow tenfold from 1,000 while they stay within largest. A largest of 50,000 runs only
    // 1,000 and 10,000.
    const int largest = argc > 1 ? std::max(1000, std::atoi(argv[1])) : bench::sized(100000, 1000);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : bench::sized(15, 1);
    const Json::object year = filter_of("2025-01-01", "2025-12-31");
    const Json::object month = filter_of("2025-06-01", "2025-06-30");
    const std::vector<std::string> searches = {"Ügyfél 12", "000777"};

    // A case with floor set runs the COUNT(*) query instead of the page.
    struct Case {
        const Json::object* filter;
        std::string search;
        bool floor;
        std::vector<double> times;
    };
    struct Size {
        int documents;
        std::string root;
        std::unique_ptr<Core> core;
        double first_page = 0;
        std::vector<Case> cases;
    };
    std::vector<Size> sizes;
    for (int documents = 1000; documents <= largest; documents *= 10) {
        // first_page is timed once after opening and printed at the end; it never enters the
        // medians.
        Size size{documents, make_temp_folder(), nullptr, 0, {}};
        size.core = open_core(size.root);
        insert_invoices(*size.core, documents);
        // The first page after opening also builds the per-connection summary.
        size.first_page = page_call(*size.core, year, "");
        // The order is fixed: for each range, the page without a search, then each search as a
        // page followed by its floor. The report loop reads cases back by this position, so the
        // two must change together.
        for (const Json::object* filter : {&year, &month}) {
            size.cases.push_back({filter, "", false, {}});
            for (const std::string& search : searches) {
                size.cases.push_back({filter, search, false, {}});
                size.cases.push_back({filter, search, true, {}});
            }
        }
        sizes.push_back(std::move(size));
    }

    // Every size and case in each round, so that a busy machine weighs on all alike.
    for (int r = -1; r < rounds; ++r)
        for (Size& size : sizes)
            for (Case& c : size.cases) {
                // Round -1 runs every case once but keeps no time.
                const double ms = c.floor ? floor_call(*size.core, *c.filter, c.search)
                                          : page_call(*size.core, *c.filter, c.search);
                if (r >= 0) c.times.push_back(ms);  // round -1 warms the caches
            }

    std::printf("Invoice list, first page (up to 100 rows) with count and totals line; median ms of %d rounds\n", rounds);
    std::printf("Without a search text: growth against 1,000 documents. With one: ratio to COUNT(*) with the same "
                "LIKE over the same rows.\n\n");
    std::printf("%10s %6s %9s %7s", "documents", "range", "page", "growth");
    for (const std::string& search : searches)
        std::printf(" | %-14s %9s %9s %6s", ("\"" + search + "\"").c_str(), "page", "COUNT(*)", "ratio");
    std::printf("\n");
    // 1,000 is always the first size, so base holds its page time per range before any growth is
    // divided by it.
    double base[2] = {0, 0};
    double worst_growth = 0, worst_ratio = 0;  // of the largest size
    for (Size& size : sizes) {
        std::size_t at = 0;
        for (int range = 0; range < 2; ++range) {
            const double page = median(size.cases[at++].times);
            if (size.documents == 1000) base[range] = page;
            const double growth = page / base[range];
            std::printf("%10d %6s %9.3f %6.2fx", size.documents, range == 0 ? "year" : "month", page, growth);
            // Only the largest size feeds the worst figures checked against the targets.
            if (&size == &sizes.back()) worst_growth = std::max(worst_growth, growth);
            for (std::size_t s = 0; s < searches.size(); ++s) {
                const double searched = median(size.cases[at++].times);
                const double floor = median(size.cases[at++].times);
                std::printf(" | %-14s %9.3f %9.3f %5.2fx", "", searched, floor, searched / floor);
                if (&size == &sizes.back()) worst_ratio = std::max(worst_ratio, searched / floor);
            }
            std::printf("\n");
        }
    }
    // Growth is checked against 2x and the search-to-floor ratio against 1.5x.
    std::printf("\nAt %d documents: without a search text at most %.2fx the page at 1,000 (target: at most 2x), %s; "
                "with one at most %.2fx the COUNT(*) floor (target: at most 1.5x), %s\n\n",
                sizes.back().documents, worst_growth, worst_growth <= 2.0 ? "on target" : "ABOVE TARGET", worst_ratio,
                worst_ratio <= 1.5 ? "on target" : "ABOVE TARGET");
    // A fresh page call per range refreshes list_summary and list_count for printing. Then each
    // Core is closed and its folder removed.
    for (Size& size : sizes) {
        Core& core = *size.core;
        page_call(core, year, "");
        std::printf("%10d %6s totals %s (%d documents; first page after opening %.1f ms)\n", size.documents, "year",
                    core.list_summary.c_str(), core.list_count, size.first_page);
        page_call(core, month, "");
        std::printf("%10s %6s totals %s (%d documents)\n", "", "month", core.list_summary.c_str(), core.list_count);
        size.core.reset();
        std::filesystem::remove_all(size.root);
    }
    return 0;
}
