/*
 * Decides whether an exception can go to the host program's reporter, and if it can, hands it
 * over. ForwardExceptionToHost checks its preconditions in order and returns at the first one that
 * fails, with a refusal text for the report. Otherwise it sends the raise's facts and then calls
 * the host's ExceptionManager.
 */
#include "crashreport/capture/EHostForwarding.h"

#include "crashreport/capture/EExports.h"
#include "crashreport/capture/EHookExports.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ESharedOptions.h"
#include "crashreport/manager/EObjectChecks.h"

namespace crashreport {

bool HostReporterRunning() { return HasSharedOptions(GetModuleHandleW(nullptr)); }

THostForwarding ForwardExceptionToHost(const TDispatchRequest& request, const TThreadExceptionData& data) {
    THostForwarding result;
    auto* manager = HostExport(&ExceptionManager, "ExceptionManager");
    if (!manager) {
        result.Refusal = "the program does not export ExceptionManager";
        return result;
    }
    if (!HostReporterRunning()) {
        result.Refusal = "the program's crash reporter is not running";
        return result;
    }
    // The host reads the object's class from its virtual table.
    if (!IsValidObject(request.Exception.Object)) {
        result.Refusal = "the exception is no object the program can read";
        return result;
    }
    if (auto* facts = HostExport(&Ravelin_CallExceptObject, "Ravelin_CallExceptObject")) {
        // The request's own record and context are used when it has them; otherwise the thread's
        // stored copies are used.
        const EXCEPTION_RECORD* record = request.ExceptionRecordPtr ? request.ExceptionRecordPtr : &data.ExceptionRecord;
        const CONTEXT* context = request.ContextPtr ? request.ContextPtr : &data.Context;
        // A context whose Esp is zero carries no stack, so its facts are skipped, but the
        // exception is still handed over.
        if (context->Esp != 0) facts(record, context, kExceptObjectKeepFacts);
    }
    // A missing Ravelin_CallExceptObject does not stop forwarding; Handled holds only the
    // manager's answer.
    result.Forwarded = true;
    result.Handled = manager(request.Exception.Object, request.ExceptAddress,
                             static_cast<uint8_t>(request.CallerKind), ThisModule()) != FALSE;
    return result;
}

}  // namespace crashreport
