/*
 * Drives the real detailed exception dialog in this process and checks both what a person sees and
 * what the dialog leaves behind. The fixture fills a session with this process's modules and
 * processes, a three-entry call stack over two threads, and assembler and CPU text. Open runs
 * ShowExceptionDialog in a CallThread and waits for the window; each test then presses a button
 * and needs Closed before it checks the option values the dialog wrote. ItemText, TabNames,
 * CurrentPage and PageTitle read controls through window messages, and ClickTab clicks a tab's
 * centre and waits for its page.
 */
#include "crashreport/dialogs/ECallStackRows.h"
#include "crashreport/dialogs/EDetailedDialog.h"
#include "crashreport/dialogs/EExceptionDialog.h"
#include "tests/crashreport/dialogs/DialogTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace crashreport {
namespace {

using namespace testing;
using Values = TRavelinOptionValues;

// Reads one cell through LVM_GETITEMTEXTW into a 256-character buffer. Longer text comes back cut,
// and a failed read returns an empty string because the buffer starts zeroed.
std::wstring ItemText(HWND list, int row, int column) {
    wchar_t text[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

int RowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// Collects the tab captions in order, each read into a fresh 64-character buffer.
std::vector<std::wstring> TabNames(HWND tabs) {
    std::vector<std::wstring> names;
    const int count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
    for (int tab = 0; tab < count; ++tab) {
        wchar_t text[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        SendMessageW(tabs, TCM_GETITEMW, tab, reinterpret_cast<LPARAM>(&item));
        names.push_back(text);
    }
    return names;
}

// The page dialog shown in the tab control.
HWND CurrentPage(HWND dialog) { return FindWindowExW(GetDlgItem(dialog, ddTabs), nullptr, L"#32770", nullptr); }

// Title of whichever page is current inside the tab control.
std::wstring PageTitle(HWND dialog) { return person::ControlText(GetDlgItem(CurrentPage(dialog), dpTitle)); }

// The detailed dialog over a diagnosis of this very process: its modules and
// processes, and a call stack of two threads with lines in this program.
class DetailedDialogTest : public ::testing::Test, protected SessionFixture {
protected:
    // Adding 0x10 to the dialog options makes the dialog open with details shown;
    // DetailsOpenAndCloseAndTheirPlaceIsKept leaves the bit out and gets the small dialog. Log
    // options 0x30 give all six pages.
    DetailedDialogTest() {
        Values.DialogType = TExceptionDialogType::Detailed;
        Options.Set(&Values::DialogOptions, uint16_t{0x18F | 0x10});
        Options.Set(&Values::LogOptions, uint8_t{0x30});
        Session.DialogMessage = "Access violation at address 00401234. Read of address 00000000.";
        Report.GeneralText = "Application:\r\n------------\r\n  1.1 Start Date : Sat, 12 Dec 2026\r\n";
        // The program module is registered first and kept, so Entry can point every entry at it
        // and its BuildTime can later be compared with the record. kernel32.dll gives the Modules
        // page a known name.
        program_ = Modules.GetModuleInfo(GetModuleHandleW(nullptr));
        Modules.GetModuleInfo(GetModuleHandleW(L"kernel32.dll"));
        RefreshProcessesList(Processes);
        // The program's load address is cut to 32 bits to fit the 32-bit Address field.
        const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr)));
        // The first two entries share the current thread and only the first has Flag2 set, so
        // together they form the exception group; thread 4242 forms a second, running group.
        Stack.Add(Entry(base + 0x1010, GetCurrentThreadId(), 1, 1, "UfrmZEMB", "btnInstallClick", 120));
        Stack.Add(Entry(base + 0x1200, GetCurrentThreadId(), 1, 0, "UfrmZEMB", "FormCreate", 88));
        Stack.Add(Entry(base + 0x2000, 4242, 1, 0, "TestThread", "Execute", 17));
        Session.Details.CallStack = &Stack;
        Session.Details.Modules = &Modules;
        Session.Details.Processes = &Processes;
        Session.Details.MainThreadID = GetCurrentThreadId();
        Session.Details.AssemblerText = "; UfrmZEMB.btnInstallClick (Line=120)\r\n00401010 mov eax, [ebp-4] ; x\r\n";
        Session.Details.CPUText = "Registers:\r\nEAX: 00000000   EDI: 0012FF88\r\n";
    }

    // Every entry is a Line entry in the program module with class TfrmZEMB and offset 2, so its
    // line cell reads line[2].
    TRavelinDebugInfo Entry(uint32_t address, uint32_t thread, uint8_t threadFlag, uint8_t raiseFlag,
                            const char* unit, const char* procedure, uint32_t line) {
        TRavelinDebugInfo entry;
        entry.Kind = TRavelinDebugKind::Line;
        entry.Module = program_;
        entry.ThreadID = thread;
        entry.Flag1 = threadFlag;
        entry.Flag2 = raiseFlag;
        entry.Address = address;
        entry.UnitName = unit;
        entry.ClassName = "TfrmZEMB";
        entry.ProcedureName = procedure;
        entry.Line = line;
        entry.LineOffset = 2;
        return entry;
    }

    // ShowExceptionDialog blocks until the dialog closes, so it runs on the CallThread while this
    // thread finds the window by its caption.
    HWND Open() {
        thread_ = std::make_unique<CallThread>([this] { shown_ = ShowExceptionDialog(Session, false); });
        return WaitForOwnWindow(L"Error occurred");
    }
    ::testing::AssertionResult Closed() {
        if (thread_->Finished(kClosingLimit)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the dialog did not close";
    }
    // A real mouse click on the tab's centre stands in for a person; the wait needs both the new
    // selection and an existing page.
    void ClickTab(HWND dialog, int tab) {
        HWND tabs = GetDlgItem(dialog, ddTabs);
        RECT rect{};
        SendMessageW(tabs, TCM_GETITEMRECT, tab, reinterpret_cast<LPARAM>(&rect));
        person::Click(tabs, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
        person::WaitFor(2s, [&] { return SendMessageW(tabs, TCM_GETCURSEL, 0, 0) == tab && CurrentPage(dialog); });
    }

    TRavelinModulesList Modules;
    TRavelinProcessesList Processes;
    TRavelinStackList Stack;
    std::shared_ptr<const TRavelinModuleInfo> program_;
    std::unique_ptr<CallThread> thread_;
    // Written by the dialog thread and read only after Closed has waited for that thread.
    bool shown_ = false;
};

TEST_F(DetailedDialogTest, PagesFollowTheLogOptions) {
    const struct {
        const char* name;
        uint8_t logOptions;
        uint8_t startPage;
        std::vector<std::wstring> tabs;
        const wchar_t* firstTitle;
    } cases[] = {
        {"all six", 0x30, 1, {L"General", L"Call Stack", L"Modules", L"Processes", L"Assembler", L"CPU"},
         L"Call Stack Information"},
        {"lists only, start on CPU", 0x10, 5, {L"General", L"Call Stack", L"Modules", L"Processes"},
         L"General Information"},
        {"neither, start on Assembler", 0x00, 4, {L"General", L"Call Stack"}, L"General Information"},
        {"code only, start on Assembler", 0x20, 4, {L"General", L"Call Stack", L"Assembler", L"CPU"},
         L"Assembler Information"},
    };
    // Each case reopens the dialog. The start page shows only when its tab exists, otherwise
    // General shows: start page 5 without CPU, or 4 without Assembler.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options.Set(&Values::LogOptions, c.logOptions);
        Options.Set(&Values::DialogStartPage, c.startPage);
        HWND dialog = Open();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(TabNames(GetDlgItem(dialog, ddTabs)), c.tabs);
        EXPECT_EQ(PageTitle(dialog), c.firstTitle);
        Press(dialog, ddOK);
        ASSERT_TRUE(Closed());
        EXPECT_TRUE(shown_);
        // Closing resets DialogType to None, so the loop restores Detailed for the next case.
        EXPECT_EQ(Values.DialogType, TExceptionDialogType::None);
        Values.DialogType = TExceptionDialogType::Detailed;
    }
}

TEST_F(DetailedDialogTest, EveryPageShowsItsPartOfTheDiagnosis) {
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    // With details open at start, the message control shows a fixed invitation instead of the
    // session's message, and the details button points back.
    EXPECT_EQ(person::ControlText(GetDlgItem(dialog, ddMessage)),
              L"An error has occurred during program execution.\r\nPlease read the following information for "
              L"further details.");
    EXPECT_EQ(person::ControlText(GetDlgItem(dialog, ddDetails)), L"<< &Details");

    EXPECT_EQ(PageTitle(dialog), L"General Information");
    EXPECT_NE(person::ControlText(GetDlgItem(CurrentPage(dialog), dpContent)).find(L"1.1 Start Date : Sat"),
              std::wstring::npos);
    SaveScreenshot(dialog, "detailed-general");

    ClickTab(dialog, 1);
    EXPECT_EQ(PageTitle(dialog), L"Call Stack Information");
    HWND list = GetDlgItem(CurrentPage(dialog), dpContent);
    // Exception thread: header and two rows; blank; running thread: header and a row.
    ASSERT_EQ(RowCount(list), 6);
    // Columns follow the Values order: 1 module, 2 unit, 3 class, 4 procedure and 5 line cell,
    // here with the fixture's offset 2.
    const std::wstring program = ItemText(list, 1, 1);
    EXPECT_NE(program.find(L".exe"), std::wstring::npos) << program;
    EXPECT_EQ(ItemText(list, 1, 2), L"UfrmZEMB");
    EXPECT_EQ(ItemText(list, 1, 3), L"TfrmZEMB");
    EXPECT_EQ(ItemText(list, 1, 4), L"btnInstallClick");
    EXPECT_EQ(ItemText(list, 1, 5), L"120[2]");
    EXPECT_EQ(ItemText(list, 5, 4), L"Execute");
    SaveScreenshot(dialog, "detailed-callstack");

    ClickTab(dialog, 2);
    EXPECT_EQ(PageTitle(dialog), L"Modules Information");
    list = GetDlgItem(CurrentPage(dialog), dpContent);
    ASSERT_GE(RowCount(list), 2);
    bool kernelFound = false;
    // The module order is not fixed, so any row may hold kernel32.dll.
    for (int row = 0; row < RowCount(list); ++row) kernelFound |= ItemText(list, row, 1) == L"kernel32.dll";
    EXPECT_TRUE(kernelFound);
    SaveScreenshot(dialog, "detailed-modules");

    ClickTab(dialog, 3);
    EXPECT_EQ(PageTitle(dialog), L"Processes Information");
    list = GetDlgItem(CurrentPage(dialog), dpContent);
    // One row is expected for each entry that RefreshProcessesList put in the list during setup.
    EXPECT_EQ(RowCount(list), Processes.Count());
    SaveScreenshot(dialog, "detailed-processes");

    ClickTab(dialog, 4);
    EXPECT_EQ(PageTitle(dialog), L"Assembler Information");
    EXPECT_NE(person::ControlText(GetDlgItem(CurrentPage(dialog), dpContent)).find(L"mov eax, [ebp-4]"),
              std::wstring::npos);
    SaveScreenshot(dialog, "detailed-assembler");

    ClickTab(dialog, 5);
    EXPECT_EQ(PageTitle(dialog), L"CPU Information");
    EXPECT_NE(person::ControlText(GetDlgItem(CurrentPage(dialog), dpContent)).find(L"EDI: 0012FF88"),
              std::wstring::npos);
    SaveScreenshot(dialog, "detailed-cpu");

    Press(dialog, ddOK);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(Values.DialogType, TExceptionDialogType::None);
    // OK closes the dialog without forcing termination.
    EXPECT_FALSE(Values.ForcedTermination);
}

TEST_F(DetailedDialogTest, CallStackGroupsFoldAndALineAsksForItsSource) {
    Options.Set(&Values::DialogStartPage, uint8_t{1});
    // The mailslot exists before the dialog opens, so the double click finds a reader; ReadFile
    // then waits up to the 2000 ms given here.
    framework::UniqueFileHandle slot(CreateMailslotW(L"\\\\.\\mailslot\\Ravelin2", 0, 2000, nullptr));
    ASSERT_TRUE(slot.get() != INVALID_HANDLE_VALUE);
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    HWND list = GetDlgItem(CurrentPage(dialog), dpContent);
    ASSERT_EQ(RowCount(list), 6);
    EXPECT_EQ(ItemText(list, 0, 0), L"");  // a header draws its caption across the row

    RECT header{};
    header.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&header));
    // The fold glyph sits near the header's left edge, 7 pixels in from its corner. Folding hides
    // the group's two entry rows, so the count goes from 6 to 4, and a second click brings them
    // back.
    const POINT glyph{header.left + 7, header.top + 7};
    person::Click(list, glyph);
    EXPECT_TRUE(person::WaitFor(2s, [&] { return RowCount(list) == 4; })) << RowCount(list);
    SaveScreenshot(dialog, "detailed-callstack-folded");
    person::Click(list, glyph);
    EXPECT_TRUE(person::WaitFor(2s, [&] { return RowCount(list) == 6; })) << RowCount(list);

