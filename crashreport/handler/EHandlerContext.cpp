#include "crashreport/handler/EHandlerContext.h"

#include "crashreport/capture/EEvents.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

namespace crashreport {

THandlerContext::THandlerContext(const TExceptionHandlingRequest& request, const THandlerServices& services)
    : Request(request), Services(services), Modules(AskModulePassword) {}

std::string ModuleFileOf(HMODULE module) { return framework::WideToCp936(framework::ModuleFileName(module)); }

}  // namespace crashreport
