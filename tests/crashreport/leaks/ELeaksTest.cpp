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

struct TRecordedLeak {
    std::string ClassName;
    uint32_t Size;
    uint32_t Count;
    std::vector<uint32_t> CallStack;
};

struct Reported {
    std::vector<TRecordedLeak> leaks;
    std::vector<void*> overruns;
    std::vector<void*> multiFrees;
    int begins = 0;
    int ends = 0;
};
Reported reported;

const TLeakCallbacks kRecording = {
    [](void* block, const void*) { reported.overruns.push_back(block); },
    [](void* block, const void*) { reported.multiFrees.push_back(block); },
    nullptr,
    [] { ++reported.begins; },
    [](const char* className, uint32_t size, uint32_t count, std::span<const uint32_t, kBlockStackDepth> stack) {
        reported.leaks.push_back({className, size, count, {stack.begin(), stack.end()}});
    },
    [] { ++reported.ends; },
};

class LeakManager : public ::testing::Test {
protected:
    void SetUp() override {
        reported = {};
        SetLeakCallbacks(kRecording);
        StartLeakChecking(loCatchLeaks | loCatchLeaksExceptions);
        baseline_ = AllocatedBlockCount();
    }
    void TearDown() override {
        StopLeakChecking();
        SetLeakCallbacks(TextLeakCallbacks());
    }

    uint32_t Listed() { return AllocatedBlockCount() - baseline_; }

    uint32_t baseline_ = 0;
};

// Stands in for operator new: the call of it is the allocation's call site.
__attribute__((noinline)) void* AllocateBuffer(size_t size) { return LeakGetMem(size, __builtin_frame_address(0)); }

struct TLeakyBase {
    virtual ~TLeakyBase() = default;
    int value = 7;
};
struct TLeakyDerived : TLeakyBase {
    int more = 8;
};

template <typename T>
__attribute__((noinline)) T* MakeObject() {
    return new (AllocateBuffer(sizeof(T))) T;
}

TEST_F(LeakManager, ListsEachBlockUntilItIsFreed) {
    void* first = AllocateBuffer(10);
    void* second = AllocateBuffer(0);
    std::memset(first, 0xAB, 10);
    EXPECT_EQ(Listed(), 2u);
    LeakFreeMem(first);
    LeakFreeMem(second);
    LeakFreeMem(nullptr);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_TRUE(reported.overruns.empty());
    EXPECT_TRUE(reported.multiFrees.empty());
}

TEST_F(LeakManager, AFrameChainThatLeavesTheStackEndsTheWalk) {
    // Frames of code built without frame pointers: the saved EBP holds any
    // value, here one above the stack's top (wrapping the distance to the
    // top) and one far below.
    for (uintptr_t saved : {uintptr_t{0x100FAB10}, uintptr_t{0xFFFFFFF0}, uintptr_t{0x10}}) {
        volatile uintptr_t frame[2] = {saved, reinterpret_cast<uintptr_t>(&AllocateBuffer) + 5};
        void* block = LeakGetMem(8, const_cast<uintptr_t*>(frame));
        ASSERT_NE(block, nullptr);
        LeakFreeMem(block);
    }
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, AWriteOnePastTheEndIsAnOverrunAndTheBlockIsStillFreed) {
    auto* block = static_cast<uint8_t*>(AllocateBuffer(13));
    block[13] = 0;
    LeakFreeMem(block);
    EXPECT_EQ(reported.overruns, std::vector<void*>{block});
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, AWriteBeforeTheBlockIsCaughtAndTheBlockFreedAsOurs) {
    auto* block = static_cast<uint8_t*>(AllocateBuffer(16));
    block[-1] = 0x55;  // the last byte of the header's magic
    LeakFreeMem(block);
    EXPECT_EQ(reported.overruns, std::vector<void*>{block});
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, ASecondFreeIsReportedAndNeverReachesTheHeap) {
    void* block = AllocateBuffer(24);
    void* neighbour = AllocateBuffer(24);
    LeakFreeMem(block);
    LeakFreeMem(block);
    EXPECT_EQ(reported.multiFrees, std::vector<void*>{block});
    EXPECT_EQ(Listed(), 1u) << "the list is intact";
    LeakFreeMem(neighbour);
}

