/*
 * Reports a failure of the reporter itself, and only in a developer run and outside the EAbort and
 * ERavelinSocketError class trees. It collects the adjusted address, the exception class and
 * message, the date, OS, a byte dump, the address line and the call stack into a
 * TInternalErrorReport. It writes that to a .log file and may then offer to mail it.
 * HandleInternalError wraps Report so that the in-progress flag covers the whole run and nothing
 * thrown escapes.
 */
#include "crashreport/manager/EInternalError.h"

#include "crashreport/core/ECoreFiles.h"
#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/core/ECurrentException.h"
#include "crashreport/core/EExceptionText.h"
#include "crashreport/manager/EObjectChecks.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/core/ETextHelpers.h"
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace crashreport {
namespace {

std::atomic<bool> internalErrorInProgress{false};

// The number of bytes asked of ReadableBytes at the adjusted address for the Dump line.
constexpr uint32_t kDumpSize = 32;
// A call instruction: the address a raise returns to is 5 bytes past it.
constexpr uintptr_t kCallLength = 5;

// Clears the in-progress flag however the handler leaves.
struct InProgress {
    InProgress() { internalErrorInProgress = true; }
    ~InProgress() { internalErrorInProgress = false; }
};

void Report(const std::string& section, std::exception_ptr error, const TRavelinModuleOptions& options,
            const TInternalErrorServices& services) {
    if (ExceptionInheritsFromName(error, "EAbort") || ExceptionInheritsFromName(error, "ERavelinSocketError")) return;
    if (!services.isDeveloperRun || !services.isDeveloperRun()) return;

    const TCurrentException current = CurrentException();
    auto address = reinterpret_cast<uintptr_t>(current.Address);
    // For an exception thrown by code, the recorded address is the return address of the raising
    // call, so 5 is taken off to point at the call itself: $00401005 becomes $00401000. Addresses
    // below 5 stay as they are, so nothing wraps round, and an EExternal object keeps its address
    // unchanged.
    if (address >= kCallLength && current.Object && IsRaisedByCode(current.Object)) address -= kCallLength;

    TInternalErrorReport report;
    report.message = "General internal error.";
    // Rethrowing is the only way to reach what(). Only a std::exception fills the class name and
    // message; any other object, or a null error, keeps an empty class and the general message.
    if (const std::type_info* type = ExceptionType(error)) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            report.exceptionClass = ClassName(*type);
            report.message = ExceptionTextCp936(e);
        } catch (...) {
            // A foreign exception object: no class, the general message.
        }
    }
    if (const std::type_info* last = ObjectTypeInfo(LastExceptionObject())) report.lastExceptionClass = ClassName(*last);
    report.date = CurrentRFC822Date();
    report.osName = GetOSName();
    report.dump = DumpText(ReadableBytes(reinterpret_cast<const void*>(address), kDumpSize));
    report.section = section;
    report.addressLine = services.describeAddress ? services.describeAddress(reinterpret_cast<const void*>(address))
                                                  : "$" + Hex8(address);
    report.callStack = services.callStackText ? services.callStackText() : std::string();

    OutputDebugStringW(framework::Cp936ToWide("[ERROR] - Section: " + section + " - Address: " + Hex8(address) +
                                              " - Message: \"" + report.message + "\"")
                           .c_str());

    // The log sits next to the program: the module's path with its extension changed to .log.
    std::string fileName = ChangeFileExt(framework::WideToCp936(framework::ModuleFileName()), ".log");
    if (!GetWritableFileName(fileName, true, false)) return;
    const std::string text = InternalErrorReportText(report);
    framework::File::Create(framework::Cp936ToWide(fileName)).Write(text.data(), text.size());

    // The log is already written at this point. An empty InternalErrorAddress or a missing ask
    // callback ends the handler, so nothing is mailed unless an address is set and the user says
    // yes.
    const std::string& recipient = options.values().InternalErrorAddress;
    if (recipient.empty() || !services.ask) return;
    const std::string question = "Error: '" + report.message +
                                 "'\r\n\r\nThis is an internal Ravelin bug.\r\nDo you want to send the bug "
                                 "information to " + recipient + "?";
    if (!services.ask(question, "Probably internal bug")) return;
    if (services.sendByMailClient && services.sendByMailClient(recipient, kInternalErrorSubject, fileName)) return;
    if (services.inform) {
        services.inform("The e-mail client could not be reached. Please send the file \"" + fileName + "\" to " +
                            recipient + " by hand.",
                        "Information");
    }
}

}  // namespace

std::string DumpText(std::span<const uint8_t> bytes) {
    std::string text;
    char item[5];
    for (const uint8_t byte : bytes) {
        // The buffer holds exactly "$", two hex digits, a space and the terminator: byte 0x0A
        // gives "$0A ".
        std::snprintf(item, sizeof(item), "$%02X ", byte);
        text += item;
    }
    return text;
}

// Each field gets its own line, with every label padded to 10 characters and lines joined with
// CRLF. The compiler version is fixed by __VERSION__ at build time.
std::string InternalErrorReportText(const TInternalErrorReport& r) {
    return std::string("Version   : ") + kRavelinVersionText + "\r\nDate      : " + r.date +
           "\r\nOS        : " + r.osName + "\r\nRAD       : GCC " + __VERSION__ + "\r\nDump      : " + r.dump +
           "\r\nSection   : " + r.section + "\r\nLastExcept: " + r.lastExceptionClass +
           "\r\nAddress   : " + r.addressLine + "\r\nException : " + r.exceptionClass +
           "\r\nMessage   : " + r.message + "\r\nCall Stack: " + r.callStack;
}

bool IsInternalErrorInProgress() { return internalErrorInProgress; }

void HandleInternalError(const std::string& section, std::exception_ptr error, const TRavelinModuleOptions& options,
                         const TInternalErrorServices& services) {
    // Set before Report starts, so call stacks taken while it runs see the flag. The destructor
    // clears it however Report ends.
    const InProgress inProgress;
    // Anything thrown by Report or by its callbacks is swallowed here.
    try {
        Report(section, error, options, services);
    } catch (...) {
        // The handler of last resort has nobody left to tell.
    }
}

}  // namespace crashreport
