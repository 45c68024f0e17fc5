/*
 * RC4 keyed once in the constructor. Apply continues the keystream across calls, so two calls on
 * two buffers equal one call over the joined data.
 */
#include "database/Rc4.h"

#include <stdexcept>
#include <utility>

namespace database {

Rc4::Rc4(std::span<const uint8_t> key) {
    if (key.empty() || key.size() > state_.size()) throw std::invalid_argument("RC4 key must hold 1 to 256 bytes");
    for (size_t i = 0; i < state_.size(); ++i) state_[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (size_t i = 0; i < state_.size(); ++i) {
        // uint8_t arithmetic wraps j mod 256, and a key shorter than 256 bytes repeats.
        j = static_cast<uint8_t>(j + state_[i] + key[i % key.size()]);
        std::swap(state_[i], state_[j]);
    }
}

void Rc4::Apply(std::span<uint8_t> data) {
    for (uint8_t& byte : data) {
        ++i_;
        j_ = static_cast<uint8_t>(j_ + state_[i_]);
        std::swap(state_[i_], state_[j_]);
        byte ^= state_[static_cast<uint8_t>(state_[i_] + state_[j_])];
    }
}

}  // namespace database
