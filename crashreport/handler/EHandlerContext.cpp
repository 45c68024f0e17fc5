/*
 * Builds the handler's context from the request, services and snapshot, with a module list that
 * asks for passwords through AskModulePassword.
 */
#include "crashreport/handler/EHandlerContext.h"

#include "crashreport/capture/EEvents.h"

namespace crashreport {

THandlerContext::THandlerContext(const TExceptionHandlingRequest& request, const THandlerServices& services,
                                 const THandlerSnapshot& snapshot)
    : Request(request), Services(services), Snapshot(snapshot), Modules(AskModulePassword) {}

}  // namespace crashreport
