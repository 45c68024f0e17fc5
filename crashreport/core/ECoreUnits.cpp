/*
 * Guards the start-up and shutdown bodies of the reporter's units and routes their failures. Two
 * process-wide function pointers steer GuardedCall, and each is swapped by a setter that returns
 * the old one. The passing test lets chosen exceptions out unchanged, the internal-error handler
 * absorbs the rest, and without a handler a failure becomes std::runtime_error. TUnitLifetime
 * counts nested Initialize and Finalize calls so that only the outermost pair runs its body.
 */
#include "crashreport/core/ECoreUnits.h"

#include "crashreport/core/ECoreText.h"

#include <cstdint>
#include <stdexcept>

namespace crashreport {
namespace {

InternalErrorHandler internalErrorHandler = nullptr;
PassingExceptionTest passingExceptionTest = nullptr;

}  // namespace

InternalErrorHandler SetInternalErrorHandler(InternalErrorHandler handler) {
    InternalErrorHandler previous = internalErrorHandler;
    internalErrorHandler = handler;
    return previous;
}

PassingExceptionTest SetPassingExceptionTest(PassingExceptionTest test) {
    PassingExceptionTest previous = passingExceptionTest;
    passingExceptionTest = test;
    return previous;
}

void ReportInternalError(const std::string& label, std::exception_ptr error) noexcept {
    if (!internalErrorHandler) return;
    try {
        internalErrorHandler(label, error);
    } catch (...) {
        // The handler of last resort failed; nothing is left to tell.
    }
}

void GuardedCall(UnitBody body, const std::string& caption) {
    try {
        body();
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        if (passingExceptionTest && passingExceptionTest(error)) throw;
        if (internalErrorHandler) {
            internalErrorHandler(caption + " (Address: " + Hex8(reinterpret_cast<uintptr_t>(body)) + ")",
                                 error);
            return;
        }
        std::string message = "General internal error.";
        try {
            // Rethrowing inside a nested try lets the catch clauses below read what() when the
            // object is a std::exception.
            throw;
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            // A foreign exception object has no text of its own.
        }
        throw std::runtime_error("Critical error at: \"" + caption + "\"\r\nError: \"" + message + "\".");
    }
}

void TUnitLifetime::Initialize(UnitBody startUp) {
    // The counter goes negative while the unit is up. Two Initialize calls take it 0, -1, -2 and
    // run the body only at the first. The balancing Finalize calls take it to -1, then 0, and run
    // the body only at 0.
    if (counter_-- == 0) GuardedCall(startUp, std::string(unitName_) + ".Init");
}

void TUnitLifetime::Finalize(UnitBody shutdown) {
    if (++counter_ == 0) GuardedCall(shutdown, std::string(unitName_) + ".Done");
}

}  // namespace crashreport
