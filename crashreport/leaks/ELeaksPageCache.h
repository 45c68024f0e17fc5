#pragma once

#include "crashreport/leaks/ELeaksCallSites.h"

#include <cstdint>

namespace crashreport {

// Readability of memory as the leak report asks for it, thousands of times
// for the same few pages: one byte per 4 KB page of the 4 GB address space
// (0 not yet known, 1 readable, 2 not), filled as pages are first asked
// about. Ranges that span pages go to the system every time. Without its
// megabyte of cache it asks the system for everything.
class TPageCache final : public TReadableTest {
public:
    TPageCache();
    ~TPageCache();
    TPageCache(const TPageCache&) = delete;
    TPageCache& operator=(const TPageCache&) = delete;

    bool IsReadable(uint32_t address, uint32_t size) override;

private:
    uint8_t* pages_;
};

}  // namespace crashreport
