/*
 * Checks the table of default texts: every index from 0 to kTextCount - 1 has a non-empty text,
 * indexes outside the table give "", and chosen TRavelinText identifiers have their expected
 * positions and texts.
 */
#include "crashreport/core/EConsts.h"

#include <gtest/gtest.h>

#include <string>

namespace crashreport {
namespace {

TEST(DefaultTextsTest, EveryIndexHasItsText) {
    for (int i = 0; i < kTextCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(std::string(DefaultText(i)).empty());
    }
    // The first index past the end and -1 both yield "", rather than reading outside the table.
    EXPECT_STREQ(DefaultText(kTextCount), "");
    EXPECT_STREQ(DefaultText(-1), "");
}

TEST(DefaultTextsTest, IdentifiersNameTheirTexts) {
    const struct {
        TRavelinText id;
        int index;
        const char* text;
    } cases[] = {
        {txMsgCaptionInformation, 0, "Information."},
        {txDialogErrorMessage, 4,
         "An error has occurred during program execution.\r\n"
         "Please read the following information for further details."},
        {txClassicDontSendButton, 36, "&Don't Send"},
        {txExceptionID, 51, "ID"},
        {txUserID, 56, "ID"},
        {txThreadID, 102, "ID"},
        {txProcessesID, 133, "ID"},
        {txReproduceOKButton, 125, "&OK"},
        {txOSBuild, 80, "Build #"},
        {txSendBugClosed, 146, "These BUG is just closed.\r\nContact the program support to obtain an update."},
        {txMultiFreeLeak, 154, "Multi Free memory leak."},
        {txInvalidEmail, 157, "Invalid email."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Indexes 51, 56, 102 and 133 all hold "ID", so only the index check tells those
        // identifiers apart.
        EXPECT_EQ(static_cast<int>(c.id), c.index);
        EXPECT_STREQ(DefaultText(c.id), c.text);
    }
}

}  // namespace
}  // namespace crashreport
