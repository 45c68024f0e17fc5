#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace database {

// The RC4 stream cipher: the key schedule, then one keystream byte XOR-ed
// into each byte processed.
class Rc4 {
public:
    explicit Rc4(std::span<const uint8_t> key);

    // XORs the next data.size() keystream bytes into data.
    void Apply(std::span<uint8_t> data);

private:
    std::array<uint8_t, 256> state_;
    uint8_t i_ = 0;
    uint8_t j_ = 0;
};

}  // namespace database
