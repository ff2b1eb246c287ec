// The window's thread, watched in the test builds for statements that could wait on the store.
#include "core/store/window_thread.h"

#include "core/store/bounded_reads.h"

#include <array>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include <dlfcn.h>
#include <execinfo.h>

namespace store {

#ifdef TAVRIN_WATCH_WINDOW_THREAD

namespace {

// The first words of a statement's text are enough to find where it is made.
constexpr std::size_t kTextKept = 90;
// A program built with its tests but run for long keeps no more than this many.
constexpr std::size_t kWaitsKept = 1000;

struct Watch {
    std::mutex mutex;
    std::thread::id window;
    std::function<bool()> window_running;
    std::vector<std::string> waits;
};

Watch& watch() {
    static Watch instance;
    return instance;
}

thread_local int t_test_reads = 0;

// Deeper than any road from the program's code to a statement.
constexpr int kFramesLooked = 128;

// Whether the code at `address` is the program's own (namespace Tavrin), by its exported name.
bool program_code_at(void* address) {
    Dl_info symbol{};
    if (dladdr(address, &symbol) == 0 || !symbol.dli_sname) return false;
    const std::string_view name(symbol.dli_sname);
    for (const std::string_view prefix : {"_ZN6Tavrin", "_ZNK6Tavrin", "_ZZN6Tavrin", "_ZZNK6Tavrin"})
        if (name.starts_with(prefix)) return true;
    return false;
}

// Whether a function of the program's own code runs on this thread's stack: a handler, whoever
// called it. Its lambdas have no exported name; the handler that made them has. Each return address
// is looked up once (a lookup walks the executable's symbols).
bool program_code_running() {
    thread_local std::unordered_map<void*, bool> known;
    std::array<void*, kFramesLooked> frames{};
    const int count = backtrace(frames.data(), kFramesLooked);
    for (int index = 0; index < count; ++index) {
        void* address = frames[static_cast<std::size_t>(index)];
        auto found = known.find(address);
        if (found == known.end()) found = known.emplace(address, program_code_at(address)).first;
        if (found->second) return true;
    }
    return false;
}

}  // namespace

void watch_window_thread(std::function<bool()> window_running) {
    Watch& state = watch();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.window = std::this_thread::get_id();
    state.window_running = std::move(window_running);
}

void note_store_taken(std::string_view sql) {
    if (t_test_reads > 0 || bounded_hold_takes_store()) return;
    Watch& state = watch();
    std::function<bool()> running;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        if (state.window != std::this_thread::get_id()) return;
        running = state.window_running;
    }
    if (running && !running() && !program_code_running()) return;
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.waits.size() < kWaitsKept) state.waits.emplace_back(sql.substr(0, kTextKept));
}

std::vector<std::string> take_window_waits() {
    Watch& state = watch();
    const std::lock_guard<std::mutex> lock(state.mutex);
    return std::exchange(state.waits, {});
}

TestReadsBeside::TestReadsBeside() { ++t_test_reads; }
TestReadsBeside::~TestReadsBeside() { --t_test_reads; }

#else

void watch_window_thread(std::function<bool()>) {}
void note_store_taken(std::string_view) {}
std::vector<std::string> take_window_waits() { return {}; }
TestReadsBeside::TestReadsBeside() = default;
TestReadsBeside::~TestReadsBeside() = default;

#endif

}  // namespace store
