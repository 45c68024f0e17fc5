/*
 * Feeds ParseContentRange a table of Content-Range headers and checks which ones parse and what
 * First, Last and Total then hold.
 */
#include "framework/HttpClient.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(ContentRangeTest, ParsesPartsAndUnsatisfiedRangesAndRejectsTheRest) {
    constexpr int64_t kNone = -1;
    // The rejected rows show how strict the parse is: a first byte after the last, a last byte not
    // below the total (0-100/100), a trailing space, '=' for the space, another unit, a sign, and
    // a number past int64 all fail. The 4294967296 row needs 64-bit fields.
    const struct {
        const char* header;
        bool valid;
        int64_t first, last, total;
    } cases[] = {
        {"bytes 0-524288/1500000", true, 0, 524288, 1500000},
        {"bytes 1000000-1499999/1500000", true, 1000000, 1499999, 1500000},
        {"bytes 5-9/*", true, 5, 9, kNone},
        {"bytes */1500000", true, kNone, kNone, 1500000},
        {"bytes 0-4294967296/8589934592", true, 0, 4294967296, 8589934592},
        {"", false, 0, 0, 0},
        {"bytes */*", false, 0, 0, 0},
        {"bytes 9-5/100", false, 0, 0, 0},
        {"bytes 0-100/100", false, 0, 0, 0},
        {"bytes 0-99/100 ", false, 0, 0, 0},
        {"bytes=0-99/100", false, 0, 0, 0},
        {"items 0-99/100", false, 0, 0, 0},
        {"bytes -5-99/100", false, 0, 0, 0},
        {"bytes 0-99999999999999999999/1", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const std::optional<ContentRange> range = ParseContentRange(c.header);
        // A mismatch ends the whole test, not just this row, since ASSERT returns from the test
        // body.
        ASSERT_EQ(range.has_value(), c.valid);
        if (!range) continue;
        EXPECT_EQ(range->First.value_or(kNone), c.first);
        EXPECT_EQ(range->Last.value_or(kNone), c.last);
        EXPECT_EQ(range->Total.value_or(kNone), c.total);
    }
}

}  // namespace
}  // namespace framework
