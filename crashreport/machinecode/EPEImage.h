#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace crashreport {

// The headers of the PE image loaded at `module`, checked as far as memory
// allows (FindNtHeaders in EPEHeaders.h, which reads them). nullptr
// otherwise. Every read of a loaded image's headers goes through here.
const IMAGE_NT_HEADERS32* CheckedImageHeaders(const void* module);

// What the checked headers say of the image: built for the console
// subsystem; built as a DLL. False for what is no image.
bool IsConsoleImage(const void* module);
bool IsDLLImage(const void* module);

// The loaded bytes of data directory `index` of the image; empty when the
// image lacks it or its bytes are not all readable.
std::span<const uint8_t> ImageDirectory(const void* module, unsigned index);

// The loaded bytes of the section named `name` (at most 8 characters, as in
// the section table); empty when there is none or it is not readable.
std::span<const uint8_t> ImageSection(const void* module, std::string_view name);

// A zero-terminated 8-bit text in the image, read no further than readable
// memory and `maxLength` characters; empty when unterminated there.
std::string_view ImageText(const void* text, uint32_t maxLength = 1024);

}  // namespace crashreport
