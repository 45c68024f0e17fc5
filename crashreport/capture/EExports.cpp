/*
 * Turns exceptions handed in from outside into dispatch requests for the reporter.
 * ExceptionManager checks the raw pointer, reads its type and passes it to ExceptionManagerFor.
 * ExceptionManagerFor holds the handler lock, falls back to the thread's remembered raise when no
 * object is given, marks where the stack walk starts and calls DispatchException. CallRavelin
 * takes an exception described only as text. It first tries the host program's own export;
 * otherwise it parses the stack text into frames, wraps the class and message in a
 * TActiveXException and dispatches it with that prebuilt stack.
 */
#include "crashreport/capture/EExports.h"

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EHookExports.h"
#include "crashreport/capture/EHostForwarding.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/core/ECurrentException.h"
#include "crashreport/manager/EObjectChecks.h"
#include "framework/CodePage.h"

#include <cstdlib>

namespace crashreport {
namespace {

// Text made only of spaces, tabs, CR and LF, or empty text, gives an empty string; "  0040A1B2 "
// gives "0040A1B2".
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool ExceptionManagerFor(TExceptionObjectRef exception, const void* address, TCallerKind callerKind, HMODULE module,
                         std::shared_ptr<const void> owner) {
    THandlerLockScope lock;
    // True leaves the exception to normal handling: the framework handler then runs the
    // application's own handler.
    if (!IsHandlingSwitchOn() || !IsThreadHandled(GetCurrentThreadId())) return true;
    // Read from the remembered raise whether or not the caller passed an object.
    uint8_t raiseFlag = CurrentException().Flag;
    if (!exception.Object) {
        const TCurrentException last = CurrentException();
        if (!IsValidObject(last.Object)) return true;
        exception = {last.Object, ObjectTypeInfo(last.Object)};
        address = last.Address;
        // The owner belonged to the passed object, not the remembered one, so it is dropped.
        owner = nullptr;
    }
    // Only the first entry on a thread sets WalkStart, to this function's frame; a value already
    // set, e.g. from a context's Esp by Ravelin_CallExceptObject, is kept.
    if (TThreadExceptionData* data = CurrentThreadExceptionData(); data && data->WalkStart == 0) {
        data->WalkStart = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    }
    TDispatchRequest request;
    request.Exception = exception;
    request.ExceptionOwner = std::move(owner);
    request.ExceptAddress = address;
    request.RaiseFlag = raiseFlag;
    request.Module = module;
    request.CallerKind = callerKind;
    return DispatchException(request);
}

TCapturedStack ParseCallStackText(const std::string& text) {
    TCapturedStack stack;
    for (const std::string& line : TextLines(text)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
            fields.push_back(Trim(line.substr(start, bar - start)));
        }
        fields.push_back(Trim(line.substr(start)));
        // A blank line gives one field and any other count is skipped, so such lines add no frame.
        if (fields.size() != 7) continue;
        TCapturedFrame frame;
        // Text that does not parse gives 0, as atoi does for the line and offset.
        frame.Address = std::strtoul(fields[0].c_str(), nullptr, 16);
        frame.ModuleName = fields[1];
        frame.UnitName = fields[2];
        frame.ClassName = fields[3];
        frame.ProcedureName = fields[4];
        frame.Line = std::atoi(fields[5].c_str());
        frame.Offset = std::atoi(fields[6].c_str());
        // rfind splits at the last dot: "A.B.C" gives class "A.B" and procedure "C".
        const size_t dot = frame.ProcedureName.rfind('.');
        if (frame.ClassName.empty() && dot != std::string::npos) {
            frame.ClassName = frame.ProcedureName.substr(0, dot);
            frame.ProcedureName = frame.ProcedureName.substr(dot + 1);
        }
        stack.push_back(std::move(frame));
    }
    return stack;
}

}  // namespace crashreport

using namespace crashreport;

BOOL WINAPI ExceptionManager(const void* exceptObject, const void* exceptAddress, uint8_t callerKind, HMODULE module) {
    // An invalid pointer goes on as null, so ExceptionManagerFor uses the thread's remembered
    // raise instead.
    const TExceptionObjectRef exception{IsValidObject(exceptObject) ? exceptObject : nullptr,
                                        ObjectTypeInfo(exceptObject)};
    return ExceptionManagerFor(exception, exceptAddress, static_cast<TCallerKind>(callerKind), module);
}

void WINAPI CallRavelin(const char* classNameText, const char* messageText, const char* callStackText) {
    // A library hands the text to its host's reporter while that one runs.
    if (ForwardToMainModule() && HostReporterRunning()) {
        auto* host = HostExport(&CallRavelin, "CallRavelin");
        // When this module is itself the host, the export is this function, and calling it would
        // loop.
        if (host && host != &CallRavelin) {
            host(classNameText, messageText, callStackText);
            return;
        }
    }
    // Null texts count as empty, giving no frames and an empty class and message.
    const TCapturedStack stack = ParseCallStackText(callStackText ? callStackText : "");
    const auto exception = std::make_shared<TActiveXException>(
        classNameText ? classNameText : "", framework::Cp936ToUtf8(messageText ? messageText : ""));
    TRavelinModuleOptionsEx& options = CurrentRavelinOptions();
    // A stack given as text has no registers and no code to show.
    options.Set(&TRavelinOptionValues::LogOptions,
                WithOption(options.values().LogOptions, log_options::kAssemblerAndCPU, false));
    TDispatchRequest request;
    request.Exception = {exception.get(), &typeid(*exception)};
    request.ExceptionOwner = exception;
    // The first parsed frame's address is taken as the exception's address; with no frames it is
    // null.
    request.ExceptAddress = stack.empty() ? nullptr : reinterpret_cast<const void*>(stack.front().Address);
    request.PrebuiltStack = &stack;
    request.Module = ThisModule();
    DispatchException(request);
}
