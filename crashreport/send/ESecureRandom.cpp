#include "crashreport/send/ESecureRandom.h"

#include <windows.h>
#include <ntsecapi.h>

#include <stdexcept>

namespace crashreport {

uint32_t SecureRandom32() {
    uint32_t value = 0;
    if (!RtlGenRandom(&value, sizeof(value))) {
        // The generator has no documented failure; were it to fail, a guessable
        // number would reopen what it closes, so the send fails instead.
        throw std::runtime_error("The system's random number generator failed.");
    }
    return value;
}

std::string SecureRandomText(const std::string& alphabet, size_t count) {
    if (alphabet.empty()) throw std::invalid_argument("SecureRandomText: empty alphabet");
    std::string text;
    text.reserve(count);
    // Values of the top partial range are drawn again, so every character of
    // the alphabet is equally likely.
    const uint32_t size = static_cast<uint32_t>(alphabet.size());
    const uint32_t limit = UINT32_MAX - UINT32_MAX % size;
    while (text.size() < count) {
        const uint32_t value = SecureRandom32();
        if (value < limit) text += alphabet[value % size];
    }
    return text;
}

}  // namespace crashreport
