// Reading 1,000 leases: the marks of uploads a vanished installation holds, each read as a sender
// reads it before uploading (the mark asked for, found standing, counted from its first sight here),
// once for the first time and once again, each a round of reading against the loopback cloud store.
//
//   bench_leases [runs]   (default 5; the median of each)
#include "bench/bench_common.h"
#include "core/Core.h"
#include "core/net/lease.h"
#include "tests/fakes/cloud_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using json11::Json;

namespace {

constexpr int kLeases = 1000;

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

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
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
        for (int number = 0; number < kLeases; ++number) {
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
                kLeases, runs);
    std::printf("  first reading     %8.2f ms   (writes of sightings: %zu)\n", first, writes);
    std::printf("  reading again     %8.2f ms\n", again);
    std::printf("  first / again     %8.2fx   target: at most 3x: %s\n", first / again,
                first <= 3 * again ? "met" : "NOT met");
    return 0;
}
