// What a web program writes for its request, as the reporter's WriteFile and
// WriteClient replacements hand it on: a sequence of writes of any bytes and
// sizes, kept up to the cap and counted past it. The first two bytes give the
// cap: the page's own, a megabyte, is the same code at a slower pace (the
// header block's scan costs each kept byte), so the fuzzer runs with caps of
// up to 4 KB. Then each write is a u32 count, a u16 length and that many
// bytes, repeated to fill the part of the count that is kept; the write's
// buffer holds only that part, so a read past the cap is caught. Checked
// against the concatenated writes: the kept page, the count, and whether a
// CGI header block ended, read from the whole page at once rather than write
// by write.
#include "crashreport/web/EWebPageCapture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kMostKeptBytes = 4096;

uint32_t Field(const uint8_t* at, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint32_t{at[i]} << (8 * i);
    return value;
}

// `pattern` over and over (zeros without one).
void Fill(char* buffer, size_t size, const uint8_t* pattern, size_t length) {
    if (length == 0) {
        std::memset(buffer, 0, size);
        return;
    }
    size_t filled = std::min(size, length);
    std::memcpy(buffer, pattern, filled);
    while (filled < size) {
        const size_t more = std::min(filled, size - filled);
        std::memcpy(buffer + filled, buffer, more);
        filled += more;
    }
}

// A line that is empty but for CRs, ended by a line feed.
bool HasEmptyLine(const std::string& page) {
    for (size_t lineStart = 0;;) {
        const void* feed = std::memchr(page.data() + lineStart, '\n', page.size() - lineStart);
        if (!feed) return false;
        const size_t end = static_cast<const char*>(feed) - page.data();
        if (page.find_first_not_of('\r', lineStart) >= end) return true;
        lineStart = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using crashreport::TWebPageCapture;
    // Kept between runs: a fresh buffer a write is slow under the address
    // sanitizer. Each write's bytes end where the buffer does.
    static std::vector<char> writeBuffer(kMostKeptBytes);
    if (size < 2) return 0;
    const size_t cap = Field(data, 2) % (kMostKeptBytes + 1);
    TWebPageCapture capture(cap);
    std::string expected;
    unsigned long long written = 0;
    size_t at = 2;
    while (size - at >= 6) {
        const uint32_t count = Field(data + at, 4);
        const size_t length = std::min<size_t>(Field(data + at + 4, 2), size - at - 6);
        const uint8_t* pattern = data + at + 6;
        at += 6 + length;

        const size_t kept = std::min<size_t>(count, cap - expected.size());
        char* const buffer = writeBuffer.data() + writeBuffer.size() - kept;
        Fill(buffer, kept, pattern, length);
        capture.Append(std::string_view(buffer, count));
        expected.append(buffer, kept);
        written += count;
    }
    if (capture.Page() != expected || capture.WrittenBytes() != written ||
        capture.Room() != cap - expected.size() ||
        capture.HeaderBlockEnded() != HasEmptyLine(expected)) {
        __builtin_trap();
    }
    return 0;
}
