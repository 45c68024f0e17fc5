#include "crashreport/report/EExceptionID.h"

#include "crashreport/report/EHash.h"

#include <cstdio>

namespace crashreport {

std::string ExceptionIDText(std::string_view mainModuleText, std::string_view exceptionModuleText,
                            std::string_view exceptionClassName, const TRavelinStackList& callStack) {
    std::string text = std::string(mainModuleText) + std::string(exceptionModuleText) + std::string(exceptionClassName);
    if (callStack.Count() == 0 || !callStack.GetItem(0).Module) return text;
    const HMODULE module = callStack.GetItem(0).Module->Handle;
    for (size_t i = 0; i < callStack.Count(); ++i) {
        const TRavelinDebugInfo& entry = callStack.GetItem(i);
        if (!entry.Module || entry.Module->Handle != module || entry.Kind == TRavelinDebugKind::NoModule) continue;
        text += entry.UnitName + entry.ClassName + entry.ProcedureName;
        if (entry.Kind == TRavelinDebugKind::Line) {
            text += std::to_string(entry.Line);
        } else {
            // The offset in the module stays when the module loads elsewhere.
            char offset[16];
            std::snprintf(offset, sizeof(offset), "+%X",
                          static_cast<unsigned>(entry.Address - reinterpret_cast<uintptr_t>(module)));
            text += offset;
        }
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
