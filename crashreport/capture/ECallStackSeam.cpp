/*
 * Supplies the default call-stack services and the conversions around them. CallStackServices
 * hands out the running capture's services, or the built-in CopyUsedStack and ResolvedCallStack
 * pair while no capture is in force. CopyUsedStack fills the thread's fixed buffer at the raise;
 * ResolvedCallStack later scans that buffer with BuildCallStack and flattens its entries into
 * TCapturedFrame values, and AppendCapturedStack turns such frames back into list entries.
 * IsReturnAddress tests one address for following a call.
 */
#include "crashreport/capture/ECallStackSeam.h"

#include "crashreport/callstack/ECallStack.h"
#include "crashreport/callstack/EModulesList.h"
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/core/ECoreText.h"

#include <algorithm>
#include <cstring>

namespace crashreport {
namespace {

// Frames past this count are dropped by ResolvedCallStack; the list itself is built in full before
// the cut.
constexpr size_t kMaxFrames = 100;

bool IsExecutableImage(uintptr_t address) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof(info)) != sizeof(info)) return false;
    constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // Only committed pages mapped from an image file with some execute right pass; code in heap or
    // stack memory fails.
    return info.State == MEM_COMMIT && info.Type == MEM_IMAGE && (info.Protect & kExecutable) != 0;
}

}  // namespace

const TCallStackServices& CallStackServices() {
    // Static, so the returned reference outlives the call.
    static constexpr TCallStackServices defaults{CopyUsedStack, ResolvedCallStack};
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? runtime->CallStack() : defaults;
}

void CopyUsedStack(TThreadExceptionData& data, uintptr_t stackPointer, uintptr_t stackTop) {
    data.Stack.Base = stackPointer;
    // Size is zeroed first, so a null pointer or inverted range leaves an empty copy that still
    // records the pointer as Base.
    data.Stack.Size = 0;
    if (stackPointer == 0 || stackTop <= stackPointer) return;
    // The used part of a thread's stack is committed from its stack pointer
    // up to its top, so it reads without a test.
    data.Stack.Size = std::min<size_t>(stackTop - stackPointer, sizeof(data.Stack.Bytes));
    std::memcpy(data.Stack.Bytes, reinterpret_cast<const void*>(stackPointer), data.Stack.Size);
}

bool IsReturnAddress(uintptr_t address) {
    // Addresses below 0x10000 fail at once; both the address and the byte 7 before it must lie in
    // executable image memory before CallSiteOf reads back over them, and a non-zero result counts
    // as a call site.
    if (address < 0x10000 || !IsExecutableImage(address) || !IsExecutableImage(address - 7)) return false;
    uint32_t target = 0;
    return CallSiteOf(static_cast<uint32_t>(address), target) != 0;
}

TCapturedStack ResolvedCallStack(const void* address, const TThreadExceptionData& data) {
    // A fresh modules list per call, so each build reads the modules anew.
    TRavelinModulesList modules;
    TRavelinStackList list;
    TCallStackRequest request;
    request.RaiseAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    request.StackStart = data.Stack.Bytes;
    request.StackEnd = data.Stack.Bytes + data.Stack.Size;
    request.KindsMask = KindBit(TRavelinDebugKind::NoModule) | KindBit(TRavelinDebugKind::ModuleOnly) |
                        KindBit(TRavelinDebugKind::Procedure) | KindBit(TRavelinDebugKind::Unit) |
                        KindBit(TRavelinDebugKind::Line);
    BuildCallStack(modules, list, request);
    TCapturedStack stack;
    for (size_t i = 0; i < list.Count() && stack.size() < kMaxFrames; ++i) {
        const TRavelinDebugInfo& entry = list.GetItem(i);
        TCapturedFrame frame;
        frame.Address = entry.Address;
        // Only the file name part of the module's path; empty when no module holds the address.
        frame.ModuleName = entry.Module ? ExtractFileName(entry.Module->FileName) : std::string();
        frame.UnitName = entry.UnitName;
        frame.ClassName = entry.ClassName;
        frame.ProcedureName = entry.ProcedureName;
        frame.Line = static_cast<int>(entry.Line);
        frame.Offset = static_cast<int>(entry.LineOffset);
        stack.push_back(std::move(frame));
    }
    return stack;
}

void AppendCapturedStack(const TCapturedStack& stack, uint32_t threadID, TRavelinStackList& list) {
    for (const TCapturedFrame& frame : stack) {
        TRavelinDebugInfo entry;
        // A positive line makes a line entry, otherwise a unit entry; negative lines and offsets
        // are clamped to 0 below.
        entry.Kind = frame.Line > 0 ? TRavelinDebugKind::Line : TRavelinDebugKind::Unit;
        // Each frame gets its own module record, holding only the file name.
        auto module = std::make_shared<TRavelinModuleInfo>();
        module->FileName = frame.ModuleName;
        entry.Module = std::move(module);
        entry.ThreadID = threadID;
        entry.Flag1 = 1;
        // Compared by address, so only the first element is flagged even when a later frame holds
        // equal values.
        entry.Flag2 = &frame == &stack.front() ? 1 : 0;
        entry.Address = static_cast<uint32_t>(frame.Address);
        entry.UnitName = frame.UnitName;
        entry.ClassName = frame.ClassName;
        entry.ProcedureName = frame.ProcedureName;
        entry.Line = static_cast<uint32_t>(std::max(frame.Line, 0));
        entry.LineOffset = static_cast<uint32_t>(std::max(frame.Offset, 0));
        list.Add(std::move(entry));
    }
}

}  // namespace crashreport
