/*
 * Wraps the C++ run time's throw, rethrow, abort and pure virtual entry points, and installs a
 * terminate handler. The throw and rethrow wrappers only record the raise in the thread's
 * exception data and then go on to the real routine. The abort and pure virtual wrappers report a
 * new event object as a fatal exception first. The terminate handler reports the current
 * exception, or an ETerminateCalled event when there is none, then chains to the handler it
 * replaced and aborts. InstallCxxRoads saves that earlier handler, and RemoveCxxRoads puts it
 * back.
 */
#include "crashreport/capture/ECxxRoads.h"

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionEntry.h"
#include "crashreport/capture/EExternalExceptions.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreUnits.h"

#include <cxxabi.h>

#include <exception>
#include <memory>
#include <typeinfo>

// The code with which the C++ run time marks its exceptions where it uses
// the system's exception records ("GCC").
constexpr DWORD kCxxExceptionCode = 0x20474343;

extern "C" {
// Under the linker's --wrap, these names reach the run time's own routines, so calling them here
// does not re-enter the wrappers.
[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destructor)(void*));
[[noreturn]] void __real___cxa_rethrow();
[[noreturn]] void __real_abort();
void __real___cxa_pure_virtual();
}

namespace crashreport {
namespace {

// The terminate handler found at install time; null before InstallCxxRoads and after
// RemoveCxxRoads.
std::terminate_handler previousTerminate = nullptr;

// Records a raise at `site` from inside one of the wrappers below: the
// wrapper's own frame gives the caller's stack pointer (above the return
// address) and frame pointer.
void RecordCxxRaise(const void* object, const std::type_info* type, const void* site, void* wrapperFrame) {
    TThreadExceptionData* data = CurrentThreadExceptionData();
    if (!data) return;
    const auto frame = static_cast<uintptr_t*>(wrapperFrame);
    data->ThrownObject = object;
    data->ThrownType = type;
    data->ThrowAddress = site;
    RecordRaise(*data, kCxxExceptionCode, site, reinterpret_cast<uintptr_t>(frame + 2), frame[0]);
    // The record's two parameters carry the object and its type_info, so code that reads only the
    // record can find both.
    data->ExceptionRecord.NumberParameters = 2;
    data->ExceptionRecord.ExceptionInformation[0] = reinterpret_cast<ULONG_PTR>(object);
    data->ExceptionRecord.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(type);
}

// Reports an exception that will end the thread, unless it happens on a
// handling thread: that is the reporter's own failure.
void ReportFatal(TExceptionObjectRef exception, std::shared_ptr<const void> owner, const void* address,
                 uint8_t raiseFlag, const std::exception_ptr& error) {
    // The exception_ptr goes with the internal error; event reports pass null.
    if (IsHandlingThread()) {
        ReportInternalError("ExceptionLog.HandlingThread", error);
        return;
    }
    TDispatchRequest request;
    request.Exception = exception;
    request.ExceptionOwner = std::move(owner);
    request.ExceptAddress = address;
    request.RaiseFlag = raiseFlag;
    request.Module = ThisModule();
    ExceptionEntry(request);
}

template <typename Event>
void ReportEvent(const void* returnAddress, void* wrapperFrame) {
    // Held by a shared_ptr that is handed on as the owner, so the handling can keep the event
    // after this frame is gone.
    const auto event = std::make_shared<const Event>();
    const void* site = CallSiteOf(returnAddress);
    RecordCxxRaise(event.get(), &typeid(Event), site, wrapperFrame);
    ReportFatal({event.get(), &typeid(Event)}, event, site, 0, nullptr);
}

[[noreturn]] void TerminateHandler() {
    if (IsRavelinActive()) {
        const std::exception_ptr error = std::current_exception();
        const TThreadExceptionData* data = CurrentThreadExceptionData();
        if (error) {
            const TExceptionObjectRef exception = ExceptionObjectOf(error);
            // The recorded throw address is used only when the thread's last recorded raise is
            // this same object; otherwise no address is given.
            const void* address = data && data->ThrownObject == exception.Object ? data->ThrowAddress : nullptr;
            // The no-op deleter captures `error`, and that exception_ptr keeps the thrown object
            // alive as long as any copy of the owner exists.
            ReportFatal(exception, std::shared_ptr<const void>(exception.Object, [error](const void*) {}), address, 1,
                        error);
        } else {
            const auto event = std::make_shared<const ETerminateCalled>();
            ReportFatal({event.get(), &typeid(ETerminateCalled)}, event, CallSiteOf(__builtin_return_address(0)), 0,
                        nullptr);
        }
        EndAfterUnhandled();
    }
    // Runs even when the library is inactive; if the earlier handler returns, the process still
    // aborts.
    if (previousTerminate) previousTerminate();
    // This is the unwrapped abort, so no second EAbnormalTermination is reported.
    __real_abort();
}

}  // namespace

void InstallCxxRoads() { previousTerminate = std::set_terminate(TerminateHandler); }

void RemoveCxxRoads() {
    std::set_terminate(previousTerminate);
    previousTerminate = nullptr;
}

}  // namespace crashreport

using namespace crashreport;

extern "C" {

// Records only while active; the real throw always follows, so throwing works the same whether the
// library is active or not.
[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
    if (IsRavelinActive()) {
        RecordCxxRaise(object, type,
                       CallSiteOf(__builtin_return_address(0), reinterpret_cast<void*>(__wrap___cxa_throw)),
                       __builtin_frame_address(0));
    }
    __real___cxa_throw(object, type, destructor);
}

[[noreturn]] void __wrap___cxa_rethrow() {
    if (IsRavelinActive()) {
        // A rethrow has no arguments, so the object and its type come from the exception currently
        // being handled.
        const std::exception_ptr error = std::current_exception();
        const TExceptionObjectRef exception = ExceptionObjectOf(error);
        RecordCxxRaise(exception.Object, exception.Type,
                       CallSiteOf(__builtin_return_address(0), reinterpret_cast<void*>(__wrap___cxa_rethrow)),
                       __builtin_frame_address(0));
    }
    __real___cxa_rethrow();
}

[[noreturn]] void __wrap_abort() {
    if (IsRavelinActive()) {
        // The report comes before the wait, so a report sent in the background from here is
        // covered by the wait as well.
        ReportEvent<EAbnormalTermination>(__builtin_return_address(0), __builtin_frame_address(0));
        // A report still on its way (a background send) gets its bounded
        // time before abort ends the process.
        WaitForPendingReports(HandlingTimeout());
    }
    __real_abort();
}

void __wrap___cxa_pure_virtual() {
    if (IsRavelinActive()) {
        ReportEvent<EAbstractError>(__builtin_return_address(0), __builtin_frame_address(0));
        // If control gets past this, or the library is inactive, the run time's own pure virtual
        // routine runs.
        EndAfterUnhandled();
    }
    __real___cxa_pure_virtual();
}
}
