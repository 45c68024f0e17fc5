#include "crashreport/capture/EFrameworkHandler.h"

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionEntry.h"
#include "crashreport/capture/EExports.h"
#include "crashreport/core/ECoreSystem.h"
#include "framework/Application.h"

namespace crashreport {
namespace {

framework::TApplication::ExceptionHandler original;
bool installed = false;

// Where `exception` was thrown. An exception of a synchronised call comes
// back to the calling thread by std::rethrow_exception, which passes no
// hook: its raise was recorded on the main thread, where the call ran, and
// the report takes that raise (the throw's address and the stack copied
// there) rather than this thread's stale facts. Null when it is not known.
const void* RaiseAddressOf(const TExceptionObjectRef& exception) {
    TThreadExceptionData* data = CurrentThreadExceptionData();
    if (!data || !exception.Object) return nullptr;
    if (data->ThrownObject == exception.Object) return data->ThrowAddress;
    const TThreadExceptionData* main = MainThreadFacts().Data;
    if (!main || main == data || main->ThrownObject != exception.Object) return nullptr;
    CopyRaiseFacts(*data, *main);
    if (main->ThrownObject == exception.Object) return data->ThrowAddress;
    // The main thread raised again while its facts were copied: they tell
    // of another raise.
    data->ThrownObject = nullptr;
    data->Stack.Size = 0;
    return nullptr;
}

void HandleApplicationException(std::exception_ptr error) {
    const TExceptionObjectRef exception = ExceptionObjectOf(error);
    const void* address = RaiseAddressOf(exception);
    const std::shared_ptr<const void> owner(exception.Object, [error](const void*) {});
    if (!ExceptionManagerFor(exception, address, TCallerKind::Application, ThisModule(), owner)) return;
    if (original) {
        original(error);
    } else {
        framework::Application().ShowException(error);
    }
}

}  // namespace

void InstallFrameworkHandler() {
    original = framework::Application().SetExceptionHandler(HandleApplicationException);
    installed = true;
}

void RemoveFrameworkHandler() {
    if (!installed) return;
    framework::Application().SetExceptionHandler(std::move(original));
    original = nullptr;
    installed = false;
}

}  // namespace crashreport