// Freed blocks are reused by the checker only after later ones of their
// size were freed, so a second free soon after the first still finds the
// block marked freed rather than handed to a new owner.
TEST_F(LeakManager, ASecondFreeAfterLaterAllocationsOfTheSameSizeIsStillCaught) {
    void* block = AllocateBuffer(24);
    LeakFreeMem(block);
    std::vector<void*> later;
    for (int i = 0; i < 8; ++i) {
        later.push_back(AllocateBuffer(24));
        EXPECT_NE(later.back(), block);
    }
    LeakFreeMem(block);
    EXPECT_EQ(reported.multiFrees, std::vector<void*>{block});
    for (void* other : later) LeakFreeMem(other);
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, ASecondFreeIsSilentWithoutTheErrorOptionButStillHarmless) {
    StartLeakChecking(loCatchLeaks);
    void* block = AllocateBuffer(24);
    static_cast<uint8_t*>(block)[24] = 0;
    LeakFreeMem(block);
    LeakFreeMem(block);
    EXPECT_TRUE(reported.overruns.empty());
    EXPECT_TRUE(reported.multiFrees.empty());
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(LeakManager, BlocksFromBeforeTheManagerGoToTheHeapUnchanged) {
    StopLeakChecking();
    reported = {};
    void* early = LeakGetMem(40, nullptr);
    void* earlyToGrow = LeakGetMem(40, nullptr);
    std::memset(earlyToGrow, 0x5A, 40);
    void* foreign = std::malloc(8);
    StartLeakChecking(loCatchLeaks | loCatchLeaksExceptions);

    LeakFreeMem(early);
    LeakFreeMem(foreign);
    auto* grown = static_cast<uint8_t*>(LeakReallocMem(earlyToGrow, 4000, nullptr));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[39], 0x5A);
    EXPECT_EQ(Listed(), 0u) << "a reallocated foreign block stays foreign";
    std::free(grown);
    EXPECT_TRUE(reported.overruns.empty());
    EXPECT_TRUE(reported.multiFrees.empty());
}

TEST_F(LeakManager, ReallocationKeepsTheBytesAndTheBlockListed) {
    auto* block = static_cast<uint8_t*>(AllocateBuffer(8));
    std::memcpy(block, "leaking", 8);
    auto* grown = static_cast<uint8_t*>(LeakReallocMem(block, 100000, __builtin_frame_address(0)));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(grown), "leaking");
    grown[99999] = 1;
    EXPECT_EQ(Listed(), 1u);
    auto* shrunk = static_cast<uint8_t*>(LeakReallocMem(grown, 4, __builtin_frame_address(0)));
    EXPECT_EQ(std::memcmp(shrunk, "leak", 4), 0);
    EXPECT_EQ(LeakReallocMem(shrunk, SIZE_MAX - 8, nullptr), nullptr) << "too large: the block stays";
    EXPECT_EQ(Listed(), 1u);
    LeakFreeMem(shrunk);
    EXPECT_EQ(Listed(), 0u);
    EXPECT_TRUE(reported.overruns.empty());
}

TEST_F(LeakManager, ABlockStillListedWhenCheckingEndsIsFreedCorrectlyLater) {
    void* block = AllocateBuffer(30);
    void* toGrow = AllocateBuffer(30);
    std::memcpy(toGrow, "kept", 5);
    StopLeakChecking();
    EXPECT_EQ(reported.leaks.size(), 2u);
    LeakFreeMem(block);
    void* plain = LeakReallocMem(toGrow, 64, nullptr);
    EXPECT_STREQ(static_cast<char*>(plain), "kept");
    LeakFreeMem(plain);
    EXPECT_TRUE(reported.multiFrees.empty());
}

