/*
 * Tests the memory probes on a three-page block of reserved address space. GetReadableSize counts
 * the readable bytes from an address, stopping at the first region that cannot be read and never
 * going past the size asked for. IsValidBlockAddr asks whether a whole range is readable, and
 * ReadableBytes copies only the readable prefix. ResolveImportThunk follows a jump through a
 * pointer only when it can read both the thunk and its pointer. Each test commits the pages it
 * needs with chosen protections and leaves the rest reserved, so those pages cannot be read.
 */
#include "crashreport/machinecode/ECoreMemory.h"

#include "tests/crashreport/machinecode/HookFixtures.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

namespace crashreport {
namespace {

// Three pages of reserved address space whose protection a test sets page
// by page.
class ThreePages : public ::testing::Test {
protected:
    void SetUp() override {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        // Reserving without committing leaves all three pages unreadable until Commit is called on
        // one of them, so any page a test leaves alone serves as the unreadable region.
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 3 * page_, MEM_RESERVE, PAGE_NOACCESS));
        ASSERT_NE(base_, nullptr);
    }
    void TearDown() override { VirtualFree(base_, 0, MEM_RELEASE); }

    // Commits page index (0 to 2) with the given protection and returns the page's start. A failed
    // commit is only an expectation, so the test goes on.
    uint8_t* Commit(int index, DWORD protection) {
        uint8_t* at = base_ + index * page_;
        EXPECT_NE(VirtualAlloc(at, page_, MEM_COMMIT, protection), nullptr);
        return at;
    }

    uint32_t page_ = 0;
    uint8_t* base_ = nullptr;
};

TEST_F(ThreePages, CountsReadableRegionsUpToTheFirstThatFails) {
    Commit(0, PAGE_READWRITE);
    Commit(1, PAGE_READONLY);
    EXPECT_EQ(GetReadableSize(base_, 3 * page_), 2 * page_) << "two regions, then reserved memory";
    // Starting 100 bytes in with a page-sized request ends inside read-only page 1, so all of it
    // is readable and the answer is capped at page_.
    EXPECT_EQ(GetReadableSize(base_ + 100, page_), page_) << "never more than asked";
    // From base_+1, the readable span is 2*page_-1 bytes. One byte more reaches the reserved page
    // 2, so the next check fails.
    EXPECT_TRUE(IsValidBlockAddr(base_ + 1, 2 * page_ - 1));
    EXPECT_FALSE(IsValidBlockAddr(base_ + 1, 2 * page_));
    EXPECT_EQ(GetReadableSize(base_ + 2 * page_, 1), 0u);
    // The 16 bytes cross from page 0 into read-only page 1. Both can be read, so all 16 are
    // copied.
    EXPECT_EQ(ReadableBytes(base_ + page_ - 4, 16).size(), 16u);
}

TEST_F(ThreePages, AGuardOrNoAccessPageStopsTheCount) {
    const struct {
        const char* name;
        DWORD protection;
    } cases[] = {
        {"guard page", PAGE_READWRITE | PAGE_GUARD},
        {"no access", PAGE_NOACCESS},
        // Wine drops PAGE_NOCACHE from the protection it reports, so the
        // no-cache case is not checked here.
    };
    Commit(0, PAGE_EXECUTE_READ);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Decommitting first lets each case commit page 1 afresh with its own protection, whatever
        // the case before left there.
        VirtualFree(base_ + page_, page_, MEM_DECOMMIT);
        Commit(1, c.protection);
        EXPECT_EQ(GetReadableSize(base_, 2 * page_), page_);
        // Only 3 bytes lie in page 0 before page 1 begins, so the copy stops there.
        EXPECT_EQ(ReadableBytes(base_ + page_ - 3, 8).size(), 3u);
    }
}

TEST_F(ThreePages, ResolvesOnlyReadableImportThunks) {
    uint8_t* code = Commit(0, PAGE_READWRITE);
    const uint8_t thunk[] = {0xFF, 0x25};
    // A thunk whose pointer lies in reserved memory.
    uint8_t* unreadablePointer = base_ + 2 * page_;
    std::memcpy(code, thunk, 2);
    // The thunk is FF 25 followed by a 4-byte address, which here points into reserved page 2.
    // Because that pointer cannot be read, the routine comes back unchanged.
    std::memcpy(code + 2, &unreadablePointer, 4);
    EXPECT_EQ(ResolveImportThunk(code), code);
    // A thunk in the last bytes of readable memory.
    uint8_t* last = code + page_ - 6;
    // The copy keeps the same unreadable pointer, and its last byte is the final byte of page 0.
    std::memcpy(last, code, 6);
    EXPECT_EQ(ResolveImportThunk(last), last);

    // FixtureThunk jumps through its pointer to FixtureAddTen, so the target is returned. A
    // routine that is not a thunk, and null, both come back as given.
    EXPECT_EQ(ResolveImportThunk(reinterpret_cast<void*>(FixtureThunk)), reinterpret_cast<void*>(FixtureAddTen));
    EXPECT_EQ(ResolveImportThunk(reinterpret_cast<void*>(FixtureAddTen)), reinterpret_cast<void*>(FixtureAddTen));
    EXPECT_EQ(ResolveImportThunk(nullptr), nullptr);
}

}  // namespace
}  // namespace crashreport
