/*
 * Tests THookEngine and THookedMethodsList end to end. HookProcedure writes a five-byte E9 jump to
 * the replacement at the routine's start, or at an import thunk's target. It returns a trampoline
 * that runs the displaced instructions and then continues in the original. UnhookProcedure and the
 * engine's destructor put the saved bytes back. HookImport and HookImportInModules redirect
 * import-table entries, HookSlot swaps pointer slots inside loaded modules, and InitializeEHook
 * and FinalizeEHook keep a counted, process-wide engine. Replacement reaches the original through
 * g_trampoline, which must be set from HookProcedure's result before the hooked routine is called.
 */
#include "crashreport/machinecode/EHook.h"

#include "tests/crashreport/machinecode/HookFixtures.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace crashreport {
namespace {

using Routine = int (*)(int);

void* AsCode(Routine routine) {
    return reinterpret_cast<void*>(routine);
}

// Sixteen bytes cover the five-byte jump and what follows it, so a comparison catches any stray
// write near the start.
std::array<uint8_t, 16> FirstBytes(const void* code) {
    std::array<uint8_t, 16> bytes;
    std::memcpy(bytes.data(), code, bytes.size());
    return bytes;
}

// The replacement runs the original through the trampoline under test.
Routine g_trampoline = nullptr;
// Counts entries into Replacement, so a test can check the hook ran exactly once per call.
int g_replacementCalls = 0;

// Adding 100 to the original's result shows which path ran. For input 3, FixtureCall gives 7
// unhooked and 107 hooked.
int Replacement(int x) {
    ++g_replacementCalls;
    return 100 + CallAfterTest(g_trampoline, x);
}

// Each routine begins with a short conditional jump, a call or a relative jump that the trampoline
// must relocate. For the import thunk, the jump is written at the thunk's target rather than at
// the thunk itself.
TEST(HookProcedureTest, RunsTheHookAndTheOriginalThroughTheTrampolineAndRestoresTheBytes) {
    const struct {
        const char* name;
        Routine routine;
        Routine patched;  // where the jump is written (the thunk's target)
        int input;
        int original;
    } cases[] = {
        {"short conditional jump taken", FixtureShortConditional, FixtureShortConditional, 0, 2},
        {"short conditional jump not taken", FixtureShortConditional, FixtureShortConditional, 5, 1},
        {"call", FixtureCall, FixtureCall, 3, 7},
        {"relative jump", FixtureJump, FixtureJump, 4, 7},
        {"import thunk", FixtureThunk, FixtureAddTen, 1, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THookEngine engine;
        const auto before = FirstBytes(AsCode(c.patched));
        // The unhooked result is checked first, so a later mismatch can only come from the hook.
        ASSERT_EQ(CallAfterTest(c.routine, c.input), c.original);

        g_trampoline = reinterpret_cast<Routine>(engine.HookProcedure(AsCode(c.routine), AsCode(Replacement), c.name));
        g_replacementCalls = 0;
        EXPECT_EQ(CallAfterTest(c.routine, c.input), 100 + c.original);
        EXPECT_EQ(g_replacementCalls, 1);
        // Calling the trampoline directly skips Replacement and must give the original result.
        EXPECT_EQ(CallAfterTest(g_trampoline, c.input), c.original);

        const auto* patched = static_cast<const uint8_t*>(AsCode(c.patched));
        EXPECT_EQ(patched[0], 0xE9);
        int32_t displacement;
        std::memcpy(&displacement, patched + 1, sizeof displacement);
        // The rel32 of E9 counts from the end of the 5-byte jump, so patched + 5 + displacement
        // must equal Replacement.
        EXPECT_EQ(static_cast<const void*>(patched + 5 + displacement), AsCode(Replacement));

        EXPECT_TRUE(engine.UnhookProcedure(AsCode(c.patched)));
        EXPECT_EQ(FirstBytes(AsCode(c.patched)), before);
        EXPECT_EQ(CallAfterTest(c.routine, c.input), c.original);
        // A second unhook finds nothing to undo and returns false.
        EXPECT_FALSE(engine.UnhookProcedure(AsCode(c.patched)));
    }
}

// Hooking the same routine again, even with another replacement, returns the first trampoline and
// leaves both the routine and the trampoline bytes as they were.
TEST(HookProcedureTest, HookingTwiceGivesTheSameTrampolineAndPatchesNothingMore) {
    THookEngine engine;
    void* first = engine.HookProcedure(AsCode(FixtureCall), AsCode(Replacement), "FixtureCall");
    const auto patched = FirstBytes(AsCode(FixtureCall));
    const auto trampoline = FirstBytes(first);
    EXPECT_EQ(engine.HookProcedure(AsCode(FixtureCall), AsCode(FixtureAddTen), "FixtureCall"), first);
    EXPECT_EQ(FirstBytes(AsCode(FixtureCall)), patched);
    EXPECT_EQ(FirstBytes(first), trampoline);
}

// The trampoline must sit in a private PAGE_EXECUTE_READ region that starts its own allocation.
TEST(HookProcedureTest, KeepsTrampolinesInExecutableMemoryOfItsOwn) {
    THookEngine engine;
    void* trampoline = engine.HookProcedure(AsCode(FixtureCall), AsCode(Replacement), "FixtureCall");
    MEMORY_BASIC_INFORMATION region;
    ASSERT_EQ(VirtualQuery(trampoline, &region, sizeof region), sizeof region);
    EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
    EXPECT_EQ(region.Type, static_cast<DWORD>(MEM_PRIVATE));
    EXPECT_EQ(region.AllocationBase, region.BaseAddress) << "a block of its own, not a heap's";
}

// Leaving the scope destroys the engine, which must restore both routines it patched.
TEST(HookProcedureTest, TheEngineUndoesItsHooksWhenDestroyed) {
    const auto call = FirstBytes(AsCode(FixtureCall));
    const auto jump = FirstBytes(AsCode(FixtureJump));
    {
        THookEngine engine;
        engine.HookProcedure(AsCode(FixtureCall), AsCode(Replacement), "FixtureCall");
        engine.HookProcedure(AsCode(FixtureJump), AsCode(Replacement), "FixtureJump");
        ASSERT_NE(FirstBytes(AsCode(FixtureCall)), call);
    }
    EXPECT_EQ(FirstBytes(AsCode(FixtureCall)), call);
    EXPECT_EQ(FirstBytes(AsCode(FixtureJump)), jump);
}

// A routine too short for the jump, or one whose first bytes cannot be decoded, must raise
// EHookingError with the name in quotes and keep its bytes. FixtureNeighbour must still return 7
// afterwards.
TEST(HookProcedureTest, RefusesRoutinesItCannotMoveAndLeavesThemUntouched) {
    const struct {
        const char* name;
        Routine routine;
    } cases[] = {
        {"FixtureTooShort", FixtureTooShort},
        {"FixtureUndecodable", FixtureUndecodable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THookEngine engine;
        const auto before = FirstBytes(AsCode(c.routine));
        try {
            engine.HookProcedure(AsCode(c.routine), AsCode(Replacement), c.name);
            ADD_FAILURE() << "hooked";
        } catch (const EHookingError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Cannot hook the procedure \"") + c.name + "\".");
        }
        EXPECT_EQ(FirstBytes(AsCode(c.routine)), before);
    }
    EXPECT_EQ(FixtureNeighbour(0), 7);
}

// A null routine raises EProcNull rather than EHookingError, with the given name in the message.
TEST(HookProcedureTest, RefusesANullProcedure) {
    THookEngine engine;
    try {
        engine.HookProcedure(nullptr, AsCode(Replacement), "Nothing");
        ADD_FAILURE() << "hooked";
    } catch (const EProcNull& e) {
        EXPECT_STREQ(e.what(), "Cannot hook a null procedure (\"Nothing\").");
    }
}

// The test first checks that the real process id differs from this value, so a result equal to it
// means the hook ran.
DWORD WINAPI ReplacementGetCurrentProcessId() {
    return 0x5A5A;
}

// A call through the import table each time: within one function the
// compiler may keep the entry it loaded once.
__attribute__((noipa)) DWORD CurrentProcessIdByImport() {
    // The noipa attribute keeps each call going through the import table entry, which is what the
    // hook rewrites.
    return GetCurrentProcessId();
}

void* KernelProc(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
}

// HookImport returns the entry's previous target and patches this program's import. The engine's
// end restores it. The DLL name is given in capitals here and in lower case in the next test, and
// both are found.
TEST(HookImportTest, RedirectsAKernel32ImportOfThisProgramUntilTheEngineEnds) {
    const DWORD realId = CurrentProcessIdByImport();
    ASSERT_NE(realId, 0x5A5Au);
    {
        THookEngine engine;
        void* original = KernelProc("GetCurrentProcessId");
        EXPECT_EQ(engine.HookImport(GetModuleHandleW(nullptr), "KERNEL32.DLL", original, false, false,
                                    "kernel32.dll.GetCurrentProcessId",
                                    reinterpret_cast<void*>(ReplacementGetCurrentProcessId)),
                  original);
        EXPECT_EQ(CurrentProcessIdByImport(), 0x5A5Au);
    }
    EXPECT_EQ(CurrentProcessIdByImport(), realId);
}

TEST(HookImportTest, HooksEveryLoadedModuleOfAList) {
    const DWORD realId = CurrentProcessIdByImport();
    {
        THookEngine engine;
        // The module that is not loaded is skipped without failing the call, and original receives
        // the import's previous target.
        const std::vector<std::wstring> modules = {L"", L"no-such-module.dll"};
        void* original = nullptr;
        EXPECT_TRUE(engine.HookImportInModules(modules, "kernel32.dll", "GetCurrentProcessId", false, false,
                                               reinterpret_cast<void*>(ReplacementGetCurrentProcessId), original));
        EXPECT_EQ(original, KernelProc("GetCurrentProcessId"));
        EXPECT_EQ(CurrentProcessIdByImport(), 0x5A5Au);
    }
    EXPECT_EQ(CurrentProcessIdByImport(), realId);
}

// In each failure case the call returns null when the fifth argument is true and throws
// EHookingError when it is false. A null original throws EProcNull even with that argument true.
TEST(HookImportTest, ReportsWhatItCannotHookUnlessAllowedToFail) {
    THookEngine engine;
    const auto heapBlock = std::make_unique<std::array<uint8_t, 256>>();
    // A heap block passed as a module handle has no image headers, so the first case cannot find
    // an import table.
    const auto notImage = reinterpret_cast<HMODULE>(heapBlock.get());
    void* notImported = AsCode(FixtureAddTen);
    const HMODULE self = GetModuleHandleW(nullptr);
    const struct {
        const char* name;
        HMODULE module;
        const char* dll;
    } cases[] = {
        {"no image", notImage, "kernel32.dll"},
        {"procedure not imported", self, "kernel32.dll"},
        {"library not imported", self, "no-such-library.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine.HookImport(c.module, c.dll, notImported, false, true, c.name, AsCode(Replacement)), nullptr);
        try {
            engine.HookImport(c.module, c.dll, notImported, false, false, c.name, AsCode(Replacement));
            ADD_FAILURE() << "hooked";
        } catch (const EHookingError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Cannot hook the procedure \"") + c.name + "\".");
        }
    }
    EXPECT_THROW(engine.HookImport(self, "kernel32.dll", nullptr, false, true, "null", AsCode(Replacement)),
                 EProcNull);
}

