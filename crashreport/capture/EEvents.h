#pragma once

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/capture/EExceptionRecords.h"
#include "crashreport/core/ECurrentException.h"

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
// reporter data of a compatible version. The record of the exception whose
// events run (CurrentExceptionRecord) is kept in the store of the current
// exception (ECurrentException.h).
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

// This module's handlers. Each handler runs guarded: a processor fault or a
// C++ exception inside it ends that handler only, as the reporter's internal
// error labelled "ExceptionLog.<event>" (ExceptionNotify ...
// CustomButtonClickNotify); the next handler sees the values the faulting
// one was given.
void DoExceptionNotify(const TRavelinExceptionRecord& record, bool& handled);
void DoHandledExceptionNotify(const TRavelinExceptionRecord& record, bool& handled);
void DoExceptionActionNotify(const TRavelinExceptionRecord& record, uint32_t action, bool& execute);
void DoExceptionErrorNotify(const TRavelinExceptionRecord& record, uint32_t action, bool& retry);
void DoCustomDataRequest(const TRavelinExceptionRecord& record, TTextLines& lines);
void DoAttachedFilesRequest(const TRavelinExceptionRecord& record, TTextLines& files);
void DoCustomWebFieldsRequest(const TRavelinExceptionRecord& record, TTextLines& fields);
void DoCustomButtonClick(const TRavelinExceptionRecord& record, bool& closeDialog);
void DoPasswordRequest(std::string& password);

// The same events in the module that raised the exception of `record`
// (the one whose code holds its address); nothing happens when that is this
// module, or it has no compatible reporter data or no such export. Guarded
// as the Do routines are.
void ForwardExceptionNotify(const TRavelinExceptionRecord& record, bool& handled);
void ForwardHandledExceptionNotify(const TRavelinExceptionRecord& record, bool& handled);
void ForwardExceptionActionNotify(const TRavelinExceptionRecord& record, uint32_t action, bool& execute);
void ForwardExceptionErrorNotify(const TRavelinExceptionRecord& record, uint32_t action, bool& retry);
void ForwardCustomDataRequest(const TRavelinExceptionRecord& record, TTextLines& lines);
void ForwardAttachedFilesRequest(const TRavelinExceptionRecord& record, TTextLines& files);
void ForwardCustomWebFieldsRequest(const TRavelinExceptionRecord& record, TTextLines& fields);
void ForwardCustomButtonClick(const TRavelinExceptionRecord& record, bool& closeDialog);

// The raising module's handlers first, then this module's.
void CustomDataRequest(const TRavelinExceptionRecord& record, TTextLines& lines);
void AttachedFilesRequest(const TRavelinExceptionRecord& record, TTextLines& files);
void CustomWebFieldsRequest(const TRavelinExceptionRecord& record, TTextLines& fields);

// The password of `module`'s enciphered debug data, asked of that module's
// handlers ("Ravelin_PasswordRequestEventEx", else
// "Ravelin_PasswordRequestEvent"); unchanged when it exports neither.
void RequestModulePassword(HMODULE module, std::string& password);
// The password request of a modules list: of the module's own handlers,
// and when they were refused, of this module's.
std::string AskModulePassword(const TRavelinModuleInfo& module);

}  // namespace crashreport
