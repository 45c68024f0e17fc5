#include "crashreport/capture/EFrameworkHandler.h"

#include "crashreport/capture/EExceptionEntry.h"
#include "crashreport/capture/EExports.h"
#include "framework/Application.h"

namespace crashreport {
namespace {

framework::TApplication::ExceptionHandler original;
bool installed = false;

void HandleApplicationException(std::exception_ptr error) {
    const TExceptionObjectRef exception = ExceptionObjectOf(error);
    const TThreadExceptionData* data = CurrentThreadExceptionData();
    const void* address = data && data->ThrownObject == exception.Object ? data->ThrowAddress : nullptr;
    if (!ExceptionManagerFor(exception, address, TCallerKind::Application, GetModuleHandleW(nullptr))) return;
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
