/*
 * Checks how CallStackRows turns a stack list into list rows, and how its helpers build thread
 * headers, line cells, module images and the go-to-source record. Module and Entry build fixture
 * data with fixed unit, class and procedure names. Summary flattens the rows to one text line
 * each, so a whole grouping can be compared as one string: a header becomes its caption and kind,
 * a blank row becomes an underscore, and any other row becomes address, module, line cell and
 * image index. The layout test reads the record back by byte offset.
 */
#include "crashreport/dialogs/ECallStackRows.h"

#include <gtest/gtest.h>

#include <cstring>

namespace crashreport {
namespace {

// Sets only the file name and kind; every other module field keeps its default.
std::shared_ptr<TRavelinModuleInfo> Module(const char* fileName, TRavelinModuleKind kind) {
    auto module = std::make_shared<TRavelinModuleInfo>();
    module->FileName = fileName;
    module->Kind = kind;
    return module;
}

TRavelinDebugInfo Entry(std::shared_ptr<const TRavelinModuleInfo> module, TRavelinDebugKind kind, uint32_t thread,
                        uint8_t threadFlag, uint8_t raiseFlag, uint32_t address, uint32_t line = 0) {
    TRavelinDebugInfo entry;
    entry.Module = std::move(module);
    entry.Kind = kind;
    entry.ThreadID = thread;
    entry.Flag1 = threadFlag;
    entry.Flag2 = raiseFlag;
    entry.Address = address;
    entry.UnitName = "UfrmZEMB";
    entry.ClassName = "TfrmZEMB";
    entry.ProcedureName = "btnInstallClick";
    entry.Line = line;
    entry.LineOffset = line ? 3 : 0;
    return entry;
}

// Values are indexed 0 address, 1 module file name and 5 line cell; indices 2 to 4 are checked
// separately in the first test.
std::string Summary(const std::vector<TCallStackRow>& rows) {
    std::string text;
    for (const TCallStackRow& row : rows) {
        if (row.IsHeader) {
            text += "[" + row.Caption + " k" + std::to_string(row.Kind) + "]";
        } else if (row.IsBlank) {
            text += "_";
        } else {
            text += row.Values[0] + "|" + row.Values[1] + "|" + row.Values[5] + "|i" + std::to_string(row.ImageIndex);
        }
        text += "\n";
    }
    return text;
}

TEST(CallStackRowsTest, GroupsByThreadWithABlankBeforeEachThreadGroup) {
    const auto program = Module("C:\\Aldenfor\\setup.exe", TRavelinModuleKind::Executable);
    const auto library = Module("C:\\Windows\\system32\\kernel32.dll", TRavelinModuleKind::Library);
    const auto package = Module("C:\\Aldenfor\\rtl.bpl", TRavelinModuleKind::Package);
    TRavelinStackList stack;
    // Thread 10's first entry has both flags set, which gives its header kind 3; the later entries
    // of thread 10 join that same group.
    stack.Add(Entry(program, TRavelinDebugKind::Line, 10, 1, 1, 0x401000, 120));
    stack.Add(Entry(program, TRavelinDebugKind::Unit, 10, 1, 0, 0x401100));  // unit of the program: left out
    stack.Add(Entry(library, TRavelinDebugKind::Procedure, 10, 1, 0, 0x7C801000));
    stack.Add(Entry(package, TRavelinDebugKind::Unit, 10, 1, 0, 0x500000));
    stack.Add(Entry(nullptr, TRavelinDebugKind::NoModule, 10, 1, 0, 0x12345));  // not in the kinds asked for
    stack.Add(Entry(program, TRavelinDebugKind::Line, 20, 1, 0, 0x402000, 7));  // a running thread
    stack.Add(Entry(program, TRavelinDebugKind::Line, 20, 0, 0, 0x403000, 9));  // the thread that created it
    // The mask ORs one KindBit per wanted kind; the library's Procedure entry survives because
    // Procedure is among them.
    const uint32_t kinds = KindBit(TRavelinDebugKind::Line) | KindBit(TRavelinDebugKind::Procedure) |
                           KindBit(TRavelinDebugKind::Unit);
    const auto rows = CallStackRows(stack, kinds, [](const TRavelinDebugInfo& entry) {
        return "T" + std::to_string(entry.ThreadID) + "/" + std::to_string(entry.Flag1);
    });
    // Thread 20 splits into two groups by Flag1, kinds 1 and 0. Only the change of thread from 10
    // to 20 brings a blank row, not the change of Flag1.
    EXPECT_EQ(Summary(rows),
              "[T10/1 k3]\n"
              "00401000|setup.exe|120[3]|i3\n"
              "7C801000|kernel32.dll||i0\n"
              "00500000|rtl.bpl||i1\n"
              "_\n"
              "[T20/1 k1]\n"
              "00402000|setup.exe|7[3]|i3\n"
              "[T20/0 k0]\n"
              "00403000|setup.exe|9[3]|i3\n");
    // Row 1 is the first entry row; its unit, class and procedure cells are copied from the entry
    // unchanged.
    EXPECT_EQ(rows[1].Values[2], "UfrmZEMB");
    EXPECT_EQ(rows[1].Values[3], "TfrmZEMB");
    EXPECT_EQ(rows[1].Values[4], "btnInstallClick");
}

TEST(CallStackRowsTest, LinesOnlyByDefaultAndARaiseStartsAGroup) {
    const auto program = Module("C:\\Aldenfor\\setup.exe", TRavelinModuleKind::Executable);
    TRavelinStackList stack;
    stack.Add(Entry(program, TRavelinDebugKind::Line, 10, 1, 0, 0x401000, 5));
    stack.Add(Entry(program, TRavelinDebugKind::Procedure, 10, 1, 0, 0x401100));
    stack.Add(Entry(program, TRavelinDebugKind::Line, 10, 1, 1, 0x401200, 6));
    // Only Line is in the mask, so the Procedure entry between the two line entries leaves no row.
    const auto rows = CallStackRows(stack, KindBit(TRavelinDebugKind::Line),
                                    [](const TRavelinDebugInfo&) { return std::string("H"); });
    // The raise starts a group of its own even on the same thread.
    EXPECT_EQ(Summary(rows), "[H k1]\n00401000|setup.exe|5[3]|i3\n_\n[H k3]\n00401200|setup.exe|6[3]|i3\n");
}

TEST(CallStackRowsTest, ThreadHeaderNamesTheThread) {
    TRavelinModuleOptions options("");
    TRavelinDebugInfo entry;
    entry.ThreadID = 1234;
    entry.Flag1 = 1;
    entry.Flag2 = 1;
    // Flag1 1 with Flag2 1 names the exception thread, and a true third field in the thread info
    // appends [Main].
    EXPECT_EQ(ThreadHeaderText(options, entry, {"0", "TTestThread", true}),
              "Exception Thread: ID=1234; Priority=0; Class=TTestThread; [Main]");
    // Another thread's stack also starts where it stands.
    EXPECT_EQ(ThreadHeaderText(options, entry, {"0", "", false, false}), "Running Thread: ID=1234; Priority=0");
    entry.Flag2 = 0;
    EXPECT_EQ(ThreadHeaderText(options, entry, {}), "Running Thread: ID=1234; Priority=??");
    entry.Flag1 = 0;
    // Flag1 0 makes this the calling thread.
    EXPECT_EQ(ThreadHeaderText(options, entry, {"-2", "", false}), "Calling Thread: ID=1234; Priority=-2");
}

TEST(CallStackRowsTest, ALeakEntrysHeaderNamesTheLeakInTheOptionsTexts) {
    TRavelinModuleOptions options("");
    TRavelinDebugInfo entry;
    entry.Flag2 = 1;
    entry.Leak = TRavelinLeakData{"Data", 96, 2, "new[]"};
    // Once Leak is set, the header describes the leak instead of the thread; the default option
    // texts give Data and Count.
    EXPECT_EQ(ThreadHeaderText(options, entry, {}), "Memory Leak: Type=Data; Total size=96; Count=2; Allocator=new[]");
    // Option texts 106 and 109 replace the default type word and the count label, as the next
    // expectation shows.
    options.SetText(106, "Block");
    options.SetText(109, "Blocks");
    EXPECT_EQ(ThreadHeaderText(options, entry, {}), "Memory Leak: Type=Block; Total size=96; Blocks=2; Allocator=new[]");
    // A class name takes the place of the type text, and an empty allocator drops the whole
    // Allocator part.
    entry.Leak->ClassName = "TWidget";
    entry.Leak->Allocator.clear();
    EXPECT_EQ(ThreadHeaderText(options, entry, {}), "Memory Leak: Type=TWidget; Total size=96; Blocks=2");
}

TEST(CallStackRowsTest, CellsAndImages) {
    const struct {
        const char* cell;
        int32_t line, offset;
    } lines[] = {{"120[3]", 120, 3}, {"7", 7, -1}, {"", 0, -1}, {"12[]", 12, -1}, {"x[4]", 0, 4}};
    for (const auto& c : lines) {
        SCOPED_TRACE(c.cell);
        const TSourcePlace place = ParseLineCell(c.cell);
        EXPECT_EQ(place.Line, c.line);
        EXPECT_EQ(place.Offset, c.offset);
    }
    TRavelinDebugInfo entry;
    EXPECT_EQ(LineCellText(entry), "");
    entry.Line = 42;
    entry.LineOffset = 0;
    EXPECT_EQ(LineCellText(entry), "42[0]");

    const struct {
        const char* file;
        int image;
    } images[] = {{"setup.EXE", 2}, {"C:\\x\\rtl.bpl", 1}, {"a.Dpl", 1}, {"kernel32.dll", 0}, {"noext", 0}};
    for (const auto& c : images) EXPECT_EQ(ModuleKindImage(c.file), c.image) << c.file;
}

TEST(CallStackRowsTest, SourceRequestRecordLayout) {
    const std::string longName(120, 'u');
    // The record is read as fixed slots: a length byte at 0, 90, 180 and 270, each followed by its
    // text, then the line at 360, the offset at 364 and the double at 368. In this record byte 0
    // stays zero.
    const auto record = GoToSourceRecord(longName, "TfrmZEMB", "btnInstallClick", {120, 3}, 45000.25);
    EXPECT_EQ(record[0], 0);
    // The 120-character unit is cut to 89 characters, the most its slot holds after the length
    // byte.
    EXPECT_EQ(record[90], 89);  // cut to the field
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[91]), 89), std::string(89, 'u'));
    EXPECT_EQ(record[180], 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[181]), 8), "TfrmZEMB");
    EXPECT_EQ(record[270], 15);
    int32_t line = 0, offset = 0;
    double buildTime = 0;
    std::memcpy(&line, &record[360], 4);
    std::memcpy(&offset, &record[364], 4);
    std::memcpy(&buildTime, &record[368], 8);
    EXPECT_EQ(line, 120);
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(buildTime, 45000.25);
    // Offset -1 is stored as a little-endian 32-bit value, so its first byte is 0xFF.
    EXPECT_EQ(GoToSourceRecord("U", "", "P", {1, -1}, 0)[364], 0xFF);
}

}  // namespace
}  // namespace crashreport
