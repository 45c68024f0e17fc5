// dialog-bench <work folder>
//
// The detailed crash dialog coming up: from the call of ShowExceptionDialog
// (the handler's dialog step, on a thread that stands for the raising one) to
// the dialog being visible and answering a message, with its details open
// on the Call Stack page, for a report of 60 modules and 200 call-stack rows.
// Prints the median of 10 runs as dialog_shown_ms, and beside it the time a
// click on the Modules tab takes to show that page (modules_page_ms). The
// floor is a plain dialog of the detailed dialog's size and caption kind,
// with no controls, shown the same way from a thread and timed the same
// way, in turns with the crash dialog: dialog_shown_floor_ms, and
// dialog_shown_ratio (the crash dialog's median over the plain one's).
#include "crashreport/callstack/EModulesList.h"
#include "crashreport/dialogs/EDetailedDialog.h"
#include "crashreport/dialogs/EExceptionDialog.h"
#include "framework/CodePage.h"
#include "framework/Thread.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace crashreport;

constexpr int kRuns = 10;
constexpr size_t kModules = 60;
constexpr int kStackRows = 200;
constexpr int kThreads = 4;

// Libraries every Wine prefix has, loaded to give the list its modules.
constexpr const wchar_t* kLibraries[] = {
    L"advapi32", L"comctl32", L"comdlg32", L"gdi32", L"user32", L"shell32", L"shlwapi", L"ole32", L"oleaut32",
    L"rpcrt4", L"ws2_32", L"wininet", L"version", L"winmm", L"crypt32", L"secur32", L"setupapi", L"imm32",
    L"msvcrt", L"riched20", L"riched32", L"urlmon", L"mpr", L"netapi32", L"iphlpapi", L"dnsapi", L"psapi",
    L"dbghelp", L"winspool.drv", L"uxtheme", L"usp10", L"msimg32", L"gdiplus", L"windowscodecs", L"wintrust",
    L"imagehlp", L"userenv", L"wtsapi32", L"powrprof", L"cfgmgr32", L"hid", L"msacm32", L"mlang", L"oleacc",
    L"cabinet", L"wldap32", L"bcrypt", L"ncrypt", L"credui", L"dwmapi", L"propsys", L"msxml3", L"odbc32",
    L"rasapi32", L"sensapi", L"shfolder", L"avifil32", L"msvfw32", L"mscms", L"objsel", L"query", L"twain_32",
    L"d3d9", L"ddraw", L"dinput", L"dsound", L"opengl32", L"glu32", L"jsproxy", L"inetmib1", L"snmpapi"};

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return (values[values.size() / 2] + values[(values.size() - 1) / 2]) / 2;
}

// The plain dialog: an empty template, sized on creation to the crash
// dialog's size; OK closes it.
SIZE plainSize{};
constexpr wchar_t kPlainCaption[] = L"Plain dialog";

INT_PTR CALLBACK PlainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetWindowTextW(dialog, kPlainCaption);
        SetWindowPos(dialog, nullptr, 0, 0, plainSize.cx, plainSize.cy, SWP_NOMOVE | SWP_NOZORDER);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

class PlainDialogThread : public framework::TThread {
public:
    PlainDialogThread() { Start(); }

protected:
    void Execute() override {
        // DLGTEMPLATE must be DWORD aligned; no menu, class or title follow.
        alignas(4) struct {
            DLGTEMPLATE header;
            WORD menu, windowClass, title;
        } dialogTemplate{{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 0, 0, 0, 0, 100, 100}, 0, 0, 0};
        DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &dialogTemplate.header, nullptr, PlainDialogProc, 0);
    }
};

class DialogThread : public framework::TThread {
public:
    explicit DialogThread(TCrashDialogSession& session) : session_(session) { Start(); }

protected:
    void Execute() override { ShowExceptionDialog(session_, false); }

private:
    TCrashDialogSession& session_;
};

// The visible dialog of that caption once it answers; null after 10 s.
HWND WaitForAnsweringDialog(const wchar_t* caption) {
    for (int tries = 0; tries < 10000; ++tries) {
        HWND dialog = FindWindowW(L"#32770", caption);
        DWORD_PTR result = 0;
        if (dialog && IsWindowVisible(dialog) &&
            SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result)) {
            return dialog;
        }
        Sleep(1);
    }
    return nullptr;
}

