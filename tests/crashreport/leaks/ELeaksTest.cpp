/*
 * Drives the leak manager through its raw entry points: LeakGetMem, LeakReallocMem and LeakFreeMem
 * stand in for the allocation routines. Recording callbacks collect everything it reports into the
 * shared reported value. Before each test the fixture clears that record, installs the callbacks,
 * starts checking and takes a baseline block count. Afterwards it stops checking and restores the
 * text callbacks. Leak reports appear when checking stops, grouped by call site and size. Two
 * further tests cover leak-header parsing and unlinking from the allocated-block list.
 */
#include "crashreport/leaks/ELeaks.h"

#include "crashreport/leaks/ELeaksList.h"
#include "crashreport/leaks/ELeaksOptions.h"
#include "crashreport/leaks/ELeaksText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The manager's operations called directly (this program does not put it in
// front of operator new), with callbacks that record what it reports.
namespace crashreport {
namespace {

// One leak as the callback receives it; the stack is copied out of the span so it outlives the
// callback.
struct TRecordedLeak {
    std::string ClassName;
    std::string Allocator;
    uint32_t Size;
    uint32_t Count;
    std::vector<uint32_t> CallStack;
};

// A global so the captureless callback lambdas can reach it; the counters track report begin and
// end calls.
struct Reported {
    std::vector<TRecordedLeak> leaks;
    std::vector<void*> overruns;
    std::vector<void*> multiFrees;
    std::vector<void*> mismatches;
    int begins = 0;
    int ends = 0;
};
Reported reported;

// Callbacks in the order the record shows: overrun, second free, family mismatch, a fourth slot
// left null, report begin, each leak, report end.
const TLeakCallbacks kRecording = {
    [](void* block, const void*) { reported.overruns.push_back(block); },
    [](void* block, const void*) { reported.multiFrees.push_back(block); },
    [](void* block, const void*) { reported.mismatches.push_back(block); },
    nullptr,
    [] { ++reported.begins; },
    [](const char* className, const char* allocator, uint32_t size, uint32_t count,
       std::span<const uint32_t, kBlockStackDepth> stack) {
        reported.leaks.push_back({className, allocator, size, count, {stack.begin(), stack.end()}});
    },
    [] { ++reported.ends; },
};

class LeakManager : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared first so no earlier test's reports show up here.
        reported = {};
        SetLeakCallbacks(kRecording);
        StartLeakChecking(loCatchLeaks | loCatchLeaksExceptions);
        // The baseline is taken after starting, so blocks listed before the test are not counted
        // by Listed.
        baseline_ = AllocatedBlockCount();
    }
    void TearDown() override {
        // Stopping may report this test's leftovers through the recording callbacks, so the text
        // callbacks go back only afterwards.
        StopLeakChecking();
        SetLeakCallbacks(TextLeakCallbacks());
    }

    uint32_t Listed() { return AllocatedBlockCount() - baseline_; }

    uint32_t baseline_ = 0;
};

// Stand in for operator new and malloc: the call of one is the allocation's
// call site.
__attribute__((noinline)) void* AllocateBuffer(size_t size) {
    // Its own frame address starts the stack walk; noinline keeps that frame separate from the
    // caller's.
    return LeakGetMem(size, TBlockAllocator::New, __builtin_frame_address(0));
}
__attribute__((noinline)) void* AllocateAs(TBlockAllocator allocator, size_t size, size_t alignment = 0) {
    // As AllocateBuffer, with the routine chosen by the caller; alignment stays 0 except for the
    // aligned routine.
    return LeakGetMem(size, allocator, __builtin_frame_address(0), alignment);
}
// Stands in for operator delete.
bool Free(void* block) { return LeakFreeMem(block, TBlockFamily::New, nullptr); }

// A polymorphic type whose leaked objects the report names by class; the ints give it size beyond
// the base layout.
struct TLeakyBase {
    virtual ~TLeakyBase() = default;
    int value = 7;
};
struct TLeakyDerived : TLeakyBase {
    int more = 8;
};