    // A double click on a row with a line sends the request.
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    // 60 pixels in lands inside row 1, and two clicks in quick succession make the double click.
    const POINT inRow{row.left + 60, (row.top + row.bottom) / 2};
    person::Click(list, inRow);
    person::Click(list, inRow);
    // The buffer is 8 bytes larger than the record, so a message of the wrong size shows as a
    // different read count.
    std::vector<uint8_t> record(kGoToSourceRecordSize + 8);
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(slot.get(), record.data(), static_cast<DWORD>(record.size()), &read, nullptr))
        << GetLastError();
    ASSERT_EQ(read, kGoToSourceRecordSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[91]), record[90]), "UfrmZEMB");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[271]), record[270]), "btnInstallClick");
    int32_t line = 0, offset = 0;
    double buildTime = -1;
    std::memcpy(&line, &record[360], 4);
    std::memcpy(&offset, &record[364], 4);
    std::memcpy(&buildTime, &record[368], 8);
    EXPECT_EQ(line, 120);
    EXPECT_EQ(offset, 2);
    EXPECT_EQ(buildTime, program_->BuildTime);

    Press(dialog, ddOK);
    ASSERT_TRUE(Closed());
}

TEST_F(DetailedDialogTest, ChecksAndTheTerminateButtonDecideWhatFollows) {
    // With sending allowed, five exceptions and TerminateOperation 1, the test expects three
    // visible check boxes and a Terminate button; SendWanted and AttachScreenshot pre-check their
    // boxes.
    AllowSending(Options);
    Session.ExceptionsCount = 5;
    Options.Set(&Values::TerminateOperation, uint8_t{1});
    Values.SendWanted = true;
    Values.AttachScreenshot = true;
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    HWND send = GetDlgItem(dialog, ddSend), screenshot = GetDlgItem(dialog, ddScreenshot);
    HWND copy = GetDlgItem(dialog, ddCopy);
    EXPECT_TRUE(person::ChildVisible(send));
    EXPECT_TRUE(person::ChildVisible(screenshot));
    EXPECT_TRUE(person::ChildVisible(copy));
    EXPECT_TRUE(person::IsChecked(send));
    EXPECT_TRUE(person::IsChecked(screenshot));
    EXPECT_FALSE(person::IsChecked(copy));
    EXPECT_TRUE(person::ChildVisible(GetDlgItem(dialog, ddKill)));
    EXPECT_EQ(person::ControlText(GetDlgItem(dialog, ddKill)), L"&Terminate");
    SaveScreenshot(dialog, "detailed-checks");

    RECT box{};
    GetClientRect(send, &box);
    // A click 6 pixels from the left hits the box itself. Unchecking send disables the screenshot
    // box but leaves it checked.
    person::Click(send, {6, box.bottom / 2});
    EXPECT_TRUE(person::WaitFor(2s, [&] { return !IsWindowEnabled(screenshot); }));
    GetClientRect(copy, &box);
    person::Click(copy, {6, box.bottom / 2});
    EXPECT_TRUE(person::WaitFor(2s, [&] { return person::IsChecked(copy); }));
    Press(dialog, ddKill);
    ASSERT_TRUE(Closed());
    // Terminate sets ForcedTermination, and each box's final state is written back both to the
    // values and to the saved dialog option bits.
    EXPECT_TRUE(Values.ForcedTermination);
    EXPECT_EQ(Values.DialogType, TExceptionDialogType::None);
    EXPECT_FALSE(Values.SendWanted);
    EXPECT_TRUE(Values.AttachScreenshot);
    EXPECT_TRUE(Values.CopyToClipboardChecked);
    EXPECT_FALSE(HasOption(Options.values().DialogOptions, dialog_options::kSendChecked));
    EXPECT_TRUE(HasOption(Options.values().DialogOptions, dialog_options::kScreenshotChecked));
}

