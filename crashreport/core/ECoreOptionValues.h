#pragma once

#include "crashreport/core/EConsts.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The crash reporter's settings as plain data: what its options stream
// holds, apart from the per-module options object that owns them.
namespace crashreport {

// The library's own data version: options streams of this version (and of
// every version from 6000 on) have the current layout.
inline constexpr uint16_t kRavelinDataVersion = 6012;

// One switch per field of the report's general section: bit n of byte k is
// field 8k + n.
using TReportFields = std::array<uint8_t, 6>;
inline constexpr int kReportFieldCount = 48;

// "0"/"1" text of the switches, character i + 1 for field i, and back; a text
// character other than "1" leaves its field off, characters past the 48th are
// ignored.
std::string ReportFieldsToText(const TReportFields& fields);
TReportFields TextToReportFields(std::string_view text);

// Whether field `field` (0 to 47) is switched on.
constexpr bool ReportFieldOn(const TReportFields& fields, int field) {
    return (fields[static_cast<size_t>(field / 8)] >> (field % 8) & 1) != 0;
}
// The field of the custom data a program hands to the report.
inline constexpr int kCustomDataField = 47;

// The bits of the options' bit-set fields, each set named after its field.
// A bit is tested with HasOption, and changed with WithOption.
namespace log_options {
inline constexpr uint8_t kFindRepeats = 0x01;          // a new report is looked up in the log
inline constexpr uint8_t kAskReproduceSteps = 0x02;    // the user is asked how to reproduce it
inline constexpr uint8_t kDropOtherVersionLog = 0x04;  // a log of another program version is deleted
inline constexpr uint8_t kComputerInLogName = 0x08;    // "_" and the computer name end the log's name
inline constexpr uint8_t kModulesAndProcesses = 0x10;  // the modules and processes lists and pages
inline constexpr uint8_t kAssemblerAndCPU = 0x20;      // the assembler and CPU sections and pages
}  // namespace log_options

namespace send_options {
inline constexpr uint16_t kShowSendDialog = 0x0001;   // the send-progress dialog (and MAPI's own)
inline constexpr uint16_t kShowSendResult = 0x0002;   // the result message box
inline constexpr uint16_t kSendLogAsReport = 0x0004;  // the whole log is sent as the report
inline constexpr uint16_t kAttachXMLLog = 0x0008;
inline constexpr uint16_t kAttachScreenshot = 0x0010;
inline constexpr uint16_t kScreenshotOfForeground = 0x0020;  // the foreground window only, not the screen
inline constexpr uint16_t kAttachLastHTMLPage = 0x0040;
inline constexpr uint16_t kSendInBackground = 0x0080;
inline constexpr uint16_t kAddDateToName = 0x0100;      // report file names end in "__" and the time
inline constexpr uint16_t kAddComputerToName = 0x0200;  // report file names end in "__" and the computer
}  // namespace send_options

namespace dialog_options {
inline constexpr uint16_t kSendChecked = 0x0001;        // the send box is checked at start
inline constexpr uint16_t kScreenshotChecked = 0x0002;  // the screenshot box is checked at start
inline constexpr uint16_t kCopyShown = 0x0004;          // the copy-to-clipboard box
inline constexpr uint16_t kDetailsLinkShown = 0x0008;   // the message-style dialog's details link
inline constexpr uint16_t kDetailsOpen = 0x0010;        // the details are open at start
inline constexpr uint16_t kTopmost = 0x0020;
inline constexpr uint16_t kColouredStyle = 0x0040;
inline constexpr uint16_t kSendingAllowed = 0x0080;
inline constexpr uint16_t kScreenshotAllowed = 0x0100;
inline constexpr uint16_t kCustomButtonShown = 0x0200;
}  // namespace dialog_options

namespace call_stack_options {
inline constexpr uint8_t kListProcedures = 0x01;     // entries resolved to a procedure are listed
inline constexpr uint8_t kListUnits = 0x02;          // entries resolved to a unit only are listed
inline constexpr uint8_t kMainThreadStacks = 0x04;   // the main and framework threads' stacks
inline constexpr uint8_t kOtherThreadStacks = 0x08;  // every other thread's stack
}  // namespace call_stack_options

namespace handling_options {
inline constexpr uint16_t kHoldMainThread = 0x0001;    // the main and framework threads are stopped
inline constexpr uint16_t kSpareMainThread = 0x0002;   // ... except the main thread itself
inline constexpr uint16_t kHoldOtherThreads = 0x0004;  // every other thread is stopped
inline constexpr uint16_t kDeferToHost = 0x0008;       // the other module's options and watchdog serve
inline constexpr uint16_t kCopyToClipboardOnFailure = 0x0010;
inline constexpr uint16_t kKeepArchiveOnFailure = 0x0020;
inline constexpr uint16_t kReportSafeCallAgain = 0x0040;  // a safecall frame does not handle
inline constexpr uint16_t kCountAsHandled = 0x0080;       // the exception counts as handled afterwards
}  // namespace handling_options

template <typename Bits>
constexpr bool HasOption(Bits set, Bits bit) {
    return (set & bit) != 0;
}
template <typename Bits>
constexpr Bits WithOption(Bits set, Bits bit, bool on = true) {
    return static_cast<Bits>(on ? set | bit : set & ~bit);
}

// What a filter makes of an exception it matches (FilterHandlerType); any
// other value leaves it unhandled without a report.
enum class TFilterHandlerType : uint8_t {
    HandledWithoutReport = 1,
    Reported = 2,
};

// What ends the program after an exception (TerminateOperation,
// ErrorsRestartOperation, a filter's ActionType).
enum class TTerminateOperation : uint8_t {
    None = 0,
    Terminate = 1,
    Restart = 2,
};

// The dialog that tells the person of an exception (ExceptionDialogType).
enum class TExceptionDialogType : uint8_t {
    None = 0,
    MessageBox = 1,
    MessageStyle = 2,
    Detailed = 3,
};

// How a report is mailed (EmailSendMode).
enum class TEmailSendMode : uint8_t {
    None = 0,
    MAPI = 1,        // the user's mail program through Simple MAPI
    SMTPServer = 2,  // SMTP through SMTPHost
    SMTPDirect = 3,  // SMTP straight to each recipient's mail exchanger
};

// Where a report goes on the web (WebSendMode).
enum class TWebSendMode : uint8_t {
    None = 0,
    HTTP = 1,
    HTTPS = 2,
    FTP = 3,
    Bugzilla = 4,
    FogBugz = 5,
    Mantis = 6,
};

// The byte-sized options (and a filter's fields) as stored, read as their
// enumerations.
constexpr TFilterHandlerType AsFilterHandlerType(uint8_t stored) { return static_cast<TFilterHandlerType>(stored); }
constexpr TTerminateOperation AsTerminateOperation(uint8_t stored) { return static_cast<TTerminateOperation>(stored); }
constexpr TExceptionDialogType AsExceptionDialogType(uint8_t stored) {
    return static_cast<TExceptionDialogType>(stored);
}

struct TRavelinExceptionFilter {
    uint8_t Active = 0;
    std::string ExceptionClassName;
    std::string ExceptionMessage;
    uint8_t ExceptionType = 0;       // 0 any, 1 handled only, 2 unhandled only
    uint8_t FilterDialogType = 0;    // 0 none, 1 the options' type, 2 box, 3 message-style, 4 detailed
    uint8_t FilterHandlerType = 0;   // TFilterHandlerType
    uint8_t ActionType = 0;          // TTerminateOperation

