/*
 * Keeps the registry of event handler sets and runs an event's handlers in a fixed order. The
 * registered sets run first, newest first, followed by the process-wide procedures. A single guard
 * turns a fault or C++ exception in any handler into an internal error of the reporter. The Do
 * functions run this module's handlers. The Forward functions find the same event exported by the
 * module that raised the exception and call it there, passing flags as bytes and text lists
 * through ExchangeLines. The request functions for custom data, attached files and web fields run
 * the raising module's handlers first and then this module's, over the same list.
 */
#include "crashreport/capture/EEvents.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/callstack/ERVData.h"
#include "crashreport/capture/EEventExports.h"
#include "crashreport/capture/EExternalExceptions.h"
#include "crashreport/capture/EHookExports.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreUnits.h"
#include "framework/FaultGuard.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace crashreport {
namespace {

// Guards `registered` only, and is held just long enough to copy or change the list.
std::mutex registryLock;
// Shared pointers let a run's snapshot keep a set alive even when that set is unregistered in the
// meantime.
std::vector<std::shared_ptr<const TRavelinEventHandlers>> registered;
// GlobalEventProcedures hands this out by reference. Its assigned slots run after every registered
// set.
TRavelinEventHandlers globalProcedures;

// One handler of `event`: what goes wrong inside it is its own failure, an
// internal error of the reporter, never the end of the report or of the
// program. One body serves every event; RunGuarded hands each call in.
void RunGuardedCall(const char* event, void (*call)(void*), void* context) {
    // Example: the ExceptionNotify event gives the label "ExceptionLog.ExceptionNotify".
    const std::string label = std::string("ExceptionLog.") + event;
    try {
        // A fault in the call comes back as its Windows record; an empty result means the call
        // returned without one.
        const std::optional<EXCEPTION_RECORD> fault = framework::CallCatchingFaults([&] { call(context); });
        if (!fault) return;
        TExternalExceptionStorage storage;
        // The EExternal is built in place in `storage`. std::make_exception_ptr takes its argument
        // by value, so the object can be destroyed right after the report.
        EExternal* exception = MakeExternalException(*fault, fault->ExceptionAddress, storage);
        ReportInternalError(label, std::make_exception_ptr(*exception));
        exception->~EExternal();
    } catch (...) {
        // Ends here both a C++ exception thrown by the handler and one thrown while the fault was
        // being turned into a report.
        ReportInternalError(label, std::current_exception());
    }
}

template <typename Call>
void RunGuarded(const char* event, Call call) {
    // The lambda travels as a void pointer through a captureless lambda converted to a plain
    // function pointer. This way every event shares one non-template guard body. `call` lives on
    // this frame, which outlasts the guarded call.
    RunGuardedCall(event, [](void* context) { (*static_cast<Call*>(context))(); }, &call);
}

// The registered handlers, newest first, then the process-wide procedures:
// every one whose slot for the event is assigned.
template <typename Slot, typename... Arguments>
void RunHandlers(const char* event, Slot TRavelinEventHandlers::*slot, Arguments&... arguments) {
    std::vector<std::shared_ptr<const TRavelinEventHandlers>> snapshot;
    {
        // The list is copied under the lock and then run with the lock released. A handler that
        // registers or unregisters would otherwise block on the non-recursive mutex.
        std::lock_guard lock(registryLock);
        snapshot.assign(registered.rbegin(), registered.rend());
    }
    // Arguments go by reference, so each handler sees what the ones before it changed; for
    // example, a handled flag set by one set reaches the next. A failing handler ends only its own
    // call.
    for (const auto& handlers : snapshot) {
        if ((*handlers).*slot) RunGuarded(event, [&] { ((*handlers).*slot)(arguments...); });
    }
    if (globalProcedures.*slot) RunGuarded(event, [&] { (globalProcedures.*slot)(arguments...); });
}

// The export `name` of the module that raised the exception of `record`,
// typed as `declared`; null when the exception belongs to this module or
// the raising module cannot take the call.
template <typename Function>
Function* RaisingModuleExport(const TRavelinExceptionRecord& record, Function* declared, const char* name) {
    HMODULE module = ModuleOfAddress(record.ExceptionAddress);
    // The module that holds the exception address decides. No module, or this module, gives null.
    if (!module || module == ThisModule()) return nullptr;
    const std::optional<TRVDataContents> contents = ReadRVDataResource(GetRVDataResource(module), false);
    // Only a module carrying an RV data resource of a compatible version is called.
    if (!contents || !IsCompatibleRVDATAVersion(contents->Version)) return nullptr;
    return ModuleExport(module, declared, name);
}

// A flag through a byte of the export's form.
template <typename Call>
void PassFlag(bool& flag, Call call) {
    // The byte is always 0 or 1 on the way out; any nonzero byte on return reads as true.
    uint8_t byte = flag ? 1 : 0;
    call(&byte);
    flag = byte != 0;
}

}  // namespace

