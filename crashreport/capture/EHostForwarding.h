#pragma once

#include "crashreport/capture/EDispatcher.h"

// A library whose host program carries the reporter too hands its
// exceptions to the host's reporter (its exported ExceptionManager): the
// host reports them once, in its log and with its options, and runs this
// library's events through the library's exports. When the host cannot take
// an exception, the library handles it itself, and the report says why.
namespace crashreport {

struct THostForwarding {
    bool Forwarded = false;
    // The host's verdict, when forwarded.
    bool Handled = false;
    // Why the exception stayed here, for the report; null when forwarded.
    const char* Refusal = nullptr;
};

// Hands the exception of `request` to the host: first the raise's facts
// (its Windows record, registers and stack, through the host's
// Ravelin_CallExceptObject), then the exception (ExceptionManager, with this
// module's handle).
THostForwarding ForwardExceptionToHost(const TDispatchRequest& request, const TThreadExceptionData& data);

// The host's reporter works: it keeps its shared options from its start-up
// to its shutdown.
bool HostReporterRunning();

}  // namespace crashreport
