#pragma once

#include "crashreport/capture/EExceptionRecords.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The events by which the reporter asks the program for decisions and data
// while an exception is handled. Handlers come from two places: handler
// objects the program registers, and one set of process-wide procedures
// (GlobalEventProcedures). A Do routine runs this module's handlers newest
// first, then the process-wide procedure; each sees what the previous one
// left. A Forward routine runs the same event in the module that raised the
// current exception, through that module's exported entry point (the
// Ravelin_*Event exports, EEventExports.cpp), when that module carries
// reporter data of a compatible version.
namespace crashreport {

using TTextLines = std::vector<std::string>;

// Each slot is "assigned" when it holds a callable.
struct TRavelinEventHandlers {
    std::function<void(const TRavelinExceptionRecord&, bool& handled)> ExceptionNotify;
    std::function<void(const TRavelinExceptionRecord&, bool& handled)> HandledExceptionNotify;
    std::function<void(const TRavelinExceptionRecord&, uint32_t action, bool& execute)> ExceptionActionNotify;
    std::function<void(const TRavelinExceptionRecord&, uint32_t action, bool& retry)> ExceptionErrorNotify;
    std::function<void(std::string& password)> PasswordRequest;
    std::function<void(const TRavelinExceptionRecord&, TTextLines& lines)> CustomDataRequest;
    std::function<void(const TRavelinExceptionRecord&, TTextLines& files)> AttachedFilesRequest;
    std::function<void(const TRavelinExceptionRecord&, TTextLines& fields)> CustomWebFieldsRequest;
    std::function<void(const TRavelinExceptionRecord&, bool& closeDialog)> CustomButtonClickNotify;
};

// The longest password an event may give.
inline constexpr size_t kMaxPasswordLength = 255;

// Registration of handler objects; the list holds a share of each until it
// is unregistered.
void RegisterEventHandlers(const std::shared_ptr<const TRavelinEventHandlers>& handlers);
void UnregisterEventHandlers(const std::shared_ptr<const TRavelinEventHandlers>& handlers);

// The process-wide procedures, run after the registered handlers; all
// unassigned at start. Set them before exceptions may be handled.
TRavelinEventHandlers& GlobalEventProcedures();

// The exception whose events are running; the central handler sets it
// before the report is built.
const TRavelinExceptionRecord& CurrentExceptionRecord();
void SetCurrentExceptionRecord(const TRavelinExceptionRecord& record);

// This module's handlers, over the current exception record.
void DoExceptionNotify(bool& handled);
void DoHandledExceptionNotify(bool& handled);
void DoExceptionActionNotify(uint32_t action, bool& execute);
void DoExceptionErrorNotify(uint32_t action, bool& retry);
void DoPasswordRequest(std::string& password);
void DoCustomDataRequest(TTextLines& lines);
void DoAttachedFilesRequest(TTextLines& files);
void DoCustomWebFieldsRequest(TTextLines& fields);
void DoCustomButtonClick(bool& closeDialog);

// The same events in the module that raised the current exception; nothing
// happens when that is this module, or it has no compatible reporter data
// or no such export.
void ForwardExceptionNotify(bool& handled);
void ForwardHandledExceptionNotify(bool& handled);
void ForwardExceptionActionNotify(uint32_t action, bool& execute);
void ForwardExceptionErrorNotify(uint32_t action, bool& retry);
void ForwardCustomDataRequest(TTextLines& lines);
void ForwardAttachedFilesRequest(TTextLines& files);
void ForwardCustomWebFieldsRequest(TTextLines& fields);
void ForwardCustomButtonClick(bool& closeDialog);

// The raising module's handlers first, then this module's.
void CustomDataRequest(TTextLines& lines);
void AttachedFilesRequest(TTextLines& files);
void CustomWebFieldsRequest(TTextLines& fields);

// The password of `module`'s enciphered debug data, asked of that module's
// handlers ("Ravelin_PasswordRequestEventEx", else
// "Ravelin_PasswordRequestEvent"); unchanged when it exports neither.
void RequestModulePassword(HMODULE module, std::string& password);

}  // namespace crashreport
