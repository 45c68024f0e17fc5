/*
 * Derives a short exception identifier from a text. The text joins the main module text, the
 * exception module text and the exception class name with details from the call stack. The stack
 * adds the unit, class, procedure and line number of each line entry that lies in the same module
 * as the top entry. ComputeExceptionID prints the CRC16 of that text with "%04X".
 */
#include "crashreport/report/EExceptionID.h"

#include "crashreport/codecs/EHash.h"

#include <cstdio>

namespace crashreport {
namespace {

// Entries of a stack given as text carry a module record of its file name
// alone.
bool SameModule(const TRavelinModuleInfo& a, const TRavelinModuleInfo& b) {
    // Both the handle and the file name must match, so a module record that carries only a file
    // name does not match one that also has a handle.
    return a.Handle == b.Handle && a.FileName == b.FileName;
}

}  // namespace

std::string ExceptionIDText(std::string_view mainModuleText, std::string_view exceptionModuleText,
                            std::string_view exceptionClassName, const TRavelinStackList& callStack) {
    std::string text = std::string(mainModuleText) + std::string(exceptionModuleText) + std::string(exceptionClassName);
    // With an empty stack, or a top entry that has no module, only the three texts count.
    if (callStack.Count() == 0 || !callStack.GetItem(0).Module) return text;
    const TRavelinModuleInfo& module = *callStack.GetItem(0).Module;
    for (size_t i = 0; i < callStack.Count(); ++i) {
        const TRavelinDebugInfo& entry = callStack.GetItem(i);
        // Crashes that pass the same lines of the top module get the same text even when their
        // frames in other modules differ.
        if (entry.Kind != TRavelinDebugKind::Line || !entry.Module || !SameModule(*entry.Module, module)) continue;
        text += entry.UnitName + entry.ClassName + entry.ProcedureName + std::to_string(entry.Line);
    }
    return text;
}

std::string ComputeExceptionID(std::string_view mainModuleText, std::string_view exceptionModuleText,
                               std::string_view exceptionClassName, const TRavelinStackList& callStack) {
    char id[8];
    std::snprintf(id, sizeof(id), "%04X",
                  GetCRC16(ExceptionIDText(mainModuleText, exceptionModuleText, exceptionClassName, callStack)));
    return id;
}

}  // namespace crashreport
