#pragma once

#include <utility>

namespace ziplib {

// Sets a variable for the scope and gives it back its old value at the end,
// also when an exception passes.
template <typename T>
class TScopedValue {
public:
    TScopedValue(T& variable, T value) : variable_(variable), old_(std::exchange(variable, std::move(value))) {}
    TScopedValue(const TScopedValue&) = delete;
    TScopedValue& operator=(const TScopedValue&) = delete;
    ~TScopedValue() { variable_ = std::move(old_); }

private:
    T& variable_;
    T old_;
};

}  // namespace ziplib
