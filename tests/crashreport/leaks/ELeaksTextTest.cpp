/*
 * Tests turn resolved call sites into a leak's report entries and text. LeakEntries keeps a leak
 * only when its first named entry has a line and is not in one of the run time's own sources. It
 * flags the first kept entry and gives every kept entry the leak's class, size and count.
 * FormatLeakReport writes a totals line, then each leak's header and entry lines. ResolveLeak maps
 * raw stack addresses to such entries before the same filtering.
 */
#include "crashreport/leaks/ELeaksText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crashreport {
namespace {

// Names the procedure after the address, so address 3 gives "P3". The kind alone decides whether
// LeakEntries treats the entry as named and whether it has a line.
TRavelinDebugInfo Entry(TRavelinDebugKind kind, uint32_t address, uint32_t line = 0) {
    TRavelinDebugInfo info;
    info.Kind = kind;
    info.Address = address;
    info.ProcedureName = "P" + std::to_string(address);
    info.Line = line;
    return info;
}

// Takes the entry by value, so a case can give it a source file within one initialiser.
TRavelinDebugInfo InUnit(TRavelinDebugInfo info, const char* unit) {
    info.UnitName = unit;
    return info;
}

TEST(LeakEntriesTest, KeepsNamedEntriesWhenTheFirstOfThemHasALine) {
    using enum TRavelinDebugKind;
    // Each case lists the call sites in stack order and the addresses LeakEntries must keep, in
    // the same order.
    const struct {
        const char* name;
        std::vector<TRavelinDebugInfo> resolved;
        std::vector<uint32_t> kept;  // addresses; empty: the leak is dropped
    } cases[] = {
        {"line first", {Entry(Line, 1, 10), Entry(Unit, 2), Entry(Procedure, 3), Entry(Line, 4, 7)}, {1, 2, 3, 4}},
        {"unnamed entries dropped before and after",
         {Entry(NoModule, 1), Entry(ModuleOnly, 2), Entry(Line, 3, 5), Entry(ModuleOnly, 4), Entry(Unit, 5)},
         {3, 5}},
        {"a unit first drops the leak", {Entry(ModuleOnly, 1), Entry(Unit, 2), Entry(Line, 3, 5)}, {}},
        {"a procedure first drops the leak", {Entry(Procedure, 1), Entry(Line, 2, 5)}, {}},
        {"nothing named", {Entry(NoModule, 1), Entry(ModuleOnly, 2)}, {}},
        // What the threads library keeps for the program's life, made on
        // the program's behalf.
        {"the run time's own block first drops the leak",
         {InUnit(Entry(Line, 1, 72), "/build/./mingw-w64-libraries/winpthreads/src/mutex.c"),
          InUnit(Entry(Line, 2, 27), "framework/Application.cpp")},
         {}},
        {"the run time's start-up first drops the leak",
         {InUnit(Entry(Line, 1, 313), "/build/./mingw-w64-crt/crt/crtexe.c")}, {}},
        {"a header template of the run time is the program's",
         {InUnit(Entry(Line, 1, 417), "/usr/lib/gcc/i686-w64-mingw32/12-posix/include/c++/bits/basic_string.tcc")},
         {1}},
        {"no call sites", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case shares one leak record of class, size, count and allocator, so only the kept
        // addresses and the group flag vary.
        const auto entries = LeakEntries(c.resolved, {"TWidget", 24, 2, "new"});
        // A leak that keeps no entry comes back with no value at all rather than as an empty list.
        ASSERT_EQ(entries.has_value(), !c.kept.empty());
        if (!entries) continue;
        ASSERT_EQ(entries->Count(), c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i) {
            const TRavelinDebugInfo& entry = entries->GetItem(i);
            EXPECT_EQ(entry.Address, c.kept[i]);
            // A report opens each leak's group at its first entry.
            EXPECT_EQ(entry.Flag2, i == 0 ? 1 : 0);
            ASSERT_TRUE(entry.Leak.has_value());
            EXPECT_EQ(entry.Leak->ClassName, "TWidget");
            EXPECT_EQ(entry.Leak->Size, 24u);
            EXPECT_EQ(entry.Leak->Count, 2u);
        }
    }
}

// An 80-character name keeps only its first 64 characters in the kept entry.
TEST(LeakEntriesTest, CutsTheClassNameTo64Characters) {
    const auto entries = LeakEntries({Entry(TRavelinDebugKind::Line, 1, 3)}, {std::string(80, 'T'), 8, 1, "new"});
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->GetItem(0).Leak->ClassName, std::string(64, 'T'));
}

TEST(LeakTextTest, NamesTheTotalsThenEachLeakWithItsEntries) {
    TRavelinDebugInfo first = Entry(TRavelinDebugKind::Line, 0x00401234, 33);
    first.UnitName = "LeakProgram.cpp";
    first.ProcedureName = "LeakTwoBuffers";
    first.LineOffset = 1;
    TRavelinDebugInfo second = Entry(TRavelinDebugKind::Procedure, 0x00402000);
    second.ClassName = "TMain";
    second.ProcedureName = "Run";
    TRavelinDebugInfo widget = Entry(TRavelinDebugKind::Line, 0x0040ABCD, 12);
    widget.UnitName = "Widget.cpp";
    widget.ProcedureName = "Make";
    const std::vector<TRavelinStackList> leaks = {
        *LeakEntries({first, second}, {"Data", 96, 2, "malloc"}),
        *LeakEntries({widget}, {"TWidget", 12, 1, "new"}),
    };
    // The totals add both leaks: 96 + 12 = 108 bytes and 2 + 1 = 3 blocks. Each entry line holds
    // the address in eight hex digits, an empty field, then unit, class, procedure and
    // line[offset]. The procedure-only entry leaves its unit and line fields empty.
    EXPECT_EQ(FormatLeakReport(leaks),
              "Memory Leak: Total size=108 - Count=3\r\n"
              "Memory Leak: Type=Data; Total size=96; Count=2; Allocator=malloc\r\n"
              "|00401234||LeakProgram.cpp||LeakTwoBuffers|33[1]|\r\n"
              "|00402000|||TMain|Run||\r\n"
              "Memory Leak: Type=TWidget; Total size=12; Count=1; Allocator=new\r\n"
              "|0040ABCD||Widget.cpp||Make|12[0]|\r\n");
}

TEST(LeakResolveTest, ACallSiteOfThisProgramResolvesToItsLine) {
    TRavelinModulesList modules;
    // An address four bytes into Entry lies in this test program's own code, so it must resolve to
    // Entry in this source file.
    const uint32_t site = reinterpret_cast<uintptr_t>(&Entry) + 4;
    const uint32_t stack[] = {0, site, 0x10};
    const auto entries = ResolveLeak(modules, "Data", "malloc", 8, 1, stack);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->Count(), 1u) << "the address outside any module is dropped";
    EXPECT_EQ(entries->GetItem(0).Address, site);
    EXPECT_EQ(entries->GetItem(0).ProcedureName, "Entry");
    EXPECT_TRUE(entries->GetItem(0).UnitName.ends_with("ELeaksTextTest.cpp")) << entries->GetItem(0).UnitName;
    EXPECT_NE(entries->GetItem(0).Line, 0u);
    EXPECT_EQ(entries->GetItem(0).Leak->Allocator, "malloc");
}

}  // namespace
}  // namespace crashreport
