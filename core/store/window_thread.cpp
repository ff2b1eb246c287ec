// The window's thread, watched in the test builds for statements that could wait on the store.
#include "core/store/window_thread.h"

#include "core/store/bounded_reads.h"
#include "core/store/program_frames.h"

#include <mutex>
#include <thread>
#include <utility>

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
    std::vector<std::string> refusals_unasked;
};

Watch& watch() {
    static Watch instance;
    return instance;
}

thread_local int t_test_reads = 0;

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
    if (running && !running() && !program_code_on_stack()) return;
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.waits.size() < kWaitsKept) state.waits.emplace_back(sql.substr(0, kTextKept));
}

std::vector<std::string> take_window_waits() {
    Watch& state = watch();
    const std::lock_guard<std::mutex> lock(state.mutex);
    return std::exchange(state.waits, {});
}

void note_refusal_unasked(std::string_view sql) {
    Watch& state = watch();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.refusals_unasked.size() < kWaitsKept) state.refusals_unasked.emplace_back(sql.substr(0, kTextKept));
}

std::vector<std::string> take_refusals_unasked() {
    Watch& state = watch();
    const std::lock_guard<std::mutex> lock(state.mutex);
    return std::exchange(state.refusals_unasked, {});
}

TestReadsBeside::TestReadsBeside() { ++t_test_reads; }
TestReadsBeside::~TestReadsBeside() { --t_test_reads; }

#else

void watch_window_thread(std::function<bool()>) {}
void note_store_taken(std::string_view) {}
std::vector<std::string> take_window_waits() { return {}; }
void note_refusal_unasked(std::string_view) {}
std::vector<std::string> take_refusals_unasked() { return {}; }
TestReadsBeside::TestReadsBeside() = default;
TestReadsBeside::~TestReadsBeside() = default;

#endif

}  // namespace store
