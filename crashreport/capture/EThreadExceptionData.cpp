/*
 * Keeps one TThreadExceptionData block per thread in a single TLS slot. Each block is allocated on
 * first use from a private heap, then placement-constructed. InitializeThreadExceptionData must
 * run first; until it succeeds, every accessor returns null or does nothing.
 */
#include "crashreport/capture/EThreadExceptionData.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace crashreport {
namespace {

// Written once by the start-up before any hook can read them.
DWORD tlsSlot = TLS_OUT_OF_INDEXES;
HANDLE blockHeap = nullptr;

}  // namespace

void InitializeThreadExceptionData() {
    // Returns at once when a slot already exists. A failed HeapCreate leaves the slot unset, so a
    // later call tries again.
    if (tlsSlot != TLS_OUT_OF_INDEXES) return;
    blockHeap = HeapCreate(0, 0, 0);
    if (!blockHeap) return;
    tlsSlot = TlsAlloc();
}

TThreadExceptionData* CurrentThreadExceptionData() {
    if (tlsSlot == TLS_OUT_OF_INDEXES) return nullptr;
    // TlsGetValue/TlsSetValue would clear the program's last error.
    const DWORD lastError = GetLastError();
    auto* data = static_cast<TThreadExceptionData*>(TlsGetValue(tlsSlot));
    if (!data) {
        // The block holds a 102400-byte stack copy. HEAP_ZERO_MEMORY zeroes that array, which has
        // no initialiser, and placement new sets the other fields. On failure null is returned,
        // and the next call tries again.
        void* memory = HeapAlloc(blockHeap, HEAP_ZERO_MEMORY, sizeof(TThreadExceptionData));
        if (memory) {
            data = new (memory) TThreadExceptionData;
            TlsSetValue(tlsSlot, data);
        }
    }
    SetLastError(lastError);
    return data;
}

void ReleaseThreadExceptionData() {
    if (tlsSlot == TLS_OUT_OF_INDEXES) return;
    if (void* data = TlsGetValue(tlsSlot)) {
        TlsSetValue(tlsSlot, nullptr);
        // No destructor runs; the shown fields need none.
        HeapFree(blockHeap, 0, data);
    }
}

void CopyRaiseFacts(TThreadExceptionData& into, const TThreadExceptionData& from) {
    into.WalkStart = from.WalkStart;
    into.RaiseStack = from.RaiseStack;
    into.RaiseFrame = from.RaiseFrame;
    into.Context = from.Context;
    into.ExceptionRecord = from.ExceptionRecord;
    into.ThrownObject = from.ThrownObject;
    into.ThrownType = from.ThrownType;
    into.ThrowAddress = from.ThrowAddress;
    into.Stack.Base = from.Stack.Base;
    // Size is clamped to the buffer, so a from.Size above 102400 copies only 102400 bytes.
    into.Stack.Size = std::min(from.Stack.Size, kRaisingStackCopySize);
    std::memcpy(into.Stack.Bytes, from.Stack.Bytes, into.Stack.Size);
}

}  // namespace crashreport