template <typename T>
__attribute__((noinline)) T* MakeObject() {
    // Placement-constructs a live T in a listed block, so the leak report finds a typed object
    // there.
    return new (AllocateBuffer(sizeof(T))) T;
}

// A zero-size request still gets its own listed block. Freeing null changes nothing. Filling
// exactly 10 bytes writes nothing past the end, so no overrun is reported.
TEST_F(LeakManager, ListsEachBlockUntilItIsFreed) {
    void* first = AllocateBuffer(10);
    void* second = AllocateBuffer(0);
    std::memset(first, 0xAB, 10);
    EXPECT_EQ(Listed(), 2u);
    Free(first);
    Free(second);
    Free(nullptr);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_TRUE(reported.overruns.empty());
    EXPECT_TRUE(reported.multiFrees.empty());
}

TEST_F(LeakManager, AFrameChainThatLeavesTheStackEndsTheWalk) {
    // Frames of code built without frame pointers: the saved EBP holds any
    // value, here one above the stack's top (wrapping the distance to the
    // top) and one far below.
    for (uintptr_t saved : {uintptr_t{0x100FAB10}, uintptr_t{0xFFFFFFF0}, uintptr_t{0x10}}) {
        // A fake two-word frame: the saved EBP, then a return address just inside AllocateBuffer.
        // The walk must stop at the bad saved value instead of following it.
        volatile uintptr_t frame[2] = {saved, reinterpret_cast<uintptr_t>(&AllocateBuffer) + 5};
        void* block = LeakGetMem(8, TBlockAllocator::New, const_cast<uintptr_t*>(frame));
        ASSERT_NE(block, nullptr);
        Free(block);
    }
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, AWriteOnePastTheEndIsAnOverrunAndTheBlockIsStillFreed) {
    // Byte 13 of a 13-byte block is the first past its end. The free must report it and still
    // unlink the block.
    auto* block = static_cast<uint8_t*>(AllocateBuffer(13));
    block[13] = 0;
    Free(block);
    EXPECT_EQ(reported.overruns, std::vector<void*>{block});
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, AWriteBeforeTheBlockIsCaughtAndTheBlockFreedAsOurs) {
    auto* block = static_cast<uint8_t*>(AllocateBuffer(16));
    block[-1] = 0x55;  // the last byte of the header's magic
    // The magic no longer matches, yet the block is still recognized as listed and unlinked.
    Free(block);
    EXPECT_EQ(reported.overruns, std::vector<void*>{block});
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, ASecondFreeIsReportedAndNeverReachesTheHeap) {
    void* block = AllocateBuffer(24);
    // The neighbour keeps the list non-empty, so a second unlink of block would show up in the
    // count.
    void* neighbour = AllocateBuffer(24);
    Free(block);
    Free(block);
    EXPECT_EQ(reported.multiFrees, std::vector<void*>{block});
    EXPECT_EQ(Listed(), 1u) << "the list is intact";
    Free(neighbour);
}

