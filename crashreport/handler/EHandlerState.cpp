#include "crashreport/handler/EHandlerState.h"

namespace crashreport {

THandlerState& HandlerState() {
    static THandlerState state;
    return state;
}

}  // namespace crashreport
