#pragma once

#include <cstdint>
#include <span>

namespace crashreport {

// Safe probes of raw memory. The crash reporter reads stacks, code bytes,
// debug data and heap blocks that may be anything; every such read is
// preceded by one of these tests.

// Bytes readable from `address` on, counted region by region (committed, with
// a plain readable protection, no guard or no-cache modifier) until `size` is
// reached or a region fails; never more than `size`.
uint32_t GetReadableSize(const void* address, uint32_t size);

// True when all `size` bytes at `address` are readable.
bool IsValidBlockAddr(const void* address, uint32_t size);

// The readable prefix of the `size` bytes at `address` (empty when the first
// byte is unreadable).
std::span<const uint8_t> ReadableBytes(const void* address, uint32_t size);

// Where an import thunk "jmp dword ptr [pointer]" (FF 25) leads; `address`
// itself when the code there is no such thunk or its pointer is unreadable.
void* ResolveImportThunk(void* address);

}  // namespace crashreport
