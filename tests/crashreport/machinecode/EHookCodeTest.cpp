/*
 * Tests code patching while other threads run. WriteCode throws ECodeInUse, and writes nothing,
 * when a thread's instruction pointer lies inside the range past its first byte. Across two pages
 * it gives each page its own protection back. THookEngine must hook and unhook a routine while two
 * threads keep calling it, and a trampoline must run code that reads its own return address as if
 * it had not moved. BodyThread runs a lambda on a framework thread started from its constructor.
 */
#include "crashreport/machinecode/EHook.h"
#include "crashreport/machinecode/EHookCode.h"
#include "framework/Thread.h"

#include "tests/crashreport/machinecode/HookFixtures.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>

namespace crashreport {
namespace {

using namespace std::chrono_literals;

class BodyThread : public framework::TThread {
public:
    // Start runs from the constructor, so the body may already be running when the caller's next
    // statement begins.
    explicit BodyThread(std::function<void()> body) : body_(std::move(body)) { Start(); }

private:
    void Execute() override { body_(); }
    std::function<void()> body_;
};

uintptr_t CodeAddress(int (*routine)(int)) {
    return reinterpret_cast<uintptr_t>(routine);
}

// Suspends the thread before reading its context so that Eip stays still, then resumes it. Returns
// 0 if the context cannot be read. Reading Eip ties this helper to 32-bit builds.
uintptr_t InstructionPointerOf(HANDLE thread) {
    SuspendThread(thread);
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    const uintptr_t eip = GetThreadContext(thread, &context) ? context.Eip : 0;
    ResumeThread(thread);
    return eip;
}

TEST(WriteCodeTest, WaitsForAThreadToLeaveTheBytesAndGivesUpWhenItStays) {
    auto* const routine = reinterpret_cast<uint8_t*>(CodeAddress(FixtureSpinAtThirdByte));
    BodyThread spinner([] { FixtureSpinAtThirdByte(0); });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polls until the spinner sits at byte 2 of FixtureSpinAtThirdByte, where it loops, and fails
    // after five seconds.
    while (InstructionPointerOf(spinner.Handle()) != CodeAddress(FixtureSpinAtThirdByte) + 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the thread never reached the loop";
        Sleep(1);
    }
    std::array<uint8_t, 5> before;
    std::memcpy(before.data(), routine, before.size());

    const uint8_t jump[5] = {0xE9, 0, 0, 0, 0};
    // The jump would cover bytes 0 to 4. The thread is at byte 2, inside that range and past its
    // first byte, so the write is refused.
    EXPECT_THROW(WriteCode(routine, jump, sizeof jump), ECodeInUse);
    EXPECT_EQ(std::memcmp(routine, before.data(), before.size()), 0) << "nothing was written";

    // At the first byte of the range the thread runs the new instruction
    // whole: a return lets it leave the routine.
    const uint8_t ret[] = {0xC3, 0x90};
    // This write starts exactly at the thread's address, which is allowed. The thread then
    // executes the ret and its thread ends.
    WriteCode(routine + 2, ret, sizeof ret);
    EXPECT_EQ(WaitForSingleObject(spinner.Handle(), 5000), WAIT_OBJECT_0);
    // Puts the two original bytes back so later tests see the routine unchanged.
    WriteCode(routine + 2, before.data() + 2, 2);
}

// Eight bytes starting 4 before a page boundary fall across two pages with different protections,
// and each page must get back its own. The 4096-byte page size is hard-coded here.
TEST(WriteCodeTest, EachPageGetsItsOwnProtectionBack) {
    constexpr size_t kPage = 4096;
    auto* const pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages, kPage, PAGE_EXECUTE_READ, &old));
    ASSERT_TRUE(VirtualProtect(pages + kPage, kPage, PAGE_READONLY, &old));

    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    WriteCode(pages + kPage - 4, bytes, sizeof bytes);

    EXPECT_EQ(std::memcmp(pages + kPage - 4, bytes, sizeof bytes), 0);
    for (const auto& [page, protection] : {std::pair{pages, PAGE_EXECUTE_READ}, std::pair{pages + kPage, PAGE_READONLY}}) {
        MEMORY_BASIC_INFORMATION info;
        ASSERT_EQ(VirtualQuery(page, &info, sizeof info), sizeof info);
        EXPECT_EQ(info.Protect, static_cast<DWORD>(protection));
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

// For input 3 this returns 100 + 6 + 1 = 107, while the unhooked FixtureCall gives 7. The callers
// therefore accept only those two values.
int ConcurrentReplacement(int x) {
    return 100 + 2 * x + 1;
}

TEST(HookProcedureTest, HooksAndUnhooksWhileOtherThreadsKeepCallingTheRoutine) {
    std::atomic<bool> stop{false};
    // A slow round of hooks lets the callers count past 2^31.
    std::atomic<int64_t> calls{0};
    std::atomic<int> wrong{0};
    const auto caller = [&] {
        while (!stop) {
            const int result = CallAfterTest(FixtureCall, 3);
            // Any other result means a call ran while the routine's bytes were half patched.
            if (result != 7 && result != 107) ++wrong;
            ++calls;
        }
    };
    BodyThread first(caller), second(caller);
    THookEngine engine;
    // Two hundred hook-unhook rounds run against both callers, and every unhook must find its
    // hook.
    for (int round = 0; round < 200; ++round) {
        engine.HookProcedure(reinterpret_cast<void*>(FixtureCall), reinterpret_cast<void*>(ConcurrentReplacement),
                             "FixtureCall");
        ASSERT_TRUE(engine.UnhookProcedure(reinterpret_cast<void*>(FixtureCall)));
    }
    stop = true;
    first.WaitFor();
    second.WaitFor();
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(wrong, 0);
}

TEST(HookProcedureTest, ARoutineThatReadsItsReturnAddressFindsItselfThroughTheTrampoline) {
    THookEngine engine;
    // The first check shows that FixtureOwnAddress returns its own start plus 5. Called through
    // the trampoline, its copied code must still give that value.
    const auto own = static_cast<int>(CodeAddress(FixtureOwnAddress) + 5);
    ASSERT_EQ(FixtureOwnAddress(0), own);
    auto* const trampoline = reinterpret_cast<int (*)(int)>(engine.HookProcedure(
        reinterpret_cast<void*>(FixtureOwnAddress), reinterpret_cast<void*>(ConcurrentReplacement), "FixtureOwnAddress"));
    EXPECT_EQ(trampoline(0), own);
    // The hooked routine now runs ConcurrentReplacement, which gives 100 + 2*1 + 1 = 103.
    EXPECT_EQ(FixtureOwnAddress(1), 103);
}

}  // namespace
}  // namespace crashreport
