// A disk under the store that a test can fill or make unwritable, as SQLite meets them on a real
// one: a full disk refuses writes with SQLITE_FULL (ENOSPC), an unwritable data folder refuses the
// journal that every write needs beside the file (EACCES). Unlike a chmod, it refuses root too.
#pragma once

namespace failing_disk {

enum class State { sound, full, read_only };

// Puts the disk under every SQLite connection opened from now on (once per process; sound until set).
void install();
void set(State state);

// A state for one scope; sound again at its end.
class Scoped {
public:
    explicit Scoped(State state) { set(state); }
    ~Scoped() { set(State::sound); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
};

}  // namespace failing_disk
