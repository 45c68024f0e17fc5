#pragma once

#include <exception>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

// The handler of the reporter's own failures (a unit's start-up or shutdown
// body that threw, see ECoreUnits.h). It stays silent for the silent
// exceptions and for the program's users; under a debugger or in the
// development environment it writes a report next to the program and offers
// to mail it to the address the options name, never to anyone by default.
namespace crashreport {

class TRavelinModuleOptions;

// What the handler needs from the rest of the reporter and from the user.
struct TInternalErrorServices {
    // True in the development environment or under a debugger.
    std::function<bool()> isDeveloperRun;
    // "$%8.8x - [%8.8x] %s - %s - %s - %s[%s]" for a code address, and the
    // call stack of the current thread, one line per frame (call-stack code).
    std::function<std::string(const void* address)> describeAddress;
    std::function<std::string()> callStackText;
    // The Yes/No question, the mail program sending one file, and the
    // notice that the user must send the file by hand.
    std::function<bool(const std::string& text, const std::string& caption)> ask;
    std::function<bool(const std::string& recipient, const std::string& subject, const std::string& fileName)>
        sendByMailClient;
    std::function<void(const std::string& text, const std::string& caption)> inform;
};

// The fields of the report text.
struct TInternalErrorReport {
    std::string date;  // RFC 822
    std::string osName;
    std::string dump;
    std::string section;
    std::string lastExceptionClass;
    std::string addressLine;
    std::string exceptionClass;
    std::string message;
    std::string callStack;
};

inline constexpr char kRavelinVersionText[] = "6.0.12";
inline constexpr char kInternalErrorSubject[] = "Ravelin 6.0.12 critical bug.";

std::string InternalErrorReportText(const TInternalErrorReport& report);
// Each byte as "$" + 2 hex digits + " ".
std::string DumpText(std::span<const uint8_t> bytes);

// True while the handler runs (call stacks then keep the reporter's frames).
bool IsInternalErrorInProgress();

// Handles one internal error; never throws. `options` gives the recipient
// (InternalErrorAddress).
void HandleInternalError(const std::string& section, std::exception_ptr error,
                         const TRavelinModuleOptions& options, const TInternalErrorServices& services);

}  // namespace crashreport
