// Throughput of the tax-authority hashes against OpenSSL's on one 1 MB text (no NUL byte, so the
// whole text is hashed). Each side runs for about a second; the best of five runs counts.
//
//   bench_nav [--short]   (--short: one run of one hash each)
#include "bench/short_run.h"
#include "core/Core.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// 1 << 20 is 1,048,576 bytes, while rates divide by 1e6, so MB here means a million bytes.
constexpr std::size_t data_size = 1 << 20;

std::string test_data() {
    std::string data(data_size, '\0');
    // A xorshift generator with a fixed seed gives the same text on every run.
    std::uint64_t x = 0x243F6A8885A308D3ULL;
    for (auto& ch : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // 1 + (x >> 24) % 255 yields 1 to 255, never zero, so no NUL byte cuts the hashed text
        // short.
        ch = static_cast<char>(1 + (x >> 24) % 255);
    }
    return data;
}

// MB/s of `hash` over the 1 MB text.
double throughput(const std::function<void()>& hash) {
    using clock = std::chrono::steady_clock;
    double best = 0;
    for (int run = 0; run < bench::sized(5, 1); ++run) {
        int count = 0;
        const auto start = clock::now();
        double seconds = 0;
        do {
            hash();
            ++count;
            seconds = std::chrono::duration<double>(clock::now() - start).count();
        } while (seconds < bench::sized(0.2, 0.0));
        // For example, 200 hashes in 0.2 s give 200 * 1.048576 / 0.2, about 1048.6 MB/s.
        const double rate = count * (data_size / 1e6) / seconds;
        if (rate > best) best = rate;
    }
    return best;
}

std::string openssl_hex(const EVP_MD* md, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, md, nullptr);
    // Uppercase hex, so our digest must be uppercase too for the comparison to match.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

bool compare(const char* name, const std::string& data, const std::function<std::string(const std::string&)>& ours,
             const EVP_MD* md) {
    // Correctness comes first: a differing digest skips the timing and makes main return 1.
    if (ours(data) != openssl_hex(md, data)) {
        std::printf("%-9s  digests differ from OpenSSL's\n", name);
        return false;
    }
    // The volatile sink keeps each result used. Both sides are timed including their hex
    // formatting.
    volatile std::size_t sink = 0;
    const double own = throughput([&] { sink = sink + ours(data).size(); });
    const double reference = throughput([&] { sink = sink + openssl_hex(md, data).size(); });
    std::printf("%-9s  ours %8.1f MB/s   OpenSSL %8.1f MB/s   ratio %.2fx\n", name, own, reference, own / reference);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::take_short_flag(argc, argv);
    const std::string data = test_data();
    std::printf("1 MB input, best of 5 runs of 0.2 s each\n");
    bool ok = compare("SHA-512", data, [](const std::string& text) { return sha512_hex(text); }, EVP_sha512());
    // The hash comparison runs before && ok, so SHA3-512 is still measured after a SHA-512
    // failure.
    ok = compare("SHA3-512", data, [](const std::string& text) { return sha3_512_hex(text); }, EVP_sha3_512()) && ok;
    return ok ? 0 : 1;
}
