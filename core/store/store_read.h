// What a read of the store gave: what it found, or why the store refused it. A refusal is its own
// result, never "none", "empty" or "gone": what was found is reached only through found(), which
// gives nothing when the store refused, so every caller decides what a refusal means to it.
#pragma once

#include "core/store/store_failure.h"

#include <utility>

namespace store {

template <class Value>
class [[nodiscard]] StoreRead {
public:
    // Read whole (an empty value is what the store holds).
    static StoreRead read(Value value) { return StoreRead(std::move(value), StoreFailure::none); }
    // Refused: nothing of it is known (a failure of none counts as other).
    static StoreRead refused(StoreFailure failure) {
        return StoreRead(Value{}, failure == StoreFailure::none ? StoreFailure::other : failure);
    }

    // none when read whole.
    StoreFailure failure() const { return failure_; }
    // What the store holds; null when it refused the read.
    const Value* found() const { return failure_ == StoreFailure::none ? &value_ : nullptr; }
    Value* found() { return failure_ == StoreFailure::none ? &value_ : nullptr; }

private:
    StoreRead(Value value, StoreFailure failure) : value_(std::move(value)), failure_(failure) {}

    Value value_;
    StoreFailure failure_;
};

}  // namespace store