// Freed blocks are reused by the checker only after later ones of their
// size were freed, so a second free soon after the first still finds the
// block marked freed rather than handed to a new owner.
TEST_F(LeakManager, ASecondFreeAfterLaterAllocationsOfTheSameSizeIsStillCaught) {
    void* block = AllocateBuffer(24);
    Free(block);
    std::vector<void*> later;
    // All eight same-size blocks must be fresh, because the freed one is held back from reuse; its
    // second free is then still reported.
    for (int i = 0; i < 8; ++i) {
        later.push_back(AllocateBuffer(24));
        EXPECT_NE(later.back(), block);
    }
    Free(block);
    EXPECT_EQ(reported.multiFrees, std::vector<void*>{block});
    for (void* other : later) Free(other);
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, ASecondFreeIsSilentWithoutTheErrorOptionButStillHarmless) {
    // Restarting without loCatchLeaksExceptions silences the overrun and the second free, yet the
    // block leaves the list exactly once.
    StartLeakChecking(loCatchLeaks);
    void* block = AllocateBuffer(24);
    static_cast<uint8_t*>(block)[24] = 0;
    Free(block);
    Free(block);
    EXPECT_TRUE(reported.overruns.empty());
    EXPECT_TRUE(reported.multiFrees.empty());
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, BlocksThatAreNotItsOwnAreLeftToTheirHeap) {
    StopLeakChecking();
    reported = {};
    // With checking off, nothing is listed. The std::malloc blocks come from the plain heap and
    // must, after restarting, be refused by every call, with their bytes untouched.
    EXPECT_EQ(AllocateBuffer(40), nullptr) << "no block of its own while checking is off";
    void* early = std::malloc(40);
    auto* earlyToGrow = static_cast<uint8_t*>(std::malloc(40));
    std::memset(earlyToGrow, 0x5A, 40);
    StartLeakChecking(loCatchLeaks | loCatchLeaksExceptions);

    EXPECT_FALSE(Free(early));
    EXPECT_FALSE(LeakReallocMem(earlyToGrow, 4000, TBlockFamily::CHeap, TBlockAllocator::Realloc, nullptr).Ours);
    EXPECT_FALSE(LeakBlockSize(earlyToGrow));
    EXPECT_EQ(earlyToGrow[39], 0x5A);
    EXPECT_EQ(Listed(), 0u);
    std::free(early);
    std::free(earlyToGrow);
    EXPECT_TRUE(reported.overruns.empty());
    EXPECT_TRUE(reported.multiFrees.empty());
}

TEST_F(LeakManager, ReallocationKeepsTheBytesAndTheBlockListed) {
    auto* block = static_cast<uint8_t*>(AllocateAs(TBlockAllocator::Malloc, 8));
    std::memcpy(block, "leaking", 8);
    // Each call passes the lambda's own frame as the call site, and the manager must claim the
    // block.
    const auto reallocate = [](void* at, size_t size) {
        const TLeakRealloc moved = LeakReallocMem(at, size, TBlockFamily::CHeap, TBlockAllocator::Realloc,
                                                  __builtin_frame_address(0));
        EXPECT_TRUE(moved.Ours);
        return static_cast<uint8_t*>(moved.Block);
    };
    // Growing to 100000 must keep the leading bytes, and byte 99999 must be usable without an
    // overrun report.
    auto* grown = reallocate(block, 100000);
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(grown), "leaking");
    grown[99999] = 1;
    EXPECT_EQ(Listed(), 1u);
    EXPECT_EQ(LeakBlockSize(grown), 100000u);
    auto* shrunk = reallocate(grown, 4);
    EXPECT_EQ(std::memcmp(shrunk, "leak", 4), 0);
    EXPECT_EQ(reallocate(shrunk, SIZE_MAX - 8), nullptr) << "too large: the block stays";
    EXPECT_EQ(Listed(), 1u);
    EXPECT_TRUE(LeakFreeMem(shrunk, TBlockFamily::CHeap, nullptr));
    EXPECT_EQ(Listed(), 0u);
    EXPECT_TRUE(reported.overruns.empty());
    EXPECT_TRUE(reported.mismatches.empty());
}