void RegisterEventHandlers(const std::shared_ptr<const TRavelinEventHandlers>& handlers) {
    std::lock_guard lock(registryLock);
    // There is no duplicate check: a set registered twice runs twice per event.
    registered.push_back(handlers);
}

void UnregisterEventHandlers(const std::shared_ptr<const TRavelinEventHandlers>& handlers) {
    std::lock_guard lock(registryLock);
    // Matches by pointer and removes every copy, so one call undoes repeated registrations.
    registered.erase(std::remove(registered.begin(), registered.end(), handlers), registered.end());
}

TRavelinEventHandlers& GlobalEventProcedures() { return globalProcedures; }

void DoExceptionNotify(const TRavelinExceptionRecord& record, bool& handled) {
    RunHandlers("ExceptionNotify", &TRavelinEventHandlers::ExceptionNotify, record, handled);
}
void DoHandledExceptionNotify(const TRavelinExceptionRecord& record, bool& handled) {
    RunHandlers("HandledExceptionNotify", &TRavelinEventHandlers::HandledExceptionNotify, record, handled);
}
void DoExceptionActionNotify(const TRavelinExceptionRecord& record, uint32_t action, bool& execute) {
    RunHandlers("ExceptionActionNotify", &TRavelinEventHandlers::ExceptionActionNotify, record, action, execute);
}
void DoExceptionErrorNotify(const TRavelinExceptionRecord& record, uint32_t action, bool& retry) {
    RunHandlers("ExceptionErrorNotify", &TRavelinEventHandlers::ExceptionErrorNotify, record, action, retry);
}
void DoCustomDataRequest(const TRavelinExceptionRecord& record, TTextLines& lines) {
    RunHandlers("CustomDataRequest", &TRavelinEventHandlers::CustomDataRequest, record, lines);
}
void DoAttachedFilesRequest(const TRavelinExceptionRecord& record, TTextLines& files) {
    RunHandlers("AttachedFilesRequest", &TRavelinEventHandlers::AttachedFilesRequest, record, files);
}
void DoCustomWebFieldsRequest(const TRavelinExceptionRecord& record, TTextLines& fields) {
    RunHandlers("CustomWebFieldsRequest", &TRavelinEventHandlers::CustomWebFieldsRequest, record, fields);
}
void DoCustomButtonClick(const TRavelinExceptionRecord& record, bool& closeDialog) {
    RunHandlers("CustomButtonClickNotify", &TRavelinEventHandlers::CustomButtonClickNotify, record, closeDialog);
}

void DoPasswordRequest(std::string& password) {
    RunHandlers("PasswordRequest", &TRavelinEventHandlers::PasswordRequest, password);
    // Example: if a handler returns a password longer than kMaxPasswordLength, only its first
    // kMaxPasswordLength characters are kept. That is the size the exported password buffers are
    // given.
    if (password.size() > kMaxPasswordLength) password.resize(kMaxPasswordLength);
}

