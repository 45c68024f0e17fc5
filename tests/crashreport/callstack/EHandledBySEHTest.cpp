/*
 * Tests TSEHAnalyzer::IsHandledBySEH, which walks a chain of exception registration records to
 * decide whether some frame would handle an exception raised at a given address. HandlerPage fills
 * one executable page with three run-time handler addresses and 64-byte stubs, each a relative
 * jump to one handler followed by an optional class table. Chain lays records out in a vector,
 * innermost first, linked by address and ended by 0xFFFFFFFF. The fixture hands the page's
 * run-time handlers to the analyzer before each test and then asks about a range_error. A verdict
 * gives whether the exception is handled, the first handling kind, the frame count and a Verdict
 * code, and recent answers are cached.
 */
#include "crashreport/callstack/EHandledBySEH.h"
#include "crashreport/core/EOSInfo.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

using namespace crashreport;

namespace {

// Next value that ends a registration chain.
constexpr uint32_t kChainEnd = 0xFFFFFFFF;

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Layout of one registration record: the address of the next record, then the handler's address,
// 32 bits each.
struct Registration {
    uint32_t Next;
    uint32_t Handler;
};

// An executable page holding the run time's three handlers (never run) and
// the handler stubs of registration records: a jump to one of them, then
// the except block's code or its class table.
class HandlerPage {
public:
    HandlerPage() {
        page_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        // Every byte not written as a stub is 0xCC filler.
        std::memset(page_, 0xCC, 4096);
    }
    ~HandlerPage() { VirtualFree(page_, 0, MEM_RELEASE); }

    TSEHRunTimeHandlers RunTime() const {
        // The handlers sit at 0xF00, 0xF10 and 0xF20; stubs grow from 0 in 64-byte steps, so 60 of
        // them fit below 0xF00 (0xF00 / 64 = 60).
        return {Address(page_ + 0xF00), Address(page_ + 0xF10), Address(page_ + 0xF20)};
    }

    // A stub jumping to `target`, followed by `table` (u32 count, then
    // (class, handler) pairs) when given.
    uint32_t Stub(uint32_t target, const std::vector<const std::type_info*>& table = {}) {
        uint8_t* stub = page_ + used_;
        stub[0] = 0xE9;
        // The jump's offset counts from the end of its 5-byte instruction: a stub at P jumping to
        // T stores T - (P + 5).
        const uint32_t rel = target - (Address(stub) + 5);
        std::memcpy(stub + 1, &rel, 4);
        const uint32_t count = static_cast<uint32_t>(table.size());
        // The count goes at stub + 5 and the pairs at stub + 9, 8 bytes each: the class's
        // type_info address, then the stub itself as the handler, so a null class is stored as 0.
        std::memcpy(stub + 5, &count, 4);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t pair[2] = {Address(table[i]), Address(stub)};
            std::memcpy(stub + 9 + 8 * i, pair, 8);
        }
        // Each stub takes 64 bytes whatever its table, so at most 6 pairs fit (9 + 8 * 6 = 57,
        // while 7 pairs would need 65).
        used_ += 64;
        return Address(stub);
    }
    uint32_t Plain() { return Stub(RunTime().PlainExcept); }
    uint32_t On(const std::vector<const std::type_info*>& table) { return Stub(RunTime().OnExcept, table); }
    uint32_t SafeCall() { return Stub(RunTime().SafeCall); }
    // Jumps to 0xF30, inside the page but not one of the run-time handlers.
    uint32_t Foreign() { return Stub(Address(page_ + 0xF30)); }

private:
    uint8_t* page_;
    uint32_t used_ = 0;
};

// A chain of records whose handlers are given innermost first.
class Chain {
public:
    explicit Chain(const std::vector<uint32_t>& handlers) : records_(handlers.size()) {
        for (size_t i = 0; i < handlers.size(); ++i) {
            records_[i].Handler = handlers[i];
            // Links point into records_, so they hold only while this Chain's vector is neither
            // copied nor resized.
            records_[i].Next = i + 1 < handlers.size() ? Address(&records_[i + 1]) : kChainEnd;
        }
    }
    // An empty chain's head is the end marker itself.
    const void* Head() const { return records_.empty() ? reinterpret_cast<const void*>(kChainEnd) : records_.data(); }
    Registration& operator[](size_t i) { return records_[i]; }

private:
    std::vector<Registration> records_;
};

// A handler of the program's own, as one registered by hand would be; never
// run here.
extern "C" EXCEPTION_DISPOSITION __cdecl ProgramHandler(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
    return ExceptionContinueSearch;
}

