// The rule that the window never waits on the store, kept by the test builds: the window's thread is
// named once, and a statement made on it outside a held BoundedHold is recorded, for the window's
// tests to fail on. Other builds record nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// Names the calling thread the window's. `window_running` says whether what runs on it now is the
// window's own work (its event loop dispatching), rather than a test's hand reading beside it.
void watch_window_thread(std::function<bool()> window_running);

// Called where a statement or a transaction takes the store: on the window's thread, outside a held
// BoundedHold, it is recorded with the first words of its text (values are bound, never in it).
void note_store_taken(std::string_view sql);

// The statements recorded since the last call, oldest first.
std::vector<std::string> take_window_waits();

// While one lives on a thread, what it reads is a test's own look at the store, not the window's.
class TestReadsBeside {
public:
    TestReadsBeside();
    ~TestReadsBeside();
    TestReadsBeside(const TestReadsBeside&) = delete;
    TestReadsBeside& operator=(const TestReadsBeside&) = delete;
};

}  // namespace store
