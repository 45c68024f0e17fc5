#pragma once

#include <cstdint>
#include <string>

// Numbers an outsider must not guess (a DNS query's identifier, a mail's
// MIME boundary), from the system's cryptographic generator.
namespace crashreport {

uint32_t SecureRandom32();

// `count` characters drawn from `alphabet` (which must not be empty).
std::string SecureRandomText(const std::string& alphabet, size_t count);

}  // namespace crashreport
