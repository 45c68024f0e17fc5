/*
 * Tests turning addresses into report text: DescribeAddress formats one address with its module
 * handle, file, unit, class, procedure and line; CallStackLines joins a stack list into numbered
 * lines ended by CRLF; and CallStackText captures the calling thread. The InternalErrorInProgress
 * fixture runs HandleInternalError with the services SetInternalErrorCallStack installs, wraps
 * describeAddress so a test can run code while the report is under way, and reads the log file
 * written beside the program module. Together they check that the reporter's own frames are hidden
 * from ordinary lookups yet named while it reports its own error.
 */
#include "crashreport/callstack/ECallStackText.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/manager/EInternalError.h"
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace crashreport;

namespace {

// Kept out of line so it stays a procedure of its own that an address inside it can resolve to.
__attribute__((noinline)) uint32_t DescribedHere() {
    asm volatile("" ::: "memory");
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

uint32_t AddressOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

TEST(DescribeAddress, AddressModuleAndEveryName) {
    TRavelinModulesList modules;
    // One byte past the entry point, still inside DescribedHere.
    const uint32_t address = AddressOf(reinterpret_cast<const void*>(&DescribedHere)) + 1;
    TRavelinDebugInfo entry;
    ASSERT_TRUE(GetAddressInfo(modules, address, 0, entry, 0, 0));
    ASSERT_EQ(entry.Kind, TRavelinDebugKind::Line);
    // The expected form is "$" address " - [" module handle "] " file " - " unit " - " class " - "
    // procedure " - " line "[" offset "]"; the class slot here holds "(anonymous namespace)".
    const std::string expected = "$" + Hex8(address) + " - [" + Hex8(AddressOf(GetModuleHandleW(nullptr))) + "] " +
                                 entry.Module->FileName + " - " + entry.UnitName + " - (anonymous namespace) - " +
                                 "DescribedHere - " + std::to_string(entry.Line) + "[" +
                                 std::to_string(entry.LineOffset) + "]";
    EXPECT_EQ(DescribeAddress(modules, address), expected);
    // An address in no module gives a zero handle and empty fields, yet keeps every separator.
    EXPECT_EQ(DescribeAddress(modules, 0x10), "$00000010 - [00000000]  -  -  -  - 0[0]");
}

TEST(CallStackLines, IndexLocationAndNamesWhenTheLineIsKnown) {
    TRavelinModulesList modules;
    const std::shared_ptr<const TRavelinModuleInfo> self = modules.GetModuleInfo(GetModuleHandleW(nullptr));
    TRavelinStackList stack;
    TRavelinDebugInfo line;
    line.Kind = TRavelinDebugKind::Line;
    line.Module = self;
    line.Address = 0x00401234;
    line.UnitName = "a.cpp";
    line.ClassName = "C";
    line.ProcedureName = "Run";
    line.Line = 12;
    line.LineOffset = 3;
    stack.Add(line);
    TRavelinDebugInfo moduleOnly;
    moduleOnly.Kind = TRavelinDebugKind::ModuleOnly;
    moduleOnly.Module = self;
    moduleOnly.Address = 0x00402000;
    stack.Add(moduleOnly);
    TRavelinDebugInfo procedure = moduleOnly;
    procedure.Kind = TRavelinDebugKind::Procedure;
    procedure.ProcedureName = "Exported";
    // 17 entries in all, enough for an index written "10" to appear.
    for (int i = 0; i < 15; ++i) stack.Add(procedure);

    const std::string text = CallStackLines(stack);
    const std::string handle = Hex8(AddressOf(self->Handle));
    const std::string first = "00 $00401234 - [" + handle + "] " + self->FileName + " - a.cpp - C - Run - 12[3]\r\n";
    // Lines after the first start with 12 spaces, and an entry with only a module ends with a
    // space after the file name.
    const std::string second = "            01 $00402000 - [" + handle + "] " + self->FileName + " \r\n";
    EXPECT_EQ(text.substr(0, first.size() + second.size()), first + second);
    EXPECT_NE(text.find("\r\n            10 $00402000"), std::string::npos);
    // An empty list gives an empty string, with no line ending.
    EXPECT_EQ(CallStackLines(TRavelinStackList()), "");
}

// The empty asm after the call keeps CallStackText from being this function's last action, so this
// frame is still on the stack when it is captured.
__attribute__((noinline)) std::string StackTextHere(TRavelinModulesList& modules) {
    std::string text = CallStackText(modules);
    asm volatile("" ::: "memory");
    return text;
}

TEST(CallStackText, TheCallingThreadsFramesWithTheirNames) {
    TRavelinModulesList modules;
    const std::string text = StackTextHere(modules);
    EXPECT_EQ(text.substr(0, 4), "00 $");
    EXPECT_NE(text.find(" - (anonymous namespace) - StackTextHere - "), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n            01 $"), std::string::npos);
    // Frames from the reporter's own code under crashreport/callstack/ are cut from the text.
    EXPECT_EQ(text.find(" - crashreport/callstack/"), std::string::npos) << "the reporter's own frames are cut";
}

class InternalErrorInProgress : public testing::Test {
protected:
    // The log is deleted before and after each test, so LogText sees only this test's report.
    void SetUp() override { DeleteFileW(LogFileName().c_str()); }
    void TearDown() override { DeleteFileW(LogFileName().c_str()); }

    static std::wstring LogFileName() {
        // The program module's file name with its extension changed to ".log", converted through
        // code page 936 on the way out and back.
        return framework::Cp936ToWide(ChangeFileExt(framework::WideToCp936(framework::ModuleFileName()), ".log"));
    }

    // Runs the internal-error handler with the call-stack services over
    // `modules`, `during` running while it reports.
    void Report(TRavelinModulesList& modules, std::function<void()> during = {}) {
        TInternalErrorServices services;
        services.isDeveloperRun = [] { return true; };
        SetInternalErrorCallStack(services, modules);
        if (during) {
            // Holds on to the installed describeAddress so the wrapper can run `during` and then
            // give the same answer, which runs test code while the handler is reporting.
            auto describe = services.describeAddress;
            services.describeAddress = [describe, during](const void* address) {
                during();
                return describe(address);
            };
        }
        HandleInternalError("ECallStack.Init", std::make_exception_ptr(std::runtime_error("failed")),
                            TRavelinModuleOptions(""), services);
    }

    std::string LogText() {
        framework::File file = framework::File::OpenRead(LogFileName());
        // The buffer is sized from the file's length and filled in one read.
        std::string text(static_cast<size_t>(file.Size()), '\0');
        file.ReadExact(text.data(), text.size());
        return text;
    }
};

TEST_F(InternalErrorInProgress, TheReportersOwnFramesAreCutUnlessItReportsItsOwnError) {
    TRavelinModulesList modules;
    // An address inside BuildCallStack, part of the reporter's own code.
    const uint32_t ownCode = AddressOf(reinterpret_cast<const void*>(&BuildCallStack)) + 1;
    TRavelinDebugInfo outside;
    ASSERT_TRUE(GetAddressInfo(modules, ownCode, 0, outside, 0, 0));
    // Outside a report the reporter's code is named by its module alone, with no procedure or
    // line.
    EXPECT_EQ(outside.Kind, TRavelinDebugKind::ModuleOnly);
    EXPECT_EQ(outside.ProcedureName, "");
    EXPECT_EQ(outside.Line, 0u);

    TRavelinDebugInfo inside;
    // The same lookup made from inside the report resolves to BuildCallStack's line.
    Report(modules, [&] { GetAddressInfo(modules, ownCode, 0, inside, 0, 0); });
    EXPECT_EQ(inside.Kind, TRavelinDebugKind::Line);
    EXPECT_EQ(inside.ProcedureName, "BuildCallStack");
    EXPECT_TRUE(inside.UnitName.ends_with("crashreport/callstack/ECallStack.cpp")) << inside.UnitName;
}

TEST_F(InternalErrorInProgress, TheReportCarriesTheCallStackOfTheHandlersThread) {
    TRavelinModulesList modules;
    Report(modules);
    const std::string text = LogText();
    // The report's stack section opens with "Call Stack: " and the first entry, on a new line.
    const size_t stack = text.find("\r\nCall Stack: 00 $");
    ASSERT_NE(stack, std::string::npos) << text;
    EXPECT_NE(text.find("crashreport/manager/EInternalError.cpp", stack), std::string::npos) << text;
    EXPECT_NE(text.find("InternalErrorInProgress_TheReportCarriesTheCallStackOfTheHandlersThread_Test - TestBody - ",
                        stack),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\n            01 $", stack), std::string::npos);
}

}  // namespace
