/*
 * Tests the process-wide last-error record, the warning line and code names built from an error,
 * the rule for when an error box is shown, and the current-exception record with the last object
 * and address it remembers.
 */
#include "crashreport/core/ELastError.h"

#include "crashreport/core/ECurrentException.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

using Code = TRavelinErrorCode;

TEST(LastErrorTest, KeepsTheLastErrorUntilCleared) {
    SetLastRavelinError(Code::eeLogError, "disk full");
    // A second call replaces the first, so only the latest code and message are kept. Clearing
    // resets them to eeNone and "".
    SetLastRavelinError(Code::eeWebFTPError, "550 denied");
    EXPECT_EQ(GetLastRavelinError().Code, Code::eeWebFTPError);
    EXPECT_EQ(GetLastRavelinError().Message, "550 denied");
    ClearLastRavelinError();
    EXPECT_EQ(GetLastRavelinError().Code, Code::eeNone);
    EXPECT_EQ(GetLastRavelinError().Message, "");
}

TEST(LastErrorTest, WarningLineNamesCodeAddressAndMessage) {
    // The address prints as eight zero-padded upper-case hex digits, and the code prints by its
    // enumerator name.
    EXPECT_EQ(WarningLine(Code::eeEmailSMTPError, reinterpret_cast<const void*>(0x401A2B), "no host"),
              "[WARNING] - Code: eeEmailSMTPError - Address: 00401A2B - Message: \"no host\"");
    EXPECT_STREQ(ErrorCodeName(Code::eeNone), "eeNone");
    EXPECT_STREQ(ErrorCodeName(Code::eeWebTrakerError), "eeWebTrakerError");
}

TEST(LastErrorTest, OnlySendErrorsAreShownAndOnlyWhenSwitchedOn) {
    const struct {
        Code code;
        bool shown;
    } cases[] = {
        {Code::eeNone, false},          {Code::eeShowError, false},       {Code::eeLogError, false},
        {Code::eeEmailMAPIError, false}, {Code::eeEmailShellError, false}, {Code::eeEmailSMTPError, true},
        {Code::eeWebHTTPError, true},    {Code::eeWebHTTPSError, true},    {Code::eeWebFTPError, true},
        {Code::eeWebTrakerError, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ErrorCodeName(c.code));
        // Only the SMTP code and the web codes show a box, and only when the switch argument is
        // true; with false, no code shows one.
        EXPECT_EQ(ShowsErrorBox(c.code, true), c.shown);
        EXPECT_FALSE(ShowsErrorBox(c.code, false));
    }
}

TEST(CurrentExceptionTest, LastObjectAndAddressOutliveTheCurrentPair) {
    int object = 0;
    const void* address = reinterpret_cast<const void*>(0x1234);
    SetCurrentException(&object, address, 1);
    EXPECT_EQ(CurrentException().Object, &object);
    EXPECT_EQ(CurrentException().Flag, 1);
    // Neither a null pair nor the clear overwrites the last object and address, so the values from
    // the first call survive.
    SetCurrentException(nullptr, nullptr, 0);
    ClearCurrentException();
    EXPECT_EQ(CurrentException().Object, nullptr);
    EXPECT_EQ(LastExceptionObject(), &object);
    EXPECT_EQ(LastExceptionAddress(), address);
}

}  // namespace
}  // namespace crashreport