TEST_F(LeakManager, AReallocationAfterTheFreeIsASecondFreeAndGivesNothing) {
    void* block = AllocateAs(TBlockAllocator::Malloc, 24);
    EXPECT_TRUE(LeakFreeMem(block, TBlockFamily::CHeap, nullptr));
    // A reallocation of a freed block is claimed but gives null and counts as a second free.
    const TLeakRealloc moved = LeakReallocMem(block, 48, TBlockFamily::CHeap, TBlockAllocator::Realloc, nullptr);
    EXPECT_TRUE(moved.Ours);
    EXPECT_EQ(moved.Block, nullptr);
    EXPECT_EQ(reported.multiFrees, std::vector<void*>{block});
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, ABlockGivenBackByAnotherFamilyIsReportedAndStillGivenBack) {
    const struct {
        const char* name;
        TBlockAllocator allocator;
        TBlockFamily freedAs;
        bool mismatched;
    } cases[] = {
        {"delete of new", TBlockAllocator::New, TBlockFamily::New, false},
        {"delete[] of new[]", TBlockAllocator::NewArray, TBlockFamily::NewArray, false},
        {"free of calloc", TBlockAllocator::Calloc, TBlockFamily::CHeap, false},
        {"free of strdup", TBlockAllocator::Strdup, TBlockFamily::CHeap, false},
        {"_aligned_free of _aligned_malloc", TBlockAllocator::AlignedMalloc, TBlockFamily::AlignedCHeap, false},
        {"free of new", TBlockAllocator::New, TBlockFamily::CHeap, true},
        {"delete of malloc", TBlockAllocator::Malloc, TBlockFamily::New, true},
        {"delete of new[]", TBlockAllocator::NewArray, TBlockFamily::New, true},
        {"delete[] of new", TBlockAllocator::New, TBlockFamily::NewArray, true},
        {"free of _aligned_malloc", TBlockAllocator::AlignedMalloc, TBlockFamily::CHeap, true},
        {"_aligned_free of malloc", TBlockAllocator::Malloc, TBlockFamily::AlignedCHeap, true},
    };
    // Each routine's block is freed by a matching or a foreign family. A mismatch is reported
    // once, the block still leaves the list, and a repeat free is always a multiple free.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reported = {};
        // AlignedMalloc gets 64-byte alignment; the other routines pass 0.
        void* block = AllocateAs(c.allocator, 32, c.allocator == TBlockAllocator::AlignedMalloc ? 64 : 0);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(LeakFreeMem(block, c.freedAs, nullptr));
        EXPECT_EQ(reported.mismatches.size(), c.mismatched ? 1u : 0u);
        EXPECT_EQ(Listed(), 0u);
        EXPECT_TRUE(LeakFreeMem(block, c.freedAs, nullptr));
        EXPECT_EQ(reported.multiFrees, std::vector<void*>{block}) << "a second free is one, whatever the family";
    }
}

TEST_F(LeakManager, OverAlignedBlocksKeepTheirAlignmentThroughReallocation) {
    for (size_t alignment : {16u, 64u, 4096u}) {
        SCOPED_TRACE(alignment);
        auto* block = static_cast<uint8_t*>(AllocateAs(TBlockAllocator::AlignedMalloc, 100, alignment));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
        std::memset(block, 0x3C, 100);
        // The alignment is passed again. The grown block must keep it, keep byte 99 and report
        // 5000 as its size.
        const TLeakRealloc moved = LeakReallocMem(block, 5000, TBlockFamily::AlignedCHeap,
                                                  TBlockAllocator::AlignedRealloc, nullptr, alignment);
        ASSERT_TRUE(moved.Ours);
        auto* grown = static_cast<uint8_t*>(moved.Block);
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % alignment, 0u);
        EXPECT_EQ(grown[99], 0x3C);
        EXPECT_EQ(LeakBlockSize(grown), 5000u);
        // Byte 5000 is the first past the grown block, so freeing it reports one overrun.
        grown[5000] = 1;
        EXPECT_TRUE(LeakFreeMem(grown, TBlockFamily::AlignedCHeap, nullptr));
        EXPECT_EQ(reported.overruns, std::vector<void*>{grown});
        reported = {};
    }
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, ReportsLeaksGroupedByCallSiteAndSizeWithTheirTypes) {
    std::vector<void*> blocks;
    // The two 48-byte blocks share a call site and a size, so they form one leak: size 96, count
    // 2. The 20-byte block from the same site is a separate group.
    for (size_t size : {48, 48, 20}) blocks.push_back(AllocateBuffer(size));  // one call site, two sizes
    blocks.push_back(AllocateBuffer(48));  // another call site
    TLeakyBase* base = MakeObject<TLeakyBase>();
    TLeakyDerived* derived = MakeObject<TLeakyDerived>();
    void* freed = AllocateBuffer(48);
    Free(freed);
    // Stopping produces one report, framed by one begin and one end; the freed block is absent
    // from it.
    StopLeakChecking();

    EXPECT_EQ(reported.begins, 1);
    EXPECT_EQ(reported.ends, 1);
    ASSERT_EQ(reported.leaks.size(), 5u);
    const struct {
        const char* className;
        uint32_t size;
        uint32_t count;
    } expected[] = {
        {"Data", 96, 2},
        {"Data", 20, 1},
        {"Data", 48, 1},
        {"crashreport::(anonymous namespace)::TLeakyBase", sizeof(TLeakyBase), 1},
        {"crashreport::(anonymous namespace)::TLeakyDerived", sizeof(TLeakyDerived), 1},
    };
    for (size_t i = 0; i < reported.leaks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reported.leaks[i].ClassName, expected[i].className);
        EXPECT_EQ(reported.leaks[i].Size, expected[i].size);
        EXPECT_EQ(reported.leaks[i].Count, expected[i].count);
        EXPECT_EQ(reported.leaks[i].Allocator, "new");
        EXPECT_NE(reported.leaks[i].CallStack[0], 0u);
    }
    EXPECT_EQ(reported.leaks[0].CallStack[0], reported.leaks[1].CallStack[0]) << "one call site, two sizes";
    EXPECT_NE(reported.leaks[0].CallStack[0], reported.leaks[2].CallStack[0]);

    // The report leaves the blocks owned, so the test frees them; the placement-built objects are
    // destroyed first.
    for (void* block : blocks) Free(block);
    base->~TLeakyBase();
    Free(base);
    derived->~TLeakyDerived();
    Free(derived);
    EXPECT_TRUE(reported.multiFrees.empty());
}