uint32_t SystemCode() {
    // A kernel32 export, used as a handler address inside system code.
    return Address(reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount")));
}

class HandledBySEH : public testing::Test {
protected:
    void SetUp() override { analyzer_.SetRunTimeHandlers(page_.RunTime()); }

    TSEHVerdict Ask(const Chain& chain, uint32_t address = 0x401000, uint16_t options = 0) {
        TSEHQuery query;
        query.ExceptionObject = &error_;
        query.Address = address;
        query.ChainHead = chain.Head();
        query.HandlingOptions = options;
        return analyzer_.IsHandledBySEH(query);
    }

    HandlerPage page_;
    TSEHAnalyzer analyzer_;
    // The object every query names; range_error derives from runtime_error but not from
    // logic_error, which the class-table cases rely on.
    const std::range_error error_{"out of range"};
};

TEST_F(HandledBySEH, CountsTheRunTimesFramesAndThoseOfTheProgramsCode) {
    const auto None = TSEHHandlerKind::None;
    const auto Plain = TSEHHandlerKind::PlainExcept;
    const auto On = TSEHHandlerKind::OnExcept;
    const auto Program = TSEHHandlerKind::ProgramFrame;
    const uint32_t program = Address(reinterpret_cast<const void*>(&ProgramHandler));
    const uint32_t system = SystemCode();
    const uint32_t foreign = page_.Foreign();
    const uint32_t plain = page_.Plain();
    const uint32_t base = page_.On({&typeid(std::runtime_error)});
    const uint32_t other = page_.On({&typeid(std::logic_error)});
    // A null class in the table is expected to match any class.
    const uint32_t any = page_.On({&typeid(std::logic_error), nullptr});
    // An address in data, not code.
    const uint32_t notCode = Address(&error_);
    struct Case {
        const char* name;
        std::vector<uint32_t> handlers;
        bool handled;
        TSEHHandlerKind first;
        uint32_t frames;
    } cases[] = {
        {"empty chain", {}, false, None, 0},
        {"handlers outside any module's code", {foreign, notCode}, false, None, 0},
        {"a handler of the system's", {system}, false, None, 0},
        {"a handler of the program's code", {system, program}, true, Program, 1},
        {"the program's frame and a run time's", {program, foreign, plain}, true, Program, 2},
        {"plain except", {foreign, plain}, true, Plain, 1},
        {"two frames", {plain, foreign, plain}, true, Plain, 2},
        {"on a base class", {base}, true, On, 1},
        {"on an unrelated class", {other}, false, None, 0},
        {"on any class", {any, plain}, true, On, 2},
    };
    // Each case raises elsewhere: its chain may reuse the memory of the one
    // before, and the cache knows the chain by its address.
    uint32_t address = 0x401000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case raises 0x100 further on, so no two cases share an address.
        const TSEHVerdict verdict = Ask(Chain(c.handlers), address += 0x100);
        EXPECT_EQ(verdict.Handled, c.handled);
        EXPECT_EQ(verdict.FirstKind, c.first);
        EXPECT_EQ(verdict.FrameCount, c.frames);
        // None of these cases gives a Verdict code other than 0.
        EXPECT_EQ(verdict.Verdict, 0);
    }
}

TEST_F(HandledBySEH, ARaiseInsideTheFirstExceptBlockIsNotHandled) {
    const uint32_t plain = page_.Plain();
    // 40 bytes past the stub's 5-byte jump lies inside the first except block, so the exception is
    // not handled and the Verdict code is 2.
    const TSEHVerdict verdict = Ask(Chain({plain, page_.Plain()}), plain + 5 + 40);
    EXPECT_FALSE(verdict.Handled);
    EXPECT_EQ(verdict.Verdict, 2);
    EXPECT_EQ(verdict.FrameCount, 0u);
    // Past 64 bytes from the block the frame handles it.
    EXPECT_TRUE(Ask(Chain({plain}), plain + 5 + 65).Handled);
}

TEST_F(HandledBySEH, ASafecallFrameHandlesUnlessTheOptionsSayOtherwise) {
    const uint32_t safeCall = page_.SafeCall();
    // Option bit 0x40 overrules the safecall frame, which gives Verdict code 1.
    const TSEHVerdict handled = Ask(Chain({safeCall}), 0x401000, 0x00);
    EXPECT_TRUE(handled.Handled);
    EXPECT_EQ(handled.FirstKind, TSEHHandlerKind::SafeCall);
    const TSEHVerdict overruled = Ask(Chain({safeCall}), 0x401000, 0x40);
    EXPECT_FALSE(overruled.Handled);
    EXPECT_EQ(overruled.Verdict, 1);
}

TEST_F(HandledBySEH, Adjustments) {
    // A single frame is not enough while units start or end, two are; a host carrying its own
    // reporter, or ForceHandled, count as handled even with an empty chain.
    const Chain single({page_.Plain()});
    const Chain two({page_.Plain(), page_.Plain()});
    const Chain none({});
    struct Case {
        const char* name;
        const Chain& chain;
        bool unitsStartingOrEnding;
        bool host;
        bool force;
        bool handled;
    } cases[] = {
        {"single frame while units start or end", single, true, false, false, false},
        {"two frames while units start or end", two, true, false, false, true},
        {"a host with its own reporter", none, false, true, false, true},
        {"forced", none, false, false, true, true},
    };
    uint32_t address = 0x401000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSEHQuery query;
        query.Address = address += 0x100;
        query.ExceptionObject = &error_;
        query.ChainHead = c.chain.Head();
        query.UnitsStartingOrEnding = c.unitsStartingOrEnding;
        query.HostCarriesReporter = c.host;
        query.ForceHandled = c.force;
        EXPECT_EQ(analyzer_.IsHandledBySEH(query).Handled, c.handled);
    }
}

