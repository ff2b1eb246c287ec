// The short run every benchmark program takes with --short: small sizes and one round, so that the
// test command runs each program once and a program that no longer runs, or whose own checks no
// longer hold, fails it. Its times are no figures to read: nothing in it is held to a target.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

namespace bench {

inline bool& short_run() {
    static bool on = false;
    return on;
}

// Takes --short out of the arguments, the others keeping their order, and notes it.
inline void take_short_flag(int& argc, char** argv) {
    int kept = 1;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--short") == 0)
            short_run() = true;
        else
            argv[kept++] = argv[index];
    }
    argc = kept;
    argv[argc] = nullptr;
}

// `full` in a measuring run, `small` in a short one.
template <class Value>
Value sized(Value full, Value small) {
    return short_run() ? small : full;
}

inline std::vector<int> sizes(std::initializer_list<int> full, std::initializer_list<int> small) {
    return short_run() ? std::vector<int>(small) : std::vector<int>(full);
}

}  // namespace bench