TEST_F(LeakManager, EachLeakNamesTheRoutineThatAllocatedIt) {
    const TBlockAllocator allocators[] = {TBlockAllocator::Malloc, TBlockAllocator::Calloc, TBlockAllocator::Strdup,
                                          TBlockAllocator::AlignedMalloc, TBlockAllocator::NewArray};
    std::vector<void*> blocks;
    // One call site: the routine keeps the blocks apart.
    for (TBlockAllocator allocator : allocators) blocks.push_back(AllocateAs(allocator, 12));
    StopLeakChecking();
    std::vector<std::string> names;
    for (const TRecordedLeak& leak : reported.leaks) names.push_back(leak.Allocator);
    // The five blocks share one call site yet stay five leaks, named by routine in allocation
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"malloc", "calloc", "strdup", "_aligned_malloc", "new[]"}));
    // FamilyOf gives the family that frees each routine's block without a mismatch.
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_TRUE(LeakFreeMem(blocks[i], FamilyOf(allocators[i]), nullptr));
}

TEST_F(LeakManager, OnlyTheFirst1025ListedBlocksAreConsidered) {
    std::vector<void*> blocks;
    for (int i = 0; i < 1030; ++i) blocks.push_back(AllocateBuffer(8));
    StopLeakChecking();
    // 1030 blocks from one site and size form one leak whose count stops at 1025, totalling 8200
    // bytes.
    ASSERT_EQ(reported.leaks.size(), 1u);
    EXPECT_EQ(reported.leaks[0].Count, 1025u);
    EXPECT_EQ(reported.leaks[0].Size, 1025u * 8);
    for (void* block : blocks) Free(block);
}

TEST_F(LeakManager, FreeAllLeaksGivesTheBlocksBackAndALaterFreeIsHarmless) {
    // With loFreeAllLeaks the report also frees the leaked blocks, so the count is 0 and a later
    // Free does no harm.
    StartLeakChecking(loCatchLeaks | loFreeAllLeaks);
    void* block = AllocateBuffer(16);
    StopLeakChecking();
    EXPECT_EQ(reported.leaks.size(), 1u);
    EXPECT_EQ(AllocatedBlockCount(), 0u);
    Free(block);
}