HWND CurrentPage(HWND dialog) { return FindWindowExW(GetDlgItem(dialog, ddTabs), nullptr, L"#32770", nullptr); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog-bench <work folder>\n");
        return 2;
    }
    const std::string folder = framework::WideToCp936(argv[1]);

    TRavelinModulesList modules;
    for (const wchar_t* name : kLibraries) {
        modules.RefreshModulesList();
        if (modules.Count() >= kModules) break;
        // A library this prefix lacks just leaves its place to the next one.
        LoadLibraryW(name);
    }
    modules.RefreshModulesList();
    while (modules.Count() > kModules) modules.Delete(modules.Count() - 1);
    const auto program = modules.GetModuleInfo(GetModuleHandleW(nullptr));

    TRavelinStackList stack;
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)));
    for (int index = 0; index < kStackRows; ++index) {
        TRavelinDebugInfo entry;
        entry.Kind = TRavelinDebugKind::Line;
        entry.Module = program;
        entry.ThreadID = 1000 + static_cast<uint32_t>(index * kThreads / kStackRows);
        entry.Flag1 = 1;
        entry.Flag2 = index == 0 ? 1 : 0;
        entry.Address = base + 0x1000 + static_cast<uint32_t>(index) * 0x40;
        entry.UnitName = "Unit" + std::to_string(index % 17);
        entry.ClassName = "TClass" + std::to_string(index % 5);
        entry.ProcedureName = "Procedure" + std::to_string(index);
        entry.Line = 100 + static_cast<uint32_t>(index);
        entry.LineOffset = static_cast<uint32_t>(index % 9);
        stack.Add(std::move(entry));
    }
    TRavelinProcessesList processes;
    RefreshProcessesList(processes);

    TRavelinModuleOptions options("");
    options.Set(&TRavelinOptionValues::DialogOptions, uint16_t{0x18F | 0x10});
    options.Set(&TRavelinOptionValues::LogOptions, uint8_t{0x30});
    options.Set(&TRavelinOptionValues::DialogStartPage, uint8_t{1});
    TCrashDialogValues values;
    TDialogReport report;
    for (int line = 0; line < 80; ++line) {
        report.GeneralText += "  1." + std::to_string(line) + " Value of line " + std::to_string(line) + " : text\r\n";
    }
    TCrashDialogSession session(options, values, report);
    session.IniFile = folder + "\\Ravelin.ini";
    session.DialogMessage = "Access violation at address 00401234. Read of address 00000000.";
    session.Details.CallStack = &stack;
    session.Details.Modules = &modules;
    session.Details.Processes = &processes;
    session.Details.AssemblerText = "; Unit0.Procedure0 (Line=100)\r\n00401000 mov eax, [ebp-4]\r\n";
    session.Details.CPUText = "Registers:\r\nEAX: 00000000\r\n";

    std::vector<double> shown, modulesPage, plainShown;
    for (int run = 0; run < kRuns; ++run) {
        values.DialogType = TExceptionDialogType::Detailed;
        const LARGE_INTEGER start = Now();
        DialogThread thread(session);
        HWND dialog = WaitForAnsweringDialog(L"Error occurred");
        const LARGE_INTEGER visible = Now();
        if (!dialog) {
            std::fprintf(stderr, "the dialog did not come up\n");
            return 1;
        }
        shown.push_back(Milliseconds(start, visible));
        RECT frame;
        GetWindowRect(dialog, &frame);
        plainSize = {frame.right - frame.left, frame.bottom - frame.top};

        HWND tabs = GetDlgItem(dialog, ddTabs);
        const LARGE_INTEGER clicked = Now();
        SendMessageW(tabs, TCM_SETCURSEL, 2, 0);
        NMHDR change{tabs, static_cast<UINT_PTR>(ddTabs), static_cast<UINT>(TCN_SELCHANGE)};
        SendMessageW(dialog, WM_NOTIFY, ddTabs, reinterpret_cast<LPARAM>(&change));
        HWND page = CurrentPage(dialog);
        UpdateWindow(page);
        modulesPage.push_back(Milliseconds(clicked, Now()));

        PostMessageW(GetDlgItem(dialog, ddOK), BM_CLICK, 0, 0);
        if (WaitForSingleObject(thread.Handle(), 10000) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "the dialog did not close\n");
            return 1;
        }

        const LARGE_INTEGER plainStart = Now();
        PlainDialogThread plainThread;
        HWND plain = WaitForAnsweringDialog(kPlainCaption);
        const LARGE_INTEGER plainVisible = Now();
        if (!plain) {
            std::fprintf(stderr, "the plain dialog did not come up\n");
            return 1;
        }
        plainShown.push_back(Milliseconds(plainStart, plainVisible));
        PostMessageW(plain, WM_COMMAND, IDOK, 0);
        if (WaitForSingleObject(plainThread.Handle(), 10000) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "the plain dialog did not close\n");
            return 1;
        }
    }
    std::printf("modules=%u stack_rows=%d runs=%d\n", static_cast<unsigned>(modules.Count()), kStackRows, kRuns);
    std::printf("modules_page_ms %.1f\n", Median(modulesPage));
    std::printf("dialog_shown_floor_ms %.1f\n", Median(plainShown));
    std::printf("dialog_shown_ms %.1f\n", Median(shown));
    std::printf("dialog_shown_ratio %.2f\n", Median(shown) / Median(plainShown));
    return 0;
}
