#pragma once

#include <cstdint>
#include <span>

// Turning dwords found on a stack into call sites: a value is kept only when
// the bytes before it form a call instruction, and then as the address of
// that call, which is where the calling routine's source line lies.
namespace crashreport {

// Tells whether a range of memory may be read. The leak report answers from
// a cache of pages; tests and callers without one ask the system.
class TReadableTest {
public:
    virtual bool IsReadable(uint32_t address, uint32_t size) = 0;

protected:
    ~TReadableTest() = default;
};

// The address of the call instruction that `returnAddress` returns from, or 0
// when the bytes before it are unreadable or no call (a direct E8 call must
// lead to readable code, an absolute FF 15 call through a readable pointer).
uint32_t CallSiteBefore(uint32_t returnAddress, TReadableTest& memory);

// Every entry turned into its call site; the entries that are none are
// squeezed out, keeping the order, and the tail is zero-filled. Returns the
// number of call sites kept.
int KeepCallSites(std::span<uint32_t> stack, TReadableTest& memory);

}  // namespace crashreport
