// The rule that the window never waits on the store, kept by the test builds: the window's thread is
// named once, and a statement the window's work makes on it outside a held BoundedHold is recorded,
// for the window's tests to fail on. Other builds record nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// Names the calling thread the window's. The window's work on it is what its event loop dispatches
// (`window_running` says whether it does now) and whatever the program's own code does, whoever
// called it: a handler a test calls itself is found on the thread's stack (program_code_on_stack).
void watch_window_thread(std::function<bool()> window_running);

// Called where a statement or a transaction takes the store: on the window's thread, outside a held
// BoundedHold, it is recorded with the first words of its text (values are bound, never in it).
void note_store_taken(std::string_view sql);

// The statements recorded since the last call, oldest first.
std::vector<std::string> take_window_waits();

// Called where a read the store refused ends without its caller having asked why: the refusal was
// taken for "no rows". The test builds record its first words, on any thread.
void note_refusal_unasked(std::string_view sql);
// The reads recorded since the last call, oldest first.
std::vector<std::string> take_refusals_unasked();

// While one lives on a thread, what it reads is a test's own look at the store, not the window's,
// whatever runs under it (a test's answer to a dialog the program opened, its wait's condition).
class TestReadsBeside {
public:
    TestReadsBeside();
    ~TestReadsBeside();
    TestReadsBeside(const TestReadsBeside&) = delete;
    TestReadsBeside& operator=(const TestReadsBeside&) = delete;
};

}  // namespace store
