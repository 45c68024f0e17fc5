/*
 * Tests the internal-error handler with fake services and the layout of its report text. The fake
 * services record each question, mail and notice instead of showing dialogs or sending mail. The
 * fixture deletes the log file next to the running module before and after each test, so a check
 * that the log exists only sees what that test wrote. The handler's output is judged by three
 * things: whether the log exists, what the fakes recorded, and whether the in-progress flag is
 * cleared on return.
 */
#include "crashreport/manager/EInternalError.h"

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ECoreText.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

// Only the class's name matters here: the third test expects an exception of this class to leave
// no log file and ask no question.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("aborted") {}
};

namespace crashreport {
namespace {

// Holds what the fake services saw: counters are incremented on each call, and the strings hold
// the last mail's values. A test that needs a clean count for a second call uses a second
// instance.
struct Recorded {
    int questions = 0;
    std::string recipient;
    std::string subject;
    std::string fileName;
    int notices = 0;
};

// developerRun is what isDeveloperRun answers. mailWorks is what the mail call returns, so the
// failed-mail path can be driven. ask always answers yes and also checks the caption. The lambdas
// capture recorded by reference, so it must outlive the returned services.
TInternalErrorServices FakeServices(Recorded& recorded, bool developerRun, bool mailWorks) {
    TInternalErrorServices services;
    services.isDeveloperRun = [developerRun] { return developerRun; };
    services.describeAddress = [](const void*) { return std::string("$00401000 - [00400000] a.exe"); };
    services.callStackText = [] { return std::string("00 $00401000\r\n"); };
    services.ask = [&recorded](const std::string&, const std::string& caption) {
        EXPECT_EQ(caption, "Probably internal bug");
        ++recorded.questions;
        return true;
    };
    services.sendByMailClient = [&recorded, mailWorks](const std::string& to, const std::string& subject,
                                                      const std::string& file) {
        recorded.recipient = to;
        recorded.subject = subject;
        recorded.fileName = file;
        return mailWorks;
    };
    services.inform = [&recorded](const std::string&, const std::string&) { ++recorded.notices; };
    return services;
}

// The module's own path with its extension changed to ".log". It goes through code page 936 and
// back because ChangeFileExt takes a narrow string.
std::wstring LogFileName() {
    return framework::Cp936ToWide(ChangeFileExt(framework::WideToCp936(framework::ModuleFileName()), ".log"));
}

class InternalErrorTest : public testing::Test {
protected:
    // Deleting in both places keeps a log left by another test or an earlier run from passing the
    // existence checks.
    void SetUp() override { DeleteFileW(LogFileName().c_str()); }
    void TearDown() override { DeleteFileW(LogFileName().c_str()); }

    // A std::runtime_error held as an exception_ptr, as the handler receives it.
    const std::exception_ptr failure_ = std::make_exception_ptr(std::runtime_error("bad start"));
    TRavelinModuleOptions options_{"a.exe"};
    Recorded recorded_;
};

TEST_F(InternalErrorTest, NobodyIsMailedByDefault) {
    // Precondition for this test: freshly made options carry an empty address.
    ASSERT_EQ(options_.values().InternalErrorAddress, "");
    HandleInternalError("ECore.Init", failure_, options_, FakeServices(recorded_, true, true));
    EXPECT_TRUE(framework::FileExists(LogFileName()));  // the report is still written
    EXPECT_EQ(recorded_.questions, 0);
    EXPECT_EQ(recorded_.recipient, "");
    // The handler must clear its in-progress state on return, even when it only writes the log.
    EXPECT_FALSE(IsInternalErrorInProgress());
}

TEST_F(InternalErrorTest, TheOptionsAddressGetsTheLogFile) {
    options_.Set(&TRavelinOptionValues::InternalErrorAddress, "dev@example.com");
    HandleInternalError("ECore.Init", failure_, options_, FakeServices(recorded_, true, true));
    EXPECT_EQ(recorded_.questions, 1);
    EXPECT_EQ(recorded_.recipient, "dev@example.com");
    EXPECT_EQ(recorded_.subject, "Ravelin 6.0.12 critical bug.");
    EXPECT_EQ(framework::Cp936ToWide(recorded_.fileName), LogFileName());
    EXPECT_EQ(recorded_.notices, 0);

    // A fresh Recorded and a mail call that returns false: the handler must then show exactly one
    // notice.
    Recorded failedMail;
    HandleInternalError("ECore.Init", failure_, options_, FakeServices(failedMail, true, false));
    EXPECT_EQ(failedMail.notices, 1);
}

TEST_F(InternalErrorTest, SilentForUsersAndForTheSilentException) {
    options_.Set(&TRavelinOptionValues::InternalErrorAddress, "dev@example.com");
    // A non-developer run, then the EAbort exception in a developer run: neither may write the log
    // or ask anything.
    HandleInternalError("ECore.Init", failure_, options_, FakeServices(recorded_, false, true));
    HandleInternalError("ECore.Init", std::make_exception_ptr(EAbort()), options_, FakeServices(recorded_, true, true));
    EXPECT_FALSE(framework::FileExists(LogFileName()));
    EXPECT_EQ(recorded_.questions, 0);
}

// Each field is a ten-character label, then ": ", then the value, then CRLF. The compiler's name
// after "RAD" is not fixed, so only the start and the end of the text are compared. The dump
// writes each byte as "$" plus two uppercase hex digits and a trailing space.
TEST(InternalErrorReportTest, LaysOutEveryField) {
    TInternalErrorReport report;
    report.date = "Tue, 3 Mar 2015 14:05:09 +0800";
    report.osName = "Microsoft Windows 7";
    report.dump = DumpText(std::vector<uint8_t>{0x55, 0x8B, 0x0A});
    report.section = "ECore.Init (Address: 00401000)";
    report.lastExceptionClass = "EAbort";
    report.addressLine = "$00401000";
    report.exceptionClass = "std::runtime_error";
    report.message = "bad start";
    report.callStack = "00 $00401000\r\n";
    const std::string text = InternalErrorReportText(report);
    EXPECT_TRUE(text.starts_with("Version   : 6.0.12\r\nDate      : Tue, 3 Mar 2015 14:05:09 +0800\r\n"
                                 "OS        : Microsoft Windows 7\r\nRAD       : GCC "));
    EXPECT_TRUE(text.ends_with("\r\nDump      : $55 $8B $0A \r\nSection   : ECore.Init (Address: 00401000)\r\n"
                               "LastExcept: EAbort\r\nAddress   : $00401000\r\nException : std::runtime_error\r\n"
                               "Message   : bad start\r\nCall Stack: 00 $00401000\r\n"));
}

}  // namespace
}  // namespace crashreport