void ForwardExceptionNotify(const TRavelinExceptionRecord& record, bool& handled) {
    if (auto* call = RaisingModuleExport(record, &Ravelin_ExceptionNotifyEvent, "Ravelin_ExceptionNotifyEvent")) {
        // The other module's entry point makes the record current there and runs its handlers,
        // which change the flag through the byte. A fault in that module becomes an internal error
        // here.
        RunGuarded("ExceptionNotify", [&] { PassFlag(handled, [&](uint8_t* byte) { call(&record, byte); }); });
    }
}
void ForwardHandledExceptionNotify(const TRavelinExceptionRecord& record, bool& handled) {
    if (auto* call = RaisingModuleExport(record, &Ravelin_HandledExceptionNotifyEvent,
                                         "Ravelin_HandledExceptionNotifyEvent")) {
        RunGuarded("HandledExceptionNotify", [&] { PassFlag(handled, [&](uint8_t* byte) { call(&record, byte); }); });
    }
}
// The action and error events hand over a copy: the other module's
// handlers must not change the record of the report in progress.
void ForwardExceptionActionNotify(const TRavelinExceptionRecord& record, uint32_t action, bool& execute) {
    if (auto* call = RaisingModuleExport(record, &Ravelin_ExceptionActionNotifyEvent,
                                         "Ravelin_ExceptionActionNotifyEvent")) {
        const TRavelinExceptionRecord copy = record;
        RunGuarded("ExceptionActionNotify",
                   [&] { PassFlag(execute, [&](uint8_t* byte) { call(&copy, action, byte); }); });
    }
}
void ForwardExceptionErrorNotify(const TRavelinExceptionRecord& record, uint32_t action, bool& retry) {
    if (auto* call = RaisingModuleExport(record, &Ravelin_ExceptionErrorNotifyEvent,
                                         "Ravelin_ExceptionErrorNotifyEvent")) {
        const TRavelinExceptionRecord copy = record;
        RunGuarded("ExceptionErrorNotify", [&] { PassFlag(retry, [&](uint8_t* byte) { call(&copy, action, byte); }); });
    }
}
void ForwardCustomDataRequest(const TRavelinExceptionRecord& record, TTextLines& lines) {
    if (auto* call = RaisingModuleExport(record, &Ravelin_CustomDataRequestEventEx, "Ravelin_CustomDataRequestEventEx")) {
        RunGuarded("CustomDataRequest", [&] {
            // The lines go out joined by CR LF, and the list that comes back replaces `lines`.
            ExchangeLines(lines, [&](const TRavelinLinesExchange& exchange) { call(&record, &exchange); });
        });
    }
}
void ForwardAttachedFilesRequest(const TRavelinExceptionRecord& record, TTextLines& files) {
    if (auto* call = RaisingModuleExport(record, &Ravelin_AttachedFilesRequestEvent,
                                         "Ravelin_AttachedFilesRequestEvent")) {
        RunGuarded("AttachedFilesRequest", [&] {
            ExchangeLines(files, [&](const TRavelinLinesExchange& exchange) { call(&record, &exchange); });
        });
    }
}
void ForwardCustomWebFieldsRequest(const TRavelinExceptionRecord& record, TTextLines& fields) {
    if (auto* call = RaisingModuleExport(record, &Ravelin_CustomWebFieldsRequestEvent,
                                         "Ravelin_CustomWebFieldsRequestEvent")) {
        RunGuarded("CustomWebFieldsRequest", [&] {
            ExchangeLines(fields, [&](const TRavelinLinesExchange& exchange) { call(&record, &exchange); });
        });
    }
}
void ForwardCustomButtonClick(const TRavelinExceptionRecord& record, bool& closeDialog) {
    if (auto* call = RaisingModuleExport(record, &Ravelin_CustomButtonClickEvent, "Ravelin_CustomButtonClickEvent")) {
        RunGuarded("CustomButtonClickNotify",
                   [&] { PassFlag(closeDialog, [&](uint8_t* byte) { call(&record, byte); }); });
    }
}

void CustomDataRequest(const TRavelinExceptionRecord& record, TTextLines& lines) {
    // The raising module's handlers run first and this module's second, on the same list. This
    // module's handlers therefore see and can change what the raising module added.
    ForwardCustomDataRequest(record, lines);
    DoCustomDataRequest(record, lines);
}
void AttachedFilesRequest(const TRavelinExceptionRecord& record, TTextLines& files) {
    ForwardAttachedFilesRequest(record, files);
    DoAttachedFilesRequest(record, files);
}
void CustomWebFieldsRequest(const TRavelinExceptionRecord& record, TTextLines& fields) {
    ForwardCustomWebFieldsRequest(record, fields);
    DoCustomWebFieldsRequest(record, fields);
}

void RequestModulePassword(HMODULE module, std::string& password) {
    if (!module) return;
    // The buffer is zeroed and one longer than the largest password. The copy of at most
    // kMaxPasswordLength characters therefore always stays terminated.
    char buffer[kMaxPasswordLength + 1] = {};
    std::memcpy(buffer, password.data(), std::min(password.size(), kMaxPasswordLength));
    // The form with a record is preferred and gets a copy of the current record; the plain form is
    // used only when the record form is not exported.
    if (auto* withRecord = ModuleExport(module, &Ravelin_PasswordRequestEventEx, "Ravelin_PasswordRequestEventEx")) {
        const TRavelinExceptionRecord record = CurrentExceptionRecord();
        withRecord(&record, buffer, kMaxPasswordLength);
    } else if (auto* plain = ModuleExport(module, &Ravelin_PasswordRequestEvent, "Ravelin_PasswordRequestEvent")) {
        plain(buffer, kMaxPasswordLength);
    } else {
        // With neither export, the password is left as it was.
        return;
    }
    // Reads up to the zero, which the buffer's extra byte guarantees.
    password = buffer;
}

std::string AskModulePassword(const TRavelinModuleInfo& module) {
    std::string password;
    // When PasswordAccepted is set, the module's own exported password event answers; otherwise
    // this module's handlers do. Both start from an empty password, and a null module handle gives
    // it back empty.
    if (module.PasswordAccepted) {
        RequestModulePassword(module.Handle, password);
    } else {
        DoPasswordRequest(password);
    }
    return password;
}

}  // namespace crashreport
