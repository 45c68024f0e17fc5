#pragma once

#include "crashreport/capture/EThreadExceptionData.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the capture machinery meets the call-stack code: copying the raising
// thread's stack at the raise, and building the call stack on the handling
// thread. The defaults copy the used stack into the thread's own block (no
// allocation: the copy may be taken inside a fault) and resolve the return
// addresses found in it against the modules' debug information; a test may
// hand in other routines with the capture's seams.
namespace crashreport {

class TRavelinStackList;

struct TCapturedFrame {
    uintptr_t Address = 0;
    std::string ModuleName;
    std::string UnitName;
    std::string ClassName;
    std::string ProcedureName;
    int Line = 0;
    int Offset = 0;
};
using TCapturedStack = std::vector<TCapturedFrame>;

struct TCallStackServices {
    // Runs in the raising thread, possibly inside a fault: no allocation.
    // Copies what a later stack walk needs, from `stackPointer` up to
    // `stackTop`, into `data`.
    void (*copyRaisingStack)(TThreadExceptionData& data, uintptr_t stackPointer, uintptr_t stackTop) = nullptr;
    // Runs on the handling thread: the call stack of an exception raised at
    // `address`, from the facts copied at the raise.
    TCapturedStack (*buildCallStack)(const void* address, const TThreadExceptionData& data) = nullptr;
};

// The services of the capture in force (its seams), the defaults while none
// is started.
const TCallStackServices& CallStackServices();

// The defaults.
void CopyUsedStack(TThreadExceptionData& data, uintptr_t stackPointer, uintptr_t stackTop);
// The raise address first, then every return address of the copy, each
// resolved to its module, unit, class, procedure and line as far as the
// module's debug information allows.
TCapturedStack ResolvedCallStack(const void* address, const TThreadExceptionData& data);

// A code address inside an executable section of a loaded module that
// follows a CALL instruction.
bool IsReturnAddress(uintptr_t address);

// A stack given as text (CallRavelin) as entries of `threadID`'s call stack:
// kind 4 with a line, else 3; the first one flagged as the raise; each
// entry's module a record that holds only its file name.
void AppendCapturedStack(const TCapturedStack& stack, uint32_t threadID, TRavelinStackList& list);

}  // namespace crashreport