// Slots inside this module's data. g_readOnlySlots is const, yet HookSlot must still write to it.
void* g_slots[3] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(2), reinterpret_cast<void*>(3)};
void* const g_readOnlySlots[2] = {reinterpret_cast<void*>(10), reinterpret_cast<void*>(20)};

// The read goes through volatile so the compiler cannot fold a const slot to its initializer.
void* Slot(void* const* table, int index) {
    return static_cast<void* const volatile*>(table)[index];
}

// HookSlot returns the slot's original even when the same hook is already in place. The list's
// destructor restores every slot still hooked, whether writable or const.
TEST(HookSlotTest, SwapsSlotsInsideModulesAndRemembersTheirOriginals) {
    void* const hooked = reinterpret_cast<void*>(0x1234);
    auto** readOnly = const_cast<void**>(g_readOnlySlots);
    {
        THookedMethodsList list;
        EXPECT_EQ(list.HookSlot(g_slots, 1, hooked), reinterpret_cast<void*>(2));
        EXPECT_EQ(Slot(g_slots, 1), hooked);
        EXPECT_EQ(list.HookSlot(g_slots, 1, hooked), reinterpret_cast<void*>(2)) << "already in place";
        EXPECT_EQ(list.HookSlot(readOnly, 0, hooked), reinterpret_cast<void*>(10));
        EXPECT_EQ(Slot(g_readOnlySlots, 0), hooked);

        EXPECT_TRUE(list.UnhookSlot(g_slots, 1));
        EXPECT_EQ(Slot(g_slots, 1), reinterpret_cast<void*>(2));
        EXPECT_FALSE(list.UnhookSlot(g_slots, 1));
        EXPECT_EQ(list.HookSlot(g_slots, 2, hooked), reinterpret_cast<void*>(3));
    }
    EXPECT_EQ(Slot(g_slots, 2), reinterpret_cast<void*>(3)) << "restored by the destructor";
    EXPECT_EQ(Slot(g_readOnlySlots, 0), reinterpret_cast<void*>(10));
}

