#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <typeinfo>

// Whether the program itself will catch an exception, read from the raising
// thread's chain of structured-exception registration records. A record
// counts when its handler is a jump (E9 rel32) to one of the run time's
// three handlers, whose addresses start-up hands in:
//   kind 1  an except block without a class table; the block's code starts
//           5 bytes after the handler;
//   kind 2  an except block with a class table after the jump: u32 count,
//           then count pairs of (const std::type_info* or 0, handler
//           address); the record counts when the exception's class inherits
//           from a listed class (by name, across modules) or a pair has no
//           class;
//   kind 3  the automatic handler of a safecall routine, laid out as kind 1.
//   kind 4  any other handler whose code lies in a module of the program
//           (not in one of the system's, under the Windows folder): a frame
//           that the program registered by hand, or that code of another
//           compiler registered; what it handles cannot be read, so it
//           counts as handling every exception.
// Any other handler (the system's own frames, Wine's among them, and code
// outside any module) does not count. GCC's C++ try blocks register no such
// records (its unwinder works from tables), so an exception raised in C++
// code counts as handled only through frames that were registered by hand
// or by such a run time.
namespace crashreport {

enum class TSEHHandlerKind : uint8_t { None = 0, PlainExcept = 1, OnExcept = 2, SafeCall = 3, ProgramFrame = 4 };

// Whether `address` is code of a module of the program: executable, in a
// module, and that module not the system's (under the Windows folder).
bool IsProgramCode(uint32_t address);

struct TSEHRunTimeHandlers {
    uint32_t PlainExcept = 0;
    uint32_t OnExcept = 0;
    uint32_t SafeCall = 0;
};

struct TSEHQuery {
    const void* ExceptionObject = nullptr;  // a polymorphic object, or null
    uint32_t Address = 0;                   // where the exception was raised
    const void* ChainHead = nullptr;        // null: the calling thread's chain (fs:[0])
    bool ForceHandled = false;
    // The program's units are still starting or already ending: a single
    // handling frame then is the run time's own and does not count.
    bool UnitsStartingOrEnding = false;
    // This module is a library inside a host that carries its own reporter.
    bool HostCarriesReporter = false;
    uint16_t HandlingOptions = 0;  // kReportSafeCallAgain: a safecall frame does not handle
};

struct TSEHVerdict {
    bool Handled = false;
    TSEHHandlerKind FirstKind = TSEHHandlerKind::None;
    // 2: the exception was raised inside the first handling block (a raise
    // from an except block), so it counts as not handled; 1: a safecall
    // frame was overruled by the options.
    uint8_t Verdict = 0;
    uint32_t FrameCount = 0;
};

// The analysis with its cache of the last 10 (class, address, chain head)
// triples. Thread-safe.
class TSEHAnalyzer {
public:
    void SetRunTimeHandlers(const TSEHRunTimeHandlers& handlers);
    TSEHVerdict IsHandledBySEH(const TSEHQuery& query);

    static constexpr size_t kCacheSize = 10;

private:
    struct CacheEntry {
        const std::type_info* Class;
        uint32_t Address;
        const void* ChainHead;
        TSEHVerdict Walked;
    };

    TSEHVerdict Walk(const TSEHQuery& query, const void* head) const;
    TSEHHandlerKind Classify(uint32_t handler) const;

    std::mutex lock_;
    TSEHRunTimeHandlers handlers_;
    std::deque<CacheEntry> cache_;
};

}  // namespace crashreport