TEST_F(LeakManager, ReportsLeaksGroupedByCallSiteAndSizeWithTheirTypes) {
    std::vector<void*> blocks;
    for (size_t size : {48, 48, 20}) blocks.push_back(AllocateBuffer(size));  // one call site, two sizes
    blocks.push_back(AllocateBuffer(48));  // another call site
    TLeakyBase* base = MakeObject<TLeakyBase>();
    TLeakyDerived* derived = MakeObject<TLeakyDerived>();
    void* freed = AllocateBuffer(48);
    LeakFreeMem(freed);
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
        EXPECT_NE(reported.leaks[i].CallStack[0], 0u);
    }
    EXPECT_EQ(reported.leaks[0].CallStack[0], reported.leaks[1].CallStack[0]) << "one call site, two sizes";
    EXPECT_NE(reported.leaks[0].CallStack[0], reported.leaks[2].CallStack[0]);

    for (void* block : blocks) LeakFreeMem(block);
    base->~TLeakyBase();
    LeakFreeMem(base);
    derived->~TLeakyDerived();
    LeakFreeMem(derived);
    EXPECT_TRUE(reported.multiFrees.empty());
}

TEST_F(LeakManager, OnlyTheFirst1025ListedBlocksAreConsidered) {
    std::vector<void*> blocks;
    for (int i = 0; i < 1030; ++i) blocks.push_back(AllocateBuffer(8));
    StopLeakChecking();
    ASSERT_EQ(reported.leaks.size(), 1u);
    EXPECT_EQ(reported.leaks[0].Count, 1025u);
    EXPECT_EQ(reported.leaks[0].Size, 1025u * 8);
    for (void* block : blocks) LeakFreeMem(block);
}

TEST_F(LeakManager, FreeAllLeaksGivesTheBlocksBackAndALaterFreeIsHarmless) {
    StartLeakChecking(loCatchLeaks | loFreeAllLeaks);
    void* block = AllocateBuffer(16);
    StopLeakChecking();
    EXPECT_EQ(reported.leaks.size(), 1u);
    EXPECT_EQ(AllocatedBlockCount(), 0u);
    LeakFreeMem(block);
}

TEST_F(LeakManager, NothingIsReportedWhenEverythingWasFreed) {
    LeakFreeMem(AllocateBuffer(100));
    StopLeakChecking();
    EXPECT_EQ(reported.begins, 0);
    EXPECT_EQ(reported.ends, 0);
}

TEST(LeakHeaderTest, ReadsTheOptionsOfKnownHeaderVersions) {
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
// overwritten unlinked it from the heap's list.
TEST(AllocatedListTest, NeighboursThatLinkBackDoNotMakeAForeignHeaderListed) {
    TAllocatedList list;
    alignas(8) uint8_t listedBytes[BlockOverhead + 8] = {};
    auto* listed = reinterpret_cast<TBlockHeader*>(listedBytes);
    listed->Size = 8;
    list.Link(listed);

    alignas(8) uint8_t ringBytes[3][BlockOverHead] = {};
    TBlockHeader* ring[3];
    for (int i = 0; i < 3; ++i) ring[i] = reinterpret_cast<TBlockHeader*>(ringBytes[i]);
    for (int i = 0; i < 3; ++i) {
        ring[i]->Next = ring[(i + 1) % 3];
        ring[i]->Prev = ring[(i + 2) % 3];
        ring[i]->Magic = 0x12345678;
    }
    bool damaged = false;
    EXPECT_EQ(list.Unlink(ring[1], true, damaged), TAllocatedList::TUnlinkResult::NotListed);
    EXPECT_EQ(ring[0]->Next, ring[1]) << "the foreign list is untouched";
    EXPECT_EQ(ring[2]->Prev, ring[1]);
    EXPECT_EQ(list.Count(), 1u);

    listed->Magic = 0x12345678;  // a write before the block
    EXPECT_EQ(list.Unlink(listed, true, damaged), TAllocatedList::TUnlinkResult::Unlinked);
    EXPECT_TRUE(damaged);
    EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace crashreport
