/*
 * Tests the short exception ID built from the application strings, the exception class and the
 * stack entries. Modules and entries are built by hand: an entry's address is its module's handle
 * plus an offset, and its kind says whether it has a line, only a procedure, or only a module.
 * Each case compares two IDs to show which parts of a stack change the result and which do not.
 * The last test shows the unhashed text: the inputs and, for each line entry, unit, procedure and
 * line joined with no separators.
 */
#include "crashreport/report/EExceptionID.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace crashreport {
namespace {

// A handle of 0 stands for a stack given as text, where a module is known only by its file name.
std::shared_ptr<const TRavelinModuleInfo> Module(uintptr_t handle, const char* fileName) {
    auto module = std::make_shared<TRavelinModuleInfo>();
    module->Handle = reinterpret_cast<HMODULE>(handle);
    module->FileName = fileName;
    return module;
}

const auto kApp = Module(0x00400000, "C:\\App\\Setup.exe");
const auto kSystem = Module(0x7C800000, "C:\\Windows\\kernel32.dll");

// Address = module handle + offset, kept to 32 bits; with handle 0 the offset is the whole
// address.
TRavelinDebugInfo Entry(const std::shared_ptr<const TRavelinModuleInfo>& module, uint32_t offset,
                        TRavelinDebugKind kind, const char* unit, const char* procedure, uint32_t line) {
    TRavelinDebugInfo info;
    info.Kind = kind;
    info.Module = module;
    info.Address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module->Handle)) + offset;
    info.UnitName = unit;
    info.ProcedureName = procedure;
    info.Line = line;
    return info;
}

TRavelinStackList Stack(std::vector<TRavelinDebugInfo> entries) {
    TRavelinStackList list;
    for (auto& entry : entries) list.Add(std::move(entry));
    return list;
}

// Both application strings stay fixed, so only the class and the stack can change the ID.
std::string ID(const TRavelinStackList& stack, const char* className = "EAccessViolation") {
    return ComputeExceptionID("Setup.exe - (Aldenfor installer)", "Setup.exe - (Aldenfor installer)", className, stack);
}

constexpr auto kLine = TRavelinDebugKind::Line;
constexpr auto kProcedure = TRavelinDebugKind::Procedure;
constexpr auto kModuleOnly = TRavelinDebugKind::ModuleOnly;

TEST(ExceptionIDTest, SameFaultSameIDAndDifferentFaultsDiffer) {
    // Two entries with lines in the application, then a system frame known only by its procedure.
    const auto withLines = [](uint32_t faultLine, uint32_t callerLine) {
        return Stack({Entry(kApp, 0x1010, kLine, "Main.cpp", "Click", faultLine),
                      Entry(kApp, 0x2020, kLine, "Forms.cpp", "Run", callerLine),
                      Entry(kSystem, 0x3000, kProcedure, "", "BaseThreadInitThunk", 0)});
    };
    // The reporter's own frames are cut back to their module; a stack given
    // as text names its modules by file name alone.
    const auto throughReporter = [](uint32_t reporterOffset) {
        return Stack({Entry(kApp, 0x1010, kLine, "Main.cpp", "Click", 12),
                      Entry(kApp, reporterOffset, kModuleOnly, "", "", 0),
                      Entry(kApp, 0x2020, kLine, "Forms.cpp", "Run", 40)});
    };
    const auto withoutLines = [](uint32_t faultOffset, const char* procedure) {
        return Stack({Entry(kApp, faultOffset, kProcedure, "", procedure, 0),
                      Entry(kApp, 0x2020, kModuleOnly, "", "", 0),
                      Entry(kSystem, 0x3000, kProcedure, "", "BaseThreadInitThunk", 0)});
    };
    const auto asText = [](const char* libraryFile) {
        return Stack({Entry(Module(0, "Setup.exe"), 0x401010, kLine, "Main.cpp", "Click", 12),
                      Entry(Module(0, libraryFile), 0x10001000, kLine, "Lib.cpp", "Call", 7),
                      Entry(Module(0, "Setup.exe"), 0x402020, kLine, "Forms.cpp", "Run", 40)});
    };
    // An ID is four uppercase hex digits.
    const std::string id = ID(withLines(12, 40));
    ASSERT_EQ(id.size(), 4u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // Reading the cases together: only entries with lines in the application's own module affect
    // the ID. A line change there alters it, as does a new class. System frames, module-only
    // frames and procedure-only frames do not. For a stack given as text, the module is matched by
    // the first entry's file name.
    const struct {
        const char* name;
        std::string a, b;
        bool same;
    } cases[] = {
        {"same fault, same lines", id, ID(withLines(12, 40)), true},
        {"another line of the faulting procedure", id, ID(withLines(13, 40)), false},
        {"another caller line", id, ID(withLines(12, 41)), false},
        {"another class", id, ID(withLines(12, 40), "EDivByZero"), false},
        {"frames of other modules do not count", ID(withLines(12, 40)),
         ID(Stack({Entry(kApp, 0x1010, kLine, "Main.cpp", "Click", 12), Entry(kApp, 0x2020, kLine, "Forms.cpp", "Run", 40),
                   Entry(kSystem, 0x3100, kProcedure, "", "RtlUserThreadStart", 0)})),
         true},
        {"the reporter's frames do not count", ID(withLines(12, 40)), ID(throughReporter(0x5000)), true},
        {"another road through the reporter", ID(throughReporter(0x5000)), ID(throughReporter(0x6000)), true},
        {"frames without a line do not count", ID(withoutLines(0x1010, "Click")), ID(Stack({})), true},
        {"no line anywhere: only the modules and the class tell", ID(withoutLines(0x1010, "Click")),
         ID(withoutLines(0x1018, "Close")), true},
        {"a stack given as text: frames of another file do not count", ID(asText("Lib.dll")),
         ID(asText("Other.dll")), true},
        {"a stack given as text: frames of the first entry's file count", ID(asText("Lib.dll")),
         ID(asText("Setup.exe")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.same) << c.a << " " << c.b;
    }
}

TEST(ExceptionIDTest, TextOfLinesAsTheLogKnowsIt) {
    const TRavelinStackList stack = Stack({Entry(kApp, 0x1010, kLine, "Main.cpp", "Click", 12)});
    // "M" + "E" + "C" + "Main.cpp" + "Click" + "12": fields are joined with no separators, and an
    // empty stack leaves just the three strings.
    EXPECT_EQ(ExceptionIDText("M", "E", "C", stack), "MECMain.cppClick12");
    EXPECT_EQ(ExceptionIDText("M", "E", "C", TRavelinStackList()), "MEC");
}

}  // namespace
}  // namespace crashreport
