#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The CRC-32 of zip entries and the traditional PKWARE encryption.
namespace ziplib {

inline constexpr uint32_t kCrcRegisterStart = 0xFFFFFFFF;

// One step of the CRC-32 register (reflected polynomial 0xEDB88320).
uint32_t CrcStep(uint32_t crc, uint8_t byte);
// The register after the given bytes; the CRC-32 is the register inverted.
uint32_t UpdateCRC(uint32_t crc, const uint8_t* data, size_t count);

inline constexpr size_t kEncryptionHeaderSize = 12;

// The three keys of the traditional encryption.
class TZipKeys {
public:
    void InitKeys(std::string_view password);
    void UpdateKeys(uint8_t plain);
    uint8_t DecryptByte() const;
    void DecryptData(uint8_t* data, size_t count);
    // Starts the keys from the password and deciphers the 12-byte header;
    // returns its last plain byte (the check byte).
    uint8_t DecryptHeader(std::string_view password, uint8_t* header);

private:
    uint32_t keys_[3] = {};
};

}  // namespace ziplib
