#pragma once

#include "crashreport/capture/EThreadExceptionData.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the capture machinery meets the call-stack code: copying the raising
// thread's stack at the raise, and building the call stack on the handling
// thread. Until the call-stack code plugs in its own routines, the default
// ones copy the used stack and list the return addresses found in it, each
// with its module only.
namespace crashreport {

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
    void (*copyRaisingStack)(TThreadExceptionData& data, uintptr_t stackPointer, uintptr_t stackTop);
    // Runs on the handling thread: the call stack of an exception raised at
    // `address`, from the facts copied at the raise.
    TCapturedStack (*buildCallStack)(const void* address, const TThreadExceptionData& data);
};

// The services in force (the defaults unless replaced).
const TCallStackServices& CallStackServices();
// Replaces the services; a null member keeps the default one.
void SetCallStackServices(const TCallStackServices& services);

// The defaults.
void CopyUsedStack(TThreadExceptionData& data, uintptr_t stackPointer, uintptr_t stackTop);
TCapturedStack ReturnAddressesStack(const void* address, const TThreadExceptionData& data);

// A code address inside an executable section of a loaded module that
// follows a CALL instruction.
bool IsReturnAddress(uintptr_t address);

}  // namespace crashreport