TEST_F(DetailedDialogTest, DetailsOpenAndCloseAndTheirPlaceIsKept) {
    // Without the 0x10 bit the dialog opens small, shows the session's message and has no
    // Terminate button.
    Options.Set(&Values::DialogOptions, uint16_t{0x18F});
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    HWND tabs = GetDlgItem(dialog, ddTabs);
    EXPECT_FALSE(person::ChildVisible(tabs));
    EXPECT_EQ(person::ControlText(GetDlgItem(dialog, ddMessage)),
              L"Access violation at address 00401234. Read of address 00000000.");
    EXPECT_EQ(person::ControlText(GetDlgItem(dialog, ddDetails)), L"&Details >>");
    EXPECT_FALSE(person::ChildVisible(GetDlgItem(dialog, ddKill)));
    SaveScreenshot(dialog, "detailed-closed");
    const RECT small = person::WindowRect(dialog);

    Press(dialog, ddDetails);
    EXPECT_TRUE(person::WaitFor(2s, [&] { return person::ChildVisible(tabs); }));
    EXPECT_EQ(person::ControlText(GetDlgItem(dialog, ddDetails)), L"<< &Details");
    const RECT large = person::WindowRect(dialog);
    EXPECT_GT(large.right - large.left, small.right - small.left);
    EXPECT_GT(large.bottom - large.top, small.bottom - small.top);
    // The window is moved while details are open; the load below shows that closing details
    // afterwards does not overwrite this placement.
    SetWindowPos(dialog, nullptr, 30, 40, 700, 420, SWP_NOZORDER);

    Press(dialog, ddDetails);
    EXPECT_TRUE(person::WaitFor(2s, [&] { return !person::ChildVisible(tabs); }));
    Press(dialog, ddOK);
    ASSERT_TRUE(Closed());
    // 34 is the check box area height, as in the position tests.
    const TDialogPosition saved = LoadWindowPosition(Session.IniFile, Session.DialogWorkArea, 34);
    EXPECT_EQ(saved.Rect.left, 30);
    EXPECT_EQ(saved.Rect.top, 40);
    EXPECT_EQ(saved.Rect.right - saved.Rect.left, 700);
}

}  // namespace
}  // namespace crashreport
