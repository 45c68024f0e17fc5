/*
 * Tests that exception text given as UTF-8 comes out in code page 936 for the report, both from a
 * plain string and from an exception's what(). Bytes that do not decode as UTF-8 pass through
 * unchanged, and empty text stays empty.
 */
#include "crashreport/core/EExceptionText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace crashreport {
namespace {

TEST(ExceptionTextTest, WhatIsUtf8AndTheReportsTextsAreCodePage936) {
    const struct {
        const char* name;
        const char* what;
        const char* text;
    } cases[] = {
        {"plain", "Access violation at address 0040F1A2.", "Access violation at address 0040F1A2."},
        {"empty", "", ""},
        {"Chinese in UTF-8", "\xE6\x97\xA0\xE6\xB3\x95\xE6\x89\x93\xE5\xBC\x80 C:\\\xE6\x8A\xA5\xE5\x91\x8A.txt",
         "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA C:\\\xB1\xA8\xB8\xE6.txt"},
        // Thrown by code that keeps the system's code page: taken as it came.
        {"not UTF-8", "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA", "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row goes through both functions, so ExceptionTextCp936 must agree with converting
        // what() directly.
        EXPECT_EQ(WhatToCp936(c.what), c.text);
        EXPECT_EQ(ExceptionTextCp936(std::runtime_error(c.what)), c.text);
    }
}

}  // namespace
}  // namespace crashreport
