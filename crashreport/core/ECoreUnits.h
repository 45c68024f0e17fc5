#pragma once

#include <exception>
#include <string>

// Start-up and shutdown of the crash reporter's units. Every body runs through
// GuardedCall, so that a failing body becomes the reporter's internal-error
// report instead of a fault of the program.
namespace crashreport {

using UnitBody = void (*)();

// Receives the label "<caption> (Address: XXXXXXXX)" and the caught
// exception; the exception is considered dealt with afterwards.
using InternalErrorHandler = void (*)(const std::string& label, std::exception_ptr error);
// Decides whether an exception must leave GuardedCall unchanged.
using PassingExceptionTest = bool (*)(std::exception_ptr error);

// Process-wide settings of GuardedCall, made at start-up; none by default.
// Each returns the previous value.
InternalErrorHandler SetInternalErrorHandler(InternalErrorHandler handler);
PassingExceptionTest SetPassingExceptionTest(PassingExceptionTest test);

// Hands a failure of the reporter's own code (`label` names where it
// happened) to the installed internal-error handler; silent without one.
// Never throws.
void ReportInternalError(const std::string& label, std::exception_ptr error) noexcept;

// Runs `body`. An exception that the passing test accepts is rethrown as it
// is. Any other goes to the internal-error handler when one is installed;
// without one, std::runtime_error "Critical error at: "<caption>"\r\nError:
// "<message>"." is thrown, the message being "General internal error." for an
// exception that is no std::exception. C++ exceptions carry no fault address, so the address
// in the label is that of `body`.
void GuardedCall(UnitBody body, const std::string& caption);

// The initialisation counter of one unit: the first Initialize runs the
// start-up body as "<unit>.Init", the Finalize that balances it runs the
// shutdown body as "<unit>.Done"; nested calls only count.
class TUnitLifetime {
public:
    explicit TUnitLifetime(const char* unitName) : unitName_(unitName) {}

    void Initialize(UnitBody startUp);
    void Finalize(UnitBody shutdown);

private:
    const char* unitName_;
    int counter_ = 0;
};

}  // namespace crashreport
