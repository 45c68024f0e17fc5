#include "crashreport/core/ESharedOptions.h"

#include "crashreport/core/ECoreOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace crashreport {
namespace {

// Each test uses a module handle of its own, so that no mapping outlives its
// test into another.
HMODULE FakeModule(uintptr_t n) { return reinterpret_cast<HMODULE>(0x7E000000 + n * 0x10000); }

TEST(SharedMappingTest, OpeningWithoutSizeBeforeAnyStoreGivesNone) {
    EXPECT_FALSE(TSharedMapping::Open(FakeModule(1), 0).valid());
    // ...and leaves nothing behind for a second look.
    EXPECT_FALSE(TSharedMapping::Open(FakeModule(1), 0).valid());
}

TEST(SharedMappingTest, ReaderSeesTheStoredPayload) {
    TSharedMapping writer = TSharedMapping::Open(FakeModule(2), 3);
    ASSERT_TRUE(writer.valid());
    ASSERT_EQ(writer.Payload().size(), 3u);
    std::fill(writer.Payload().begin(), writer.Payload().end(), 0xAB);

    const TSharedMapping reader = TSharedMapping::Open(FakeModule(2), 0);
    ASSERT_TRUE(reader.valid());
    ASSERT_EQ(reader.Payload().size(), 3u);
    EXPECT_EQ(reader.Payload()[2], 0xAB);
}

TEST(SharedMappingTest, ASmallerExistingMappingIsRecreatedOrRefused) {
    constexpr uint32_t kLarge = 3 * 4096 + 100;
    TSharedMapping small = TSharedMapping::Open(FakeModule(3), 10);
    ASSERT_TRUE(small.valid());

    // While the small one is held it cannot grow: no mapping rather than a
    // write past its end.
    EXPECT_FALSE(TSharedMapping::Open(FakeModule(3), kLarge).valid());

    // A reader that still holds the small one lets go between the tries.
    small.reset();
    TSharedMapping large = TSharedMapping::Open(FakeModule(3), kLarge);
    ASSERT_TRUE(large.valid());
    ASSERT_EQ(large.Payload().size(), kLarge);
    std::fill(large.Payload().begin(), large.Payload().end(), 0x5A);  // every byte writable
    const TSharedMapping reader = TSharedMapping::Open(FakeModule(3), 0);
    ASSERT_EQ(reader.Payload().size(), kLarge);
    EXPECT_EQ(reader.Payload().back(), 0x5A);
}

TEST(SharedMappingTest, AStoredTotalSizeBeyondThePagesIsCutToThem) {
    TSharedMapping writer = TSharedMapping::Open(FakeModule(4), 8);
    ASSERT_TRUE(writer.valid());
    const uint32_t lie = 0x7FFFFFFF;
    std::memcpy(writer.Payload().data() - 4, &lie, 4);
    const TSharedMapping reader = TSharedMapping::Open(FakeModule(4), 0);
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(reader.Payload().size(), 4096u - 4);
}

TEST(SharedOptionsTest, StoredOptionsLoadInAnotherObject) {
    TRavelinModuleOptions stored("a.exe");
    stored.Set(&TRavelinOptionValues::SMTPHost, "mail.example.com");
    stored.Set(&TRavelinOptionValues::FreezeTimeout, 17u);
    TSharedMapping held;
    StoreSharedOptions(FakeModule(5), stored, held);
    ASSERT_TRUE(held.valid());

    TRavelinModuleOptions loaded("b.dll");
    ASSERT_TRUE(LoadSharedOptions(FakeModule(5), loaded));
    EXPECT_EQ(loaded.values(), stored.values());

    // A second, larger store replaces the first one that this module held.
    stored.Set(&TRavelinOptionValues::EmailMessage, std::string(20000, 'm'));
    StoreSharedOptions(FakeModule(5), stored, held);
    ASSERT_TRUE(LoadSharedOptions(FakeModule(5), loaded));
    EXPECT_EQ(loaded.values().EmailMessage.size(), 20000u);

    TRavelinModuleOptions untouched("c.dll");
    EXPECT_FALSE(LoadSharedOptions(FakeModule(6), untouched));
    EXPECT_FALSE(HasSharedOptions(FakeModule(6)));
}

// Whether a module's reporter runs, and whether its options moved on, are
// read from its copy: gone with the last holder, valid only with byte 1.
TEST(SharedOptionsTest, ACopyTellsWhetherItsModuleKeepsOne) {
    TRavelinModuleOptions stored("a.exe");
    {
        TSharedMapping held;
        StoreSharedOptions(FakeModule(8), stored, held);
        EXPECT_TRUE(HasSharedOptions(FakeModule(8)));
        const std::string bytes = SharedOptionsBytes(FakeModule(8));
        stored.Set(&TRavelinOptionValues::SMTPHost, "mail.example.com");
        StoreSharedOptions(FakeModule(8), stored, held);
        EXPECT_NE(SharedOptionsBytes(FakeModule(8)), bytes);
        held.Payload()[0] = 2;
        EXPECT_FALSE(HasSharedOptions(FakeModule(8)));
    }
    EXPECT_FALSE(HasSharedOptions(FakeModule(8)));
    EXPECT_EQ(SharedOptionsBytes(FakeModule(8)), "");
}

TEST(SharedOptionsTest, AnInvalidOrDamagedCopyLeavesTheOptions) {
    TSharedMapping copy = TSharedMapping::Open(FakeModule(7), 6);
    std::fill(copy.Payload().begin(), copy.Payload().end(), 0x00);
    TRavelinModuleOptions options("a.exe");
    const TRavelinOptionValues before = options.values();
    EXPECT_FALSE(LoadSharedOptions(FakeModule(7), options));  // valid byte 0
    TRavelinModuleOptions written("b.dll");
    written.Set(&TRavelinOptionValues::SMTPHost, "mail.example.com");
    TSharedMapping held;
    StoreSharedOptions(FakeModule(9), written, held);
    held.Payload()[0] = 2;  // whole options, but not marked valid
    EXPECT_FALSE(LoadSharedOptions(FakeModule(9), options));
    copy.Payload()[0] = 1;
    copy.Payload()[1] = 0xFF;                                 // a stream cut short
    EXPECT_FALSE(LoadSharedOptions(FakeModule(7), options));
    EXPECT_EQ(options.values(), before);
}

}  // namespace
}  // namespace crashreport
