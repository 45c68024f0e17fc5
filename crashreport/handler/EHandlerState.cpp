#include "crashreport/handler/EHandlerState.h"

namespace crashreport {
namespace {

// Made on first use and let go with the program's static objects, so that
// nothing of a report lingers into the leak report at process end; that
// report, which comes after them, makes a fresh state.
constinit THandlerState* state = nullptr;
struct TStateRelease {
    ~TStateRelease() {
        delete state;
        state = nullptr;
    }
} stateRelease;

}  // namespace

THandlerState& HandlerState() {
    if (!state) state = new THandlerState;
    return *state;
}

}  // namespace crashreport
