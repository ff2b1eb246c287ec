// A setting a window changes step by step, stored off the window's thread one write at a time, so
// that quick changes are neither lost nor stored out of order.
#pragma once

#include "json11/json11.hpp"
#include "ui/Action.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace Tavrin {

class SettingWrites {
public:
    explicit SettingWrites(std::string key);

    // While a write is under way, the value last given: what the store holds once the writes end, and
    // what the next change is made over (the store still holds an older one). None otherwise.
    std::optional<json11::Json> Given() const;
    bool Writing() const { return writing_; }

    // Stores `value` off the window's thread. Given while a write is under way, it is written once that
    // ends, the newest alone. After each write `written` runs on the window's thread; a refused write is
    // told over `owner` and drops what waits, the store keeping what it holds. The writer lives as long
    // as `owner` (a member of it): nothing of it is touched once `owner` has gone.
    ui::Action Store(QPointer<QWidget> owner, json11::Json value, std::function<void()> written);

private:
    std::string key_;
    json11::Json given_;
    std::optional<json11::Json> waiting_;
    bool writing_ = false;
};

}  // namespace Tavrin