    bool operator==(const TRavelinExceptionFilter&) const = default;
};

// Every setting of the crash reporter for one module that Assign copies, with
// its default. The bit sets' bits are named above; AuxSwitch, AuxByte and
// GeneralFlags are only stored and copied.
struct TRavelinOptionValues {
    TRavelinOptionValues();

    std::string SMTPFrom = "user@example.com";  // also the user's e-mail address
    std::string SMTPHost;
    std::string SMTPUserID;
    std::string SMTPPassword;
    uint16_t SMTPPort = 25;
    std::string WebProxyURL;
    std::string WebProxyUserID;
    std::string WebProxyPassword;
    uint16_t WebProxyPort = 8080;
    // Tracker user, password, assigned user, project, category, FogBugz trial
    // id and the report archive's password.
    std::string TrackerField1;
    std::string TrackerField2;
    std::string TrackerField3;
    std::string TrackerField4;
    std::string TrackerField5;
    std::string TrackerField6;
    std::string TrackerField7;
    std::string Reserved1;  // copied, never stored
    std::string Reserved2;
    std::string Reserved3;
    uint8_t GeneralFlags = 1;
    uint8_t TerminateOperation = 2;  // TTerminateOperation
    bool FreezeActivate = false;     // changed through SetFreezeActivate only
    uint32_t FreezeTimeout = 60;     // seconds
    TReportFields ReportFields = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // ReportFieldOn
    uint8_t ExceptionDialogType = 2;  // TExceptionDialogType
    std::array<std::string, kTextCount> Texts;
    std::string LanguageName = "English";
    uint8_t AuxSwitch = 0;
    uint8_t UseExceptionFilters = 1;
    uint8_t AttachOption = 0;
    uint8_t SaveLogFile = 1;
    uint8_t LogOptions = 0x30;    // log_options
    uint16_t SendOptions = 0x51;  // send_options
    uint8_t DialogStartPage = 0;
    uint32_t LogMaxReports = 32;  // never 0: setting 0 stores 1
    uint32_t KillButtonThreshold = 3;
    std::string OutputPath;
    std::string EmailAddresses;
    std::string EmailSubject;
    std::string EmailMessage;
    TEmailSendMode EmailSendMode = TEmailSendMode::None;
    TWebSendMode WebSendMode = TWebSendMode::None;
    std::string AttachedFiles;
    uint16_t DialogOptions = 0x18F;  // dialog_options
    uint32_t AutoCloseSeconds = 0;
    std::string SupportPageURL;
    std::string HTMLTemplate;
    uint8_t ErrorsRestartOperation = 2;  // TTerminateOperation
    uint32_t ErrorsNumber = 10;
    uint32_t ErrorsMinutes = 1;
    uint8_t CallStackOptions = 15;    // call_stack_options
    uint16_t HandlingOptions = 0x58;  // handling_options
    uint8_t AuxByte = 30;
    std::string TrackerURL;
    uint32_t TrackerPort = 0;
    std::string TrackerPassword;
    std::string TrackerUserID;
    std::string ReproduceText;  // typed by the user, copied, never stored
    // Where the report of an internal error of the reporter itself may be
    // mailed; nobody when empty. Copied, never stored.
    std::string InternalErrorAddress;

    bool operator==(const TRavelinOptionValues&) const = default;
};

// Whether the options send reports at all, by e-mail or on the web.
constexpr bool SendingConfigured(const TRavelinOptionValues& values) {
    return values.EmailSendMode != TEmailSendMode::None || values.WebSendMode != TWebSendMode::None;
}

}  // namespace crashreport