TEST_F(LeakManager, NothingIsReportedWhenEverythingWasFreed) {
    Free(AllocateBuffer(100));
    StopLeakChecking();
    // With nothing leaked, stopping calls neither the begin nor the end callback.
    EXPECT_EQ(reported.begins, 0);
    EXPECT_EQ(reported.ends, 0);
}

TEST(LeakHeaderTest, ReadsTheOptionsOfKnownHeaderVersions) {
    // Builds a 16-byte header: magic at 0, a 16-bit version at 4, the options at 14 and the
    // main-program flag at 15.
    auto header = [](uint32_t magic, uint16_t version, uint8_t options, uint8_t mainDecides) {
        std::vector<uint8_t> bytes(16, 0);
        std::memcpy(bytes.data(), &magic, 4);
        std::memcpy(bytes.data() + 4, &version, 2);
        bytes[14] = options;
        bytes[15] = mainDecides;
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool valid;
        uint8_t options;
        bool mainDecides;
    } cases[] = {
        {"current", header(0x100FAB10, 6012, 0x13, 0), true, 0x13, false},
        {"older magic", header(0x000FAB10, 6000, 0x01, 1), true, 0x01, true},
        {"version 601 is 6001", header(0x100FAB10, 601, 0x09, 0), true, 0x09, false},
        {"before leak options", header(0x100FAB10, 5999, 0x01, 0), true, 0, false},
        {"foreign magic", header(0x100FAB11, 6012, 0x01, 0), false, 0, false},
        {"short", std::vector<uint8_t>(15, 0), false, 0, false},
    };
    // Both listed magics are accepted and version 601 reads as 6001. Version 5999 gives options 0,
    // and a foreign magic or fewer than 16 bytes gives no value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = ParseLeakHeader(c.bytes);
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (!parsed) continue;
        EXPECT_EQ(parsed->Options, c.options);
        EXPECT_EQ(parsed->MainProgramDecides, c.mainDecides);
    }
}

// The heap keeps its free entries in doubly linked lists whose two links
// sit where a block header keeps Next and Prev: a foreign block may have one
// right in front of it. Taking that for a listed block whose magic was
// overwritten unlinked it from the heap's list. A header that is not
// trusted (magic or owner not the list's) is looked for by a walk.
TEST(AllocatedListTest, NeighboursThatLinkBackDoNotMakeAForeignHeaderListed) {
    TAllocatedList list;
    // One genuinely listed block, the only entry the list holds.
    alignas(8) uint8_t listedBytes[BlockOverhead + 8] = {};
    auto* listed = reinterpret_cast<TBlockHeader*>(listedBytes);
    listed->Size = 8;
    list.Link(listed);

    alignas(8) uint8_t ringBytes[3][BlockOverHead] = {};
    TBlockHeader* ring[3];
    for (int i = 0; i < 3; ++i) ring[i] = reinterpret_cast<TBlockHeader*>(ringBytes[i]);
    // Three foreign headers linked in a ring with a magic the list does not use, so each one's
    // neighbours point back at it.
    for (int i = 0; i < 3; ++i) {
        ring[i]->Next = ring[(i + 1) % 3];
        ring[i]->Prev = ring[(i + 2) % 3];
        ring[i]->Magic = 0x12345678;
    }
    bool damaged = false;
    const auto unlink = [&](TBlockHeader* header) {
        // Holds the list's lock across LockedUnlink.
        const TListLock lock(list);
        return list.LockedUnlink(header, false, true, damaged);
    };
    EXPECT_EQ(unlink(ring[1]), TAllocatedList::TUnlinkResult::NotListed);
    EXPECT_EQ(ring[0]->Next, ring[1]) << "the foreign list is untouched";
    EXPECT_EQ(ring[2]->Prev, ring[1]);
    EXPECT_EQ(list.Count(), 1u);

    listed->Magic = 0x12345678;  // a write before the block
    // Even with its magic overwritten, the listed block is found by the walk, unlinked and flagged
    // as damaged.
    EXPECT_EQ(unlink(listed), TAllocatedList::TUnlinkResult::Unlinked);
    EXPECT_TRUE(damaged);
    EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace crashreport