// A heap table lies outside every module, so HookSlot returns the current value without writing,
// and nothing is recorded to unhook.
TEST(HookSlotTest, LeavesSlotsOutsideEveryModuleAlone) {
    std::vector<void*> heapTable = {reinterpret_cast<void*>(5)};
    THookedMethodsList list;
    EXPECT_EQ(list.HookSlot(heapTable.data(), 0, reinterpret_cast<void*>(6)), reinterpret_cast<void*>(5));
    EXPECT_EQ(heapTable[0], reinterpret_cast<void*>(5));
    EXPECT_FALSE(list.UnhookSlot(heapTable.data(), 0));
}

// Two hooks on one slot are undone back to the first original, 1, not to the first hook's 100.
TEST(HookSlotTest, RestoresStackedHooksOfOneSlotToTheFirstOriginal) {
    {
        THookedMethodsList list;
        list.HookSlot(g_slots, 0, reinterpret_cast<void*>(100));
        list.HookSlot(g_slots, 0, reinterpret_cast<void*>(200));
    }
    EXPECT_EQ(Slot(g_slots, 0), reinterpret_cast<void*>(1));
}

// HookEngine is null until the first InitializeEHook. Nested calls only add to a count, and hooks
// made through the shared engine are undone when the last FinalizeEHook destroys it.
TEST(EHookUnitTest, TheProcessWideEngineLivesFromTheFirstStartUpToTheLastShutdown) {
    const auto before = FirstBytes(AsCode(FixtureCall));
    ASSERT_EQ(HookEngine(), nullptr);
    InitializeEHook();
    THookEngine* engine = HookEngine();
    ASSERT_NE(engine, nullptr);
    InitializeEHook();
    EXPECT_EQ(HookEngine(), engine) << "a nested start-up only counts";
    engine->HookProcedure(AsCode(FixtureCall), AsCode(Replacement), "FixtureCall");
    FinalizeEHook();
    EXPECT_EQ(HookEngine(), engine);
    FinalizeEHook();
    EXPECT_EQ(HookEngine(), nullptr);
    EXPECT_EQ(FirstBytes(AsCode(FixtureCall)), before) << "its hooks are undone";
}

// Only code pages 936 and 1252 have a known expected charset here. On any other code page the test
// is skipped.
TEST(GetDefaultCharsetTest, FollowsTheUsersAnsiCodePage) {
    const UINT codePage = GetACP();
    if (codePage == 936) {
        EXPECT_EQ(GetDefaultCharset(), GB2312_CHARSET);
    } else if (codePage == 1252) {
        EXPECT_EQ(GetDefaultCharset(), ANSI_CHARSET);
    } else {
        GTEST_SKIP() << "code page " << codePage;
    }
}

}  // namespace
}  // namespace crashreport
