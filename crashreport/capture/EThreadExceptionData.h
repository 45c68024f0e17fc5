#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <typeinfo>

// The facts of the last raise of each thread, written by the hooks at the
// moment of the raise or fault and read by the dispatcher and the handling
// thread. The hooks may run inside a fault, with the process heap's lock
// held by the faulting code, so nothing here allocates from the process heap
// or through emulated thread-local storage: one TLS slot is allocated at
// start-up, and each thread's block comes once from a heap of the reporter's
// own.
namespace crashreport {

struct TDispatchChannel;

// The raising thread's stack, copied at the raise while its frames are
// still there (a terminate handler or a filter may run after parts of it
// were reused).
inline constexpr size_t kRaisingStackCopySize = 102400;

struct TRaisingStackCopy {
    uintptr_t Base = 0;  // address of Bytes[0] in the raising thread
    size_t Size = 0;
    uint8_t Bytes[kRaisingStackCopySize];
};

struct TThreadExceptionData {
    uint32_t WalkStart = 0;
    uint32_t RaiseStack = 0;
    uint32_t RaiseFrame = 0;
    CONTEXT Context{};
    EXCEPTION_RECORD ExceptionRecord{};
    // The last C++ object thrown in this thread, and where.
    const void* ThrownObject = nullptr;
    const std::type_info* ThrownType = nullptr;
    const void* ThrowAddress = nullptr;
    // Set by the RaiseException replacement: the code it raised and the
    // caller's address, which a later fault record of that code reports
    // instead of an address inside the system's RaiseException.
    DWORD RaisedCode = 0;
    const void* RaiseCaller = nullptr;
    // That raise was reported where it was made (no frame of the program
    // was there to handle it): the unhandled filter does not report it again.
    uint8_t RaiseReported = 0;
    uint8_t InDispatcher = 0;
    uint8_t InHandler = 0;
    volatile LONG EntryBusy = 0;
    // Set while this thread creates one of the reporter's own threads.
    uint8_t CreatingOwnThread = 0;
    // On a handling thread: the way to the thread that waits for it
    // (EDispatcher.cpp).
    TDispatchChannel* Channel = nullptr;
    TRaisingStackCopy Stack;
};

// Creates the TLS slot and the reporter's heap; the start-up calls it once.
// Safe to call again.
void InitializeThreadExceptionData();
// The calling thread's block, made on first use (zeroed); nullptr before
// InitializeThreadExceptionData or when memory is exhausted.
TThreadExceptionData* CurrentThreadExceptionData();
// Releases the calling thread's block (the thread is ending).
void ReleaseThreadExceptionData();

// Copies the facts of the last raise of another thread's block (its
// registers, record, stack copy and thrown object) into `into`. The other
// thread runs on: the copy is good only while that thread's ThrownObject
// is still the one it was, which the caller checks afterwards.
void CopyRaiseFacts(TThreadExceptionData& into, const TThreadExceptionData& from);

// For its lifetime, the threads that `data`'s thread creates are the
// reporter's own: the thread-creation hook leaves them out of the program's
// threads, so no report lists, holds or waits for them. No block: nothing.
class TCreatingOwnThread {
public:
    explicit TCreatingOwnThread(TThreadExceptionData* data = CurrentThreadExceptionData()) : data_(data) {
        if (data_) data_->CreatingOwnThread = 1;
    }
    ~TCreatingOwnThread() {
        if (data_) data_->CreatingOwnThread = 0;
    }
    TCreatingOwnThread(const TCreatingOwnThread&) = delete;
    TCreatingOwnThread& operator=(const TCreatingOwnThread&) = delete;

private:
    TThreadExceptionData* data_;
};

}  // namespace crashreport
