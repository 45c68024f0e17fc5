// Prints what the crash reporter makes of real stacks, for check_frames.py
// to compare with addr2line on the DWARF copies of this program and its
// library:
//
//   frames  the stack of this thread copied at a raise deep in the chain,
//           and the stack of a second thread blocked in the same chain:
//           "FRAME <thread> <kind> <module> <rva> <unit>|<class>|<procedure>|<line>"
//   lines   every line range of the packed debug data of this program and
//           of the library: "LINE <module> <rva start> <rva end> <line> <unit>"
#include "crashreport/callstack/EThreadStack.h"
#include "crashreport/core/ECoreText.h"
#include "framework/Thread.h"
#include "tests/crashreport/callstack/Chain.h"
#include "tests/crashreport/callstack/ChainLibrary.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace crashreport;

namespace {

TRaisingStacks raisingStacks;
HANDLE blockedReady;
HANDLE releaseBlocked;

void PrintStack(const char* tag, const TRavelinStackList& stack) {
    for (size_t i = 0; i < stack.Count(); ++i) {
        const TRavelinDebugInfo& entry = stack.GetItem(i);
        if (!entry.Module) continue;
        const auto base = reinterpret_cast<uintptr_t>(entry.Module->Handle);
        std::printf("FRAME %s %d %s %08x %s|%s|%s|%u\n", tag, static_cast<int>(entry.Kind),
                    ExtractFileName(entry.Module->FileName).c_str(), static_cast<unsigned>(entry.Address - base),
                    entry.UnitName.c_str(), entry.ClassName.c_str(), entry.ProcedureName.c_str(), entry.Line);
    }
}

TCallStackRequest EveryKind() {
    TCallStackRequest request;
    request.KindsMask = 0x1F;
    return request;
}

__attribute__((noinline)) int RaisingProbe() {
    raisingStacks.CopyRaisingStack(0, false);
    return 1;
}

__attribute__((noinline)) int BlockingProbe() {
    SetEvent(blockedReady);
    WaitForSingleObject(releaseBlocked, 30000);
    return 1;
}

class BlockedThread : public framework::TThread {
protected:
    void Execute() override { chain::LevelA1(0, BlockingProbe); }
};

int PrintFrames() {
    TRavelinModulesList modules;
    chain::LevelA1(0, RaisingProbe);
    std::optional<TRavelinStackCopy> raised = raisingStacks.Take(GetCurrentThreadId());
    if (!raised) return 1;
    TRavelinStackList raisingStack;
    raised->Build(modules, raisingStack, EveryKind());
    PrintStack("raising", raisingStack);

    blockedReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    releaseBlocked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BlockedThread thread;
    thread.Start();
    WaitForSingleObject(blockedReady, 30000);
    std::optional<TRavelinStackCopy> blocked = CopyThreadStack(thread.Handle(), thread.ThreadID());
    SetEvent(releaseBlocked);
    thread.WaitFor();
    if (!blocked) return 1;
    TRavelinStackList blockedStack;
    blocked->Build(modules, blockedStack, EveryKind());
    PrintStack("blocked", blockedStack);
    return 0;
}

int PrintLines(HMODULE module) {
    TRavelinModulesList modules;
    std::shared_ptr<const TRavelinModuleInfo> info = modules.GetModuleInfo(module);
    std::optional<TRVDebugData> data = info ? info->PackedDebugData() : std::nullopt;
    if (!data) return 1;
    const std::string name = ExtractFileName(info->FileName);
    const bool whole = data->ForEachLine([&](const TRVDebugLine& line) {
        std::printf("LINE %s %08x %08x %u %s\n", name.c_str(), line.Start + kRVDataCodeBase,
                    line.End + kRVDataCodeBase, line.Location.Line, line.Location.UnitName.c_str());
    });
    return whole ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    SetLibraryCallback(chain::LevelB2);
    if (argc == 2 && std::strcmp(argv[1], "frames") == 0) return PrintFrames();
    if (argc == 2 && std::strcmp(argv[1], "lines") == 0) {
        int status = PrintLines(GetModuleHandleW(nullptr));
        return status | PrintLines(GetModuleHandleW(L"callstack_chain.dll"));
    }
    std::fprintf(stderr, "usage: callstack_program frames|lines\n");
    return 2;
}
