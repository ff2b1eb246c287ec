// Reading 1,000 leases: the marks of uploads a vanished installation holds, each read as a sender
// reads it before uploading (the mark asked for, found standing, counted from its first sight here),
// once for the first time and once again, each a round of reading against the loopback cloud store.
// Then the cost of one new sighting beside many standing leases: a round that sees one lease for the
// first time among 100 and among `leases` kept, in an open store and as the first sight after opening,
// and the heap a program carries for them once it has opened the store and seen one.
//
//   bench_leases [--short] [runs] [leases]   (default 5 runs, the median of each; 10,000 standing leases)
#include "bench/bench_common.h"
#include "bench/short_run.h"
#include "core/Core.h"
#include "core/net/lease.h"
#include "tests/fakes/cloud_store.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using json11::Json;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One round over every mark: the milliseconds it took, or a negative number when one was not found held.
double read_round(Core& core, const std::vector<std::string>& names) {
    const bench::Clock::time_point start = bench::Clock::now();
    lease::Round round(core);
    for (const std::string& name : names)
        if (core.cashbook_mark_upload(name).mark != Core::UploadMark::wait) return -1;
    return bench::ms_since(start);
}

// The heap in use now, in bytes.
double heap_in_use() {
    return static_cast<double>(mallinfo2().uordblks);
}

// A lease another installation holds, as a sender reads its mark, seen for the first time here.
void see(Core& core, const std::string& name) {
    lease::watched(core, lease::Kind::upload_mark, lease::Seen{"cashbook_upload_" + name, "vanished/H", "tag-1", {}},
                   static_cast<double>(Core::cashbook_mark_seconds()));
}

struct StandingFigures {
    double new_sighting_ms = 0;   // a round that adds one sighting, the store open
    double after_opening_ms = 0;  // the same, the first after opening the store (the opening not counted)
    double heap_bytes = 0;        // held after opening and that first sight
};

// `standing` leases seen and kept, then rounds that each add one new sighting.
StandingFigures among_standing(const std::string& account, int standing) {
    constexpr int kNewSightings = 20;
    const std::string root = bench::make_temp_folder();
    std::unique_ptr<Core> core = bench::open_core(root, account);
    {
        lease::Round round(*core);
        for (int number = 0; number < standing; ++number) see(*core, "STANDING-" + std::to_string(number));
    }
    StandingFigures figures;
    std::vector<double> each_ms;
    for (int number = 0; number < kNewSightings; ++number) {
        const bench::Clock::time_point start = bench::Clock::now();
        {
            lease::Round round(*core);
            see(*core, "NEW-" + std::to_string(number));
        }
        each_ms.push_back(bench::ms_since(start));
    }
    figures.new_sighting_ms = median(each_ms);
    core.reset();
    malloc_trim(0);
    const double heap_before = heap_in_use();
    core = bench::open_core(root, account);
    const bench::Clock::time_point start = bench::Clock::now();
    {
        lease::Round round(*core);
        see(*core, "AFTER-OPENING");
    }
    figures.after_opening_ms = bench::ms_since(start);
    figures.heap_bytes = heap_in_use() - heap_before;
    core.reset();
    std::filesystem::remove_all(root);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    bench::take_short_flag(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::sized(5, 1);
    const int standing = argc > 2 ? std::max(1, std::atoi(argv[2])) : bench::sized(10000, 200);
    const int marks = bench::sized(1000, 100);
    CloudStore cloud;
    ScopedEnv::Values values = cloud.env();
    values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:9");
    ScopedEnv env(values);

    std::vector<double> first_ms, again_ms;
    std::size_t writes = 0;
    for (int run = 0; run < runs; ++run) {
        const std::string account = "BENCH-LEASES-" + std::to_string(run);
        cloud.create_zone(account);
        const std::string root = bench::make_temp_folder();
        std::unique_ptr<Core> core = bench::open_core(root, account);
        core->save_web_auth_token("bench-session");
        const Json::object held{{"sender", "vanished"}, {"holding", "H"}, {"written", static_cast<double>(clock_now())},
                                {"until", static_cast<double>(clock_now() + Core::cashbook_mark_seconds())}};
        std::vector<std::string> names;
        for (int number = 0; number < marks; ++number) {
            names.push_back("BENCH-INVOICE-" + std::to_string(number));
            cloud.put_record(account, "AccountingUpload", "cashbook_upload_" + names.back(),
                             Json::object{{"data", Json::object{{"value", Json(held).dump()}}}});
        }
        const std::size_t written = lease::sighting_writes();
        first_ms.push_back(read_round(*core, names));
        writes = lease::sighting_writes() - written;
        again_ms.push_back(read_round(*core, names));
        if (first_ms.back() < 0 || again_ms.back() < 0) {
            std::fprintf(stderr, "bench_leases: a mark was not found held\n");
            return 1;
        }
        core.reset();
        std::filesystem::remove_all(root);
    }
    const double first = median(first_ms), again = median(again_ms);
    std::printf("bench_leases: %d marks another installation holds, read as a sender does, median of %d runs\n",
                marks, runs);
    std::printf("  first reading     %8.2f ms   (writes of sightings: %zu)\n", first, writes);
    std::printf("  reading again     %8.2f ms\n", again);
    std::printf("  first / again     %8.2fx   target: at most 3x: %s\n", first / again,
                first <= 3 * again ? "met" : "NOT met");

    std::vector<double> few_ms, many_ms;
    std::vector<double> few_opening_ms, many_opening_ms, many_heap, few_heap;
    for (int run = 0; run < runs; ++run) {
        const std::string account = "BENCH-STANDING-" + std::to_string(run);
        const StandingFigures few = among_standing(account, 100);
        const StandingFigures many = among_standing(account, standing);
        few_ms.push_back(few.new_sighting_ms);
        many_ms.push_back(many.new_sighting_ms);
        few_opening_ms.push_back(few.after_opening_ms);
        many_opening_ms.push_back(many.after_opening_ms);
        few_heap.push_back(few.heap_bytes);
        many_heap.push_back(many.heap_bytes);
    }
    const double few = median(few_ms), many = median(many_ms);
    std::printf("  one new sighting among %d standing leases   %8.2f ms\n", 100, few);
    std::printf("  one new sighting among %d standing leases   %8.2f ms\n", standing, many);
    std::printf("  the same, the first after opening: %8.2f ms among %d, %8.2f ms among %d\n", median(few_opening_ms),
                100, median(many_opening_ms), standing);
    std::printf("  among %d / among %d   %8.2fx   target: at most 2x: %s\n", standing, 100, many / few,
                many <= 2 * few ? "met" : "NOT met");
    const double added = median(many_heap) - median(few_heap);
    std::printf("  heap held after opening and one sighting: %.2f MiB among %d; added per 100,000 leases: %.2f MiB\n",
                median(many_heap) / 1048576.0, standing,
                added / 1048576.0 * 100000.0 / std::max(1, standing - 100));
    return 0;
}
