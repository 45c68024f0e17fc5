#include "crashreport/report/EExceptionID.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace crashreport {
namespace {

std::shared_ptr<const TRavelinModuleInfo> Module(uintptr_t handle, const char* fileName) {
    auto module = std::make_shared<TRavelinModuleInfo>();
    module->Handle = reinterpret_cast<HMODULE>(handle);
    module->FileName = fileName;
    return module;
}

const auto kApp = Module(0x00400000, "C:\\App\\Setup.exe");
const auto kMovedApp = Module(0x01300000, "C:\\App\\Setup.exe");
const auto kSystem = Module(0x7C800000, "C:\\Windows\\kernel32.dll");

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

std::string ID(const TRavelinStackList& stack, const char* className = "EAccessViolation") {
    return ComputeExceptionID("Setup.exe - (Aldenfor installer)", "Setup.exe - (Aldenfor installer)", className, stack);
}

constexpr auto kLine = TRavelinDebugKind::Line;
constexpr auto kProcedure = TRavelinDebugKind::Procedure;
constexpr auto kModuleOnly = TRavelinDebugKind::ModuleOnly;

TEST(ExceptionIDTest, SameFaultSameIDAndDifferentFaultsDiffer) {
    const auto withLines = [](uint32_t faultLine, uint32_t callerLine) {
        return Stack({Entry(kApp, 0x1010, kLine, "Main.cpp", "Click", faultLine),
                      Entry(kApp, 0x2020, kLine, "Forms.cpp", "Run", callerLine),
                      Entry(kSystem, 0x3000, kProcedure, "", "BaseThreadInitThunk", 0)});
    };
    const auto withoutLines = [](const std::shared_ptr<const TRavelinModuleInfo>& app, uint32_t faultOffset,
                                 const char* procedure) {
        return Stack({Entry(app, faultOffset, kProcedure, "", procedure, 0), Entry(app, 0x2020, kModuleOnly, "", "", 0),
                      Entry(kSystem, 0x3000, kProcedure, "", "BaseThreadInitThunk", 0)});
    };
    const std::string id = ID(withLines(12, 40));
    ASSERT_EQ(id.size(), 4u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);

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
        {"no line information: same procedure and offset", ID(withoutLines(kApp, 0x1010, "Click")),
         ID(withoutLines(kApp, 0x1010, "Click")), true},
        {"no line information: the module loaded elsewhere", ID(withoutLines(kApp, 0x1010, "Click")),
         ID(withoutLines(kMovedApp, 0x1010, "Click")), true},
        {"no line information: another offset in the same procedure", ID(withoutLines(kApp, 0x1010, "Click")),
         ID(withoutLines(kApp, 0x1018, "Click")), false},
        {"no line information: another procedure", ID(withoutLines(kApp, 0x1010, "Click")),
         ID(withoutLines(kApp, 0x1010, "Close")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.same) << c.a << " " << c.b;
    }
}

TEST(ExceptionIDTest, TextOfLinesAsTheLogKnowsIt) {
    const TRavelinStackList stack = Stack({Entry(kApp, 0x1010, kLine, "Main.cpp", "Click", 12)});
    EXPECT_EQ(ExceptionIDText("M", "E", "C", stack), "MECMain.cppClick12");
    EXPECT_EQ(ExceptionIDText("M", "E", "C", TRavelinStackList()), "MEC");
}

}  // namespace
}  // namespace crashreport
