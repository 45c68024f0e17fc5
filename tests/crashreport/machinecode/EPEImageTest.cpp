#include "crashreport/machinecode/EPEImage.h"

#include "tests/crashreport/machinecode/HookFixtures.h"
#include "tests/crashreport/machinecode/ThreePages.h"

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
    EXPECT_TRUE(code >= text.data() && code < text.data() + text.size());
    EXPECT_FALSE(ImageDirectory(self, IMAGE_DIRECTORY_ENTRY_IMPORT).empty());

    EXPECT_TRUE(ImageSection(self, ".nosuch").empty());
    EXPECT_TRUE(ImageSection(self, ".text_and_more").empty());
    EXPECT_TRUE(ImageDirectory(self, 99).empty());
}

TEST(EPEImageTest, RejectsWhatIsNoImage) {
    const auto zeros = std::make_unique<std::array<uint8_t, 512>>();
    auto fakeDos = std::make_unique<std::array<uint8_t, 512>>();
    (*fakeDos)[0] = 'M';
    (*fakeDos)[1] = 'Z';
    const uint32_t farAway = 0x7FFFFFF0;  // header offset into unreadable memory
    std::memcpy(fakeDos->data() + 0x3C, &farAway, sizeof farAway);
    EXPECT_EQ(CheckedImageHeaders(nullptr), nullptr);
    EXPECT_EQ(CheckedImageHeaders(zeros->data()), nullptr);
    EXPECT_EQ(CheckedImageHeaders(fakeDos->data()), nullptr);
    EXPECT_TRUE(ImageSection(fakeDos->data(), ".text").empty());
}

// Headers written into the first page of three, the others left unreadable,
// so that whatever runs past the page's end cannot be read.
class FakeImageTest : public ThreePages {
protected:
    void SetUp() override {
        ThreePages::SetUp();
        if (!HasFatalFailure()) Commit(0, PAGE_READWRITE);
    }

    // An image at `at` bytes into the page: "MZ", the header offset, and at
    // that offset (when it lies in the page) `signature` and the subsystem
    // and characteristics fields.
    const uint8_t* Image(uint32_t at, int32_t headerOffset, const char* signature = "PE\0\0",
                         WORD subsystem = IMAGE_SUBSYSTEM_WINDOWS_CUI, WORD characteristics = 0) {
        std::memset(base_, 0, page_);
        uint8_t* image = base_ + at;
        if (at + sizeof(IMAGE_DOS_HEADER) <= page_) {
            auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image);
            dos->e_magic = IMAGE_DOS_SIGNATURE;
            dos->e_lfanew = headerOffset;
        } else {
            std::memcpy(image, "MZ", 2);
        }
        const uint64_t ntAt = uint64_t{at} + static_cast<uint32_t>(headerOffset);
        if (headerOffset > 0 && ntAt + 4 <= page_) std::memcpy(base_ + ntAt, signature, 4);
        if (headerOffset > 0 && ntAt + sizeof(IMAGE_NT_HEADERS32) <= page_) {
            auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base_ + ntAt);
            nt->FileHeader.Characteristics = characteristics;
            nt->OptionalHeader.Subsystem = subsystem;
        }
        return image;
    }
};

TEST_F(FakeImageTest, HeadersAreTakenOnlyWhenSignaturesAndBoundsHold) {
    const uint32_t last = page_ - 0x100;  // room for the DOS header, not for the NT headers too
    const struct {
        const char* what;
        uint32_t at;
        int32_t headerOffset;
        const char* signature;
        bool valid;
    } cases[] = {
        {"a whole image", 0, 0x80, "PE\0\0", true},
        {"the DOS header cut by the page's end", page_ - 0x20, 0x80, "PE\0\0", false},
        {"the NT headers cut by the page's end", last, 0x80, "PE\0\0", false},
        {"a header offset of 0", 0, 0, "PE\0\0", false},
        {"a negative header offset", 0, -0x40, "PE\0\0", false},
        {"a header offset into unreadable memory", 0, 0x7FFFFFF0, "PE\0\0", false},
        {"a garbled NT signature", 0, 0x80, "PX\0\0", false},
        {"an NE signature", 0, 0x80, "NE\0\0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t* image = Image(c.at, c.headerOffset, c.signature);
        EXPECT_EQ(CheckedImageHeaders(image) != nullptr, c.valid);
        EXPECT_EQ(IsConsoleImage(image), c.valid);
        EXPECT_FALSE(IsDLLImage(image));
    }
    const auto* garbledDos = Image(0, 0x80);
    std::memcpy(base_, "ZM", 2);
    EXPECT_EQ(CheckedImageHeaders(garbledDos), nullptr);
}

TEST_F(FakeImageTest, SubsystemAndKindAreReadFromTheCheckedHeaders) {
    EXPECT_FALSE(IsConsoleImage(Image(0, 0x80, "PE\0\0", IMAGE_SUBSYSTEM_WINDOWS_GUI)));
    EXPECT_TRUE(IsDLLImage(Image(0, 0x80, "PE\0\0", IMAGE_SUBSYSTEM_WINDOWS_GUI, IMAGE_FILE_DLL)));
    EXPECT_FALSE(IsConsoleImage(nullptr));
    EXPECT_FALSE(IsDLLImage(nullptr));
    // This test program is a console program; kernel32 is a library.
    EXPECT_TRUE(IsConsoleImage(GetModuleHandleW(nullptr)));
    EXPECT_FALSE(IsDLLImage(GetModuleHandleW(nullptr)));
    EXPECT_TRUE(IsDLLImage(GetModuleHandleW(L"kernel32.dll")));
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
    EXPECT_EQ(ImageText(last), "");
    EXPECT_EQ(ImageText(page, 5), "") << "longer than allowed";
    VirtualFree(page, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace crashreport
