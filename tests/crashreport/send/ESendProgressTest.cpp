/*
 * Checks how the send progress object drives a recording view. Calls made before a view is opened,
 * or after it is closed, leave no trace. Each connection state that a THTTPConnection reports
 * becomes the text and bar position its table row expects.
 */
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/send/EHTTPConnection.h"
#include "crashreport/send/ESendProgress.h"

#include "tests/crashreport/send/RecordingProgressView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crashreport {
namespace {

using testing::RecordingProgressView;

// Only the calls between Open and Close reach the view. The 150 is recorded as 100, while the
// Close before Open and the text after Close are dropped.
TEST(SendProgressTest, DoesNothingWithoutADialog) {
    const TRavelinModuleOptions options("");
    TSendProgress progress(options);
    progress.SetText("x");
    progress.SetPosition(5);
    progress.Close();
    RecordingProgressView view;
    progress.Open(&view);
    progress.SetPosition(150);
    progress.Close();
    progress.SetText("after the close");
    EXPECT_EQ(view.positions, std::vector<int>{100});
    EXPECT_EQ(view.closes, 1);
    EXPECT_TRUE(view.texts.empty());
    // The expected shape is the message, a space, step/total, a colon, then the state text.
    EXPECT_EQ(SendProgressMessage("Message", 2, 3, "Connected with server."), "Message 2/3: Connected with server.");
}

TEST(SendProgressTest, ConnectionStatesBecomeTextsAndBarPositions) {
    TRavelinModuleOptions options("");
    const struct {
        uint8_t state;
        int32_t value;
        const char* text;  // nullptr: unchanged
        int position;      // -1: unchanged
    } cases[] = {
        {0, 0, "Connecting with server...", 5},
        {1, 0, "Connected with server.", 10},
        {2, 0, "Login...", 15},
        {3, 0, "Select project...", 20},
        {4, 0, "Searching...", 25},
        {5, 0, "Modifying...", 25},
        {6, 0, "Sending message...", 25},
        {6, 50, "Sending message...", 62},
        {6, 100, "Sending message...", 100},
        {7, 0, "Message sent.", -1},
        {8, 0, "Disconnecting...", -1},
        {9, 0, "Disconnected.", -1},
        {10, 0, nullptr, -1},
    };
    for (const auto& c : cases) {
        RecordingProgressView view;
        // Each row gets a fresh view, so it sees only what one UpdateProgress call produces.
        const TSendProgress progress(options, &view);
        THTTPConnection connection("http://tracker.test/", "", progress);
        // Only state 6 moves the bar by its value: 0 gives 25, 50 gives 62 and 100 gives 100.
        // States 7 to 9 change only the text, and 10 changes nothing.
        connection.UpdateProgress(c.state, c.value);
        EXPECT_EQ(view.texts, c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{})
            << int(c.state);
        EXPECT_EQ(view.positions, c.position >= 0 ? std::vector<int>{c.position} : std::vector<int>{})
            << int(c.state) << " " << c.value;
    }
}

}  // namespace
}  // namespace crashreport
