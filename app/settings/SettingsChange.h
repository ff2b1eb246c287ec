// One look at or change of the settings made on the window's thread: its reads and writes all go under
// one bounded hold of the store, so that the window never waits for another program holding the
// company's file, and a read the store refused makes the change refused, never an empty value that a
// save would write over the stored one.
#pragma once

#include "core/Core.h"
#include "core/store/bounded_reads.h"
#include "json11/json11.hpp"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

namespace Tavrin::settings {

class Change {
public:
    explicit Change(Core& core);
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

    // The stored value of `key` (null when none is stored); none when the store refused it.
    std::optional<json11::Json> read(const std::string& key);
    // Whether statement `sql` finds any row; none when the store refused it.
    std::optional<bool> any_row(const std::string& sql);
    // Writes the settings row `key` with `value` and keeps it at once, marked for the next upload or,
    // `local`, never uploaded. False when the store refused it (nothing of it is kept then).
    bool write(const std::string& key, const json11::Json& value, bool local = false);

    // Why the change was refused: none while nothing was.
    StoreFailure failure() const { return failure_; }
    bool refused() const { return failure_ != StoreFailure::none; }

    // What an editor kept open says of a save refused: why it is not saved, and what to do.
    QString unsaved_text() const;
    // The same in a notice over `root`, for a change made without an editor.
    void tell_unsaved(QWidget* root) const;
    // A read refused, before anything was changed, in the held-store words over `root`.
    void tell_unread(QWidget* root) const;

private:
    // Whether the change may go on: the hold was taken and nothing of it was refused yet.
    bool taken();

    Core& core_;
    store::BoundedHold hold_;
    StoreFailure failure_ = StoreFailure::none;
};

}  // namespace Tavrin::settings
