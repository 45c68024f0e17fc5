/*
 * Formats call-stack entries as text for the internal-error report and connects those formatters
 * to the report's services. Both texts build on Location and Names, so an address reads the same
 * in either.
 */
#include "crashreport/callstack/ECallStackText.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/core/EOSInfo.h"

#include <cstdio>

namespace crashreport {
namespace {

constexpr char kContinuationIndent[] = "            ";

std::string Location(const TRavelinDebugInfo& entry) {
    // An entry without a module shows handle 00000000 and no file name.
    const auto handle = entry.Module ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.Module->Handle)) : 0;
    return "$" + Hex8(entry.Address) + " - [" + Hex8(handle) + "] " + (entry.Module ? entry.Module->FileName : "");
}

std::string Names(const TRavelinDebugInfo& entry) {
    return entry.UnitName + " - " + entry.ClassName + " - " + entry.ProcedureName + " - " +
           std::to_string(entry.Line) + "[" + std::to_string(entry.LineOffset) + "]";
}

}  // namespace

std::string DescribeAddress(TRavelinModulesList& modules, uint32_t address) {
    TRavelinDebugInfo entry;
    GetAddressInfo(modules, address, GetCurrentThreadId(), entry, 0, 0);
    return Location(entry) + " - " + Names(entry);
}

std::string CallStackLines(const TRavelinStackList& stack) {
    std::string text;
    for (size_t i = 0; i < stack.Count(); ++i) {
        const TRavelinDebugInfo& entry = stack.GetItem(i);
        char index[4];
        // The index keeps only the low byte, so entry 256 is numbered 00 again. Four characters
        // hold the two digits and the terminator.
        std::snprintf(index, sizeof index, "%02X", static_cast<unsigned>(i & 0xFF));
        if (i > 0) text += kContinuationIndent;
        text += std::string(index) + " " + Location(entry) + " " +
                (entry.Kind == TRavelinDebugKind::Line ? "- " + Names(entry) : std::string()) + "\r\n";
    }
    return text;
}

std::string CallStackText(TRavelinModulesList& modules) {
    TCallStackRequest request;
    // The scan starts at this function's own frame and runs to the stack base. Every kind except
    // NoModule is listed, so entries that BuildCallStack marked NoModule as repeats are left out.
    request.StackStart = __builtin_frame_address(0);
    request.StackEnd = GetStackBase();
    request.ThreadID = GetCurrentThreadId();
    request.KindsMask = KindBit(TRavelinDebugKind::ModuleOnly) | KindBit(TRavelinDebugKind::Procedure) |
                        KindBit(TRavelinDebugKind::Unit) | KindBit(TRavelinDebugKind::Line);
    TRavelinStackList stack;
    BuildCallStack(modules, stack, request);
    return CallStackLines(stack);
}

void SetInternalErrorCallStack(TInternalErrorServices& services, TRavelinModulesList& modules) {
    // Both lambdas hold `modules` by reference. DescribeAddress tags its entry with the ID of
    // whichever thread calls it.
    services.describeAddress = [&modules](const void* address) {
        return DescribeAddress(modules, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
    };
    services.callStackText = [&modules] { return CallStackText(modules); };
}

}  // namespace crashreport
