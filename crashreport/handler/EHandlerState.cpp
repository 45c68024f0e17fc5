#include "crashreport/handler/EHandlerState.h"

#include "crashreport/handler/EStaticObject.h"

namespace crashreport {

THandlerState& HandlerState() { return TStaticObject<THandlerState>::Get(); }

}  // namespace crashreport
