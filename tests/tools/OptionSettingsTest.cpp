/*
 * Checks ApplyOptionSettings, which reads "Name = value" lines into a TRavelinModuleOptions: which
 * fields a text sets and which keep their defaults, how ExceptionFilter lines add filters, and the
 * message that names a faulty line by its number.
 */
#include "tools/rvdata/OptionSettings.h"

#include <gtest/gtest.h>

namespace rvdata {
namespace {

using crashreport::TRavelinModuleOptions;

TEST(OptionSettingsTest, NamedFieldsTakeTheirValuesAndTheOthersKeepTheirDefaults) {
    TRavelinModuleOptions options("");
    // The text mixes a comment, a blank line, a CRLF ending, spaces around name and value, a hex
    // number and an empty value, and all of them must be accepted.
    ApplyOptionSettings("# the installer's\n"
                        "\n"
                        "ExceptionDialogType = 3\r\n"
                        "  SMTPHost=127.0.0.1  \n"
                        "SMTPPort = 2525\n"
                        "SendOptions = 0x1F\n"
                        "OutputPath =\n"
                        "EmailAddresses = a@example.com; b@example.com\n"
                        "FreezeActivate = 1\n"
                        "FreezeTimeout = 5",
                        options);
    const crashreport::TRavelinOptionValues defaults;
    EXPECT_EQ(options.values().ExceptionDialogType, 3);
    EXPECT_EQ(options.values().SMTPHost, "127.0.0.1");
    EXPECT_EQ(options.values().SMTPPort, 2525);
    EXPECT_EQ(options.values().SendOptions, 0x1F);
    EXPECT_EQ(options.values().OutputPath, "");
    EXPECT_EQ(options.values().EmailAddresses, "a@example.com; b@example.com");
    EXPECT_TRUE(options.values().FreezeActivate);
    EXPECT_EQ(options.values().FreezeTimeout, 5u);
    // Fields the text does not name are compared with a default-built TRavelinOptionValues.
    EXPECT_EQ(options.values().WebSendMode, defaults.WebSendMode);
    EXPECT_EQ(options.values().LogMaxReports, defaults.LogMaxReports);
}

TEST(OptionSettingsTest, EachFilterLineAddsAnActiveFilter) {
    TRavelinModuleOptions options("");
    // The second line's message keeps its comma, so everything after the fifth field is the
    // message; spaces after commas are dropped.
    ApplyOptionSettings("ExceptionFilter = std::exception, 0, 1, 2, 1\n"
                        "ExceptionFilter = EOutOfMemory,2,4,1,2, Out of memory, again\n",
                        options);
    const auto& filters = options.ExceptionsFilters().Items();
    ASSERT_EQ(filters.size(), 2u);
    // Each filter is built as 1, class, message, then the four numbers in the order of the line; a
    // line with no message gets an empty one.
    EXPECT_EQ(filters[0], (crashreport::TRavelinExceptionFilter{1, "std::exception", "", 0, 1, 2, 1}));
    EXPECT_EQ(filters[1], (crashreport::TRavelinExceptionFilter{1, "EOutOfMemory", "Out of memory, again", 2, 4, 1, 2}));
}

// Each case trips one check: port up to 65535, dialog type 255, FreezeActivate 1, FreezeTimeout
// the 32-bit maximum, a filter's last number 2, and a filter needs at least five fields.
TEST(OptionSettingsTest, AFaultyLineIsRefusedWithItsNumber) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"SMTPPort = 25\nColour = red", "line 2: unknown setting \"Colour\""},
        {"SMTPHost 127.0.0.1", "line 1: no '=' in \"SMTPHost 127.0.0.1\""},
        {"SMTPPort = 65536", "line 1: \"65536\" is not a number up to 65535"},
        {"ExceptionDialogType = two", "line 1: \"two\" is not a number up to 255"},
        {"FreezeActivate = 2", "line 1: \"2\" is not a number up to 1"},
        {"FreezeTimeout = 5s", "line 1: \"5s\" is not a number up to 4294967295"},
        {"ExceptionFilter = std::exception, 0, 1",
         "line 1: \"std::exception, 0, 1\" is no filter (class, type, dialog, handler, action[, message])"},
        {"ExceptionFilter = std::exception, 0, 1, 2, 3", "line 1: \"3\" is not a number up to 2"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        TRavelinModuleOptions options("");
        try {
            ApplyOptionSettings(entry.text, options);
            // Reached only when nothing was thrown; an exception of another type escapes the loop
            // and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const EOptionSettingsError& error) {
            EXPECT_STREQ(error.what(), entry.message);
        }
    }
}

}  // namespace
}  // namespace rvdata
