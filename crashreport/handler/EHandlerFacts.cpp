/*
 * Works out what the handler's stages share about one exception, and changes nothing: the module's
 * file name in code page 936, the class name, the report's message, the leak entries, and the log
 * and screenshot file names. The message is chosen in order: first an access violation's own
 * Windows wording, then a note that reading the message faulted, then the message copied while the
 * raising thread waited.
 */
#include "crashreport/handler/EHandlerFacts.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/handler/ELeakExceptions.h"
#include "crashreport/log/EReportFiles.h"
#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/report/EReportGeneral.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <cstdio>
#include <optional>
#include <typeinfo>

namespace crashreport {
namespace {

// The access violation's own words, when its Windows record can be read
// and the address lies in a module.
std::optional<std::string> AccessViolationText(const TExceptionHandlingRequest& request, uintptr_t address) {
    // Only an access-violation object qualifies, and its Windows record is checked with
    // IsValidBlockAddr before any field of it is read.
    if (!request.Exception.InheritsFrom("EAccessViolation")) return std::nullopt;
    const EXCEPTION_RECORD* record = request.Params.ExceptionRecordPtr;
    // An access violation carries two parameters, the access kind and the address accessed; with
    // fewer there is nothing to word.
    if (!record || !IsValidBlockAddr(record, sizeof *record) || record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        record->NumberParameters < 2) {
        return std::nullopt;
    }
    const HMODULE module = ModuleOfAddress(reinterpret_cast<const void*>(address));
    // An address that lies in no loaded module gives no module name, so the caller falls back to
    // the exception's message.
    if (!module) return std::nullopt;
    // Both addresses are cut to 32 bits, and the write flag is true only for access kind 1.
    return AccessViolationMessage(static_cast<uint32_t>(address), ExtractFileName(ModuleFileOf(module)),
                                  record->ExceptionInformation[0] == 1,
                                  static_cast<uint32_t>(record->ExceptionInformation[1]));
}

}  // namespace

std::string ModuleFileOf(HMODULE module) { return framework::WideToCp936(framework::ModuleFileName(module)); }

std::string ExceptionClassNameOf(const TExceptionHandlingRequest& request) {
    // With no type, nothing can name the class, so the text for a null type is used.
    return request.Exception.Type ? request.Exception.ClassName() : ExceptionClassText(nullptr);
}

std::string ExceptionMessageOf(const TExceptionHandlingRequest& request, uintptr_t address) {
    // The access-violation wording is tried only for objects that also pass this std::exception
    // check.
    if (!request.Exception.InheritsFrom("std::exception")) return ExceptionMessageText(std::nullopt);
    if (const std::optional<std::string> violation = AccessViolationText(request, address)) {
        return ExceptionMessageText(*violation);
    }
    // Read while the raising thread waited (TRaiseCopies).
    const TRaiseCopies* copies = request.Copies.get();
    // The message faulted when it was read, so the report gives that fault's code and address
    // instead of failing.
    if (copies && copies->MessageFault) {
        const EXCEPTION_RECORD& fault = *copies->MessageFault;
        char text[128];
        std::snprintf(text, sizeof text, "The exception's message cannot be read (exception %08lX at address %08lX).",
                      fault.ExceptionCode, reinterpret_cast<unsigned long>(fault.ExceptionAddress));
        return text;
    }
    // Missing copies, or copies without a message, give ExceptionMessageText an empty string.
    return ExceptionMessageText(copies && copies->Message ? *copies->Message : std::string());
}

const TRavelinStackList* LeakEntriesOf(const TExceptionObjectRef& exception) {
    // The type must match exactly by typeid, so a class derived from EMemoryLeak gets nullptr; the
    // pointer lives only as long as the exception object.
    if (!exception.Object || !exception.Type || *exception.Type != typeid(EMemoryLeak)) return nullptr;
    return &static_cast<const EMemoryLeak*>(exception.Object)->Entries();
}

std::string LogFileNameOf(const TRavelinModuleOptions& options, const std::string& moduleName) {
    return options.ExpandText(options.GetLogFileName(moduleName));
}

std::string HandlerScreenshotFileName(const TRavelinModuleOptions& options) {
    return GetScreenshotFileName(GetReportFileSettings(options, GetTempDir()));
}

}  // namespace crashreport
