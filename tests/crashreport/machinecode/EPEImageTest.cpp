/*
 * Checks the PE helpers on the test program's own loaded image and on memory that is no image.
 * Headers, sections by exact name and data directories are found in the real image, while bad
 * headers and out-of-range requests give null or empty results, and ImageText stops at readable
 * memory.
 */
#include "crashreport/machinecode/EPEImage.h"

#include "tests/crashreport/machinecode/HookFixtures.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstring>
#include <memory>

namespace crashreport {
namespace {

TEST(EPEImageTest, FindsHeadersSectionsAndDirectoriesOfALoadedImage) {
    const HMODULE self = GetModuleHandleW(nullptr);
    EXPECT_NE(CheckedImageHeaders(self), nullptr);
    const std::span<const uint8_t> text = ImageSection(self, ".text");
    const auto* code = reinterpret_cast<const uint8_t*>(FixtureCall);
    // FixtureCall is assembled into .text, so its address must lie within that section's span.
    EXPECT_TRUE(code >= text.data() && code < text.data() + text.size());
    EXPECT_FALSE(ImageDirectory(self, IMAGE_DIRECTORY_ENTRY_IMPORT).empty());

    EXPECT_TRUE(ImageSection(self, ".nosuch").empty());
    // A section name must match whole, not by prefix.
    EXPECT_TRUE(ImageSection(self, ".text_and_more").empty());
    // 99 is past the data directory table.
    EXPECT_TRUE(ImageDirectory(self, 99).empty());
}

TEST(EPEImageTest, RejectsWhatIsNoImage) {
    const auto zeros = std::make_unique<std::array<uint8_t, 512>>();
    auto fakeDos = std::make_unique<std::array<uint8_t, 512>>();
    (*fakeDos)[0] = 'M';
    (*fakeDos)[1] = 'Z';
    const uint32_t farAway = 0x7FFFFFF0;  // header offset into unreadable memory
    // 0x3C holds the DOS header's offset of the PE headers; aimed into unreadable memory it must
    // give null.
    std::memcpy(fakeDos->data() + 0x3C, &farAway, sizeof farAway);
    EXPECT_EQ(CheckedImageHeaders(nullptr), nullptr);
    EXPECT_EQ(CheckedImageHeaders(zeros->data()), nullptr);
    EXPECT_EQ(CheckedImageHeaders(fakeDos->data()), nullptr);
    EXPECT_TRUE(ImageSection(fakeDos->data(), ".text").empty());
}

TEST(EPEImageTest, ReadsTextOnlyUpToReadableMemory) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    auto* page = static_cast<char*>(VirtualAlloc(nullptr, info.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(page, nullptr);
    std::memcpy(page, "kernel32.dll", 13);
    EXPECT_EQ(ImageText(page), "kernel32.dll");
    char* last = page + info.dwPageSize - 4;
    std::memcpy(last, "abcd", 4);  // no terminator before the page ends
    // The four letters fill the page's last bytes with no terminator, so the text is refused.
    EXPECT_EQ(ImageText(last), "");
    EXPECT_EQ(ImageText(page, 5), "") << "longer than allowed";
    VirtualFree(page, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace crashreport