TEST_F(HandledBySEH, AnUnreadableRecordEndsTheWalk) {
    Chain chain({page_.Foreign(), page_.Plain()});
    // The first record's next address, 0x10, cannot be read, so the walk stops before the plain
    // frame that would handle it.
    chain[0].Next = 0x10;
    EXPECT_FALSE(Ask(chain).Handled);
    // A record pointing at itself is walked a bounded number of times.
    Chain loop({page_.Foreign()});
    loop[0].Next = Address(&loop[0]);
    EXPECT_FALSE(Ask(loop).Handled);
}

TEST_F(HandledBySEH, TheLastTenTriplesAreAnsweredFromTheCache) {
    Chain chain({page_.Plain()});
    // The first answer is walked and stored; changing the handler afterwards does not change the
    // answer while the entry stays cached.
    ASSERT_TRUE(Ask(chain, 0x1000).Handled);
    chain[0].Handler = page_.Foreign();
    EXPECT_TRUE(Ask(chain, 0x1000).Handled) << "answered from the cache";
    // kCacheSize - 1 other questions keep the first entry among the most recent kCacheSize.
    for (uint32_t i = 1; i < TSEHAnalyzer::kCacheSize; ++i) Ask(chain, 0x1000 + i);
    EXPECT_TRUE(Ask(chain, 0x1000).Handled) << "still among the last ten";
    // kCacheSize new questions push it out, so the chain is walked again and the foreign handler
    // is found.
    for (uint32_t i = 0; i < TSEHAnalyzer::kCacheSize; ++i) Ask(chain, 0x2000 + i);
    EXPECT_FALSE(Ask(chain, 0x1000).Handled) << "dropped, walked again";
    // New run-time handlers empty the cache.
    Ask(chain, 0x3000);
    chain[0].Handler = page_.Plain();
    analyzer_.SetRunTimeHandlers(page_.RunTime());
    EXPECT_TRUE(Ask(chain, 0x3000).Handled);
}

// Registers a record on this thread's real chain for the length of one
// question, as a run time's except block does.
__attribute__((noinline)) TSEHVerdict AskWithFrame(TSEHAnalyzer& analyzer, uint32_t handler,
                                                   const void* exceptionObject) {
    // The record lives in this function's frame, so it is linked at fs:0, the head of the thread's
    // chain, only while the question runs and unlinked before the function returns.
    volatile Registration record;
    record.Next = Address(GetExceptionChainHead());
    record.Handler = handler;
    asm volatile("movl %0, %%fs:0" : : "r"(&record) : "memory");
    TSEHQuery query;
    query.ExceptionObject = exceptionObject;
    // ChainHead is left unset, and the answers show that the thread's own chain is walked.
    const TSEHVerdict verdict = analyzer.IsHandledBySEH(query);
    asm volatile("movl %0, %%fs:0" : : "r"(record.Next) : "memory");
    return verdict;
}

TEST_F(HandledBySEH, TheThreadsOwnChainHoldsNoFrameOfCxxCodeButAFrameRegisteredByHand) {
    // What the system (Wine) registers for this thread is not the program's,
    // and the test's C++ try blocks register nothing.
    try {
        TSEHQuery query;
        query.ExceptionObject = &error_;
        // Wine's records and the test's C++ try block alone are expected to give no handling
        // frame.
        const TSEHVerdict verdict = analyzer_.IsHandledBySEH(query);
        EXPECT_FALSE(verdict.Handled);
        EXPECT_EQ(verdict.FrameCount, 0u);
    } catch (...) {
        ADD_FAILURE();
    }
    const TSEHVerdict verdict = AskWithFrame(analyzer_, page_.Plain(), &error_);
    EXPECT_TRUE(verdict.Handled);
    EXPECT_EQ(verdict.FirstKind, TSEHHandlerKind::PlainExcept);
    EXPECT_EQ(verdict.FrameCount, 1u);
    // Another class: the same frame's record, at the same place, is cached.
    const std::logic_error other("another class");
    // A different class at the same place; the program's own handler counts whatever the class.
    const TSEHVerdict own = AskWithFrame(analyzer_, Address(reinterpret_cast<const void*>(&ProgramHandler)), &other);
    EXPECT_TRUE(own.Handled);
    EXPECT_EQ(own.FirstKind, TSEHHandlerKind::ProgramFrame);
}

}  // namespace
