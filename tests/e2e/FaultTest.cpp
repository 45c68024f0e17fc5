// The installer's test build failing on purpose in a real installation, with
// the crash reporter in the process as it ships (installer/TestFaults.h):
// the person sees the crash dialog over the wizard and sends the report;
// the log holds it, the report arrives by e-mail and by upload at the peers
// on the installer's own delivery ports, and the installer ends. Nothing is
// lost: the next run of the shipped installer completes the installation.
// run_fault_tests.py starts the peers and holds the reports kept in
// ALDENFOR_FAULT_REPORTS against addr2line.
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/dialogs/EMSDialog.h"
#include "crashreport/dialogs/ESendProgressDialog.h"
#include "crashreport/log/ELogFile.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "installer/CreatedItems.h"
#include "installer/UnzipTo.h"
#include "tests/e2e/Installation.h"
#include "tests/support/BuildFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace e2e;

constexpr wchar_t kDialogCaption[] = L"Error occurred";
constexpr wchar_t kSendCaption[] = L"Send.";
constexpr char kAppName[] = "Aldenfor 2014 保过版";
// From the fault to the dialog: a freeze is seen after the watchdog's 5 s.
constexpr auto kDialogLimit = 60s;
// From Send to the end of the process: both deliveries and the log.
constexpr auto kEndLimit = 60s;

std::wstring EnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    return value ? framework::Utf8ToWide(value) : std::wstring();
}

// The files below a folder, as paths relative to it ("\a\b.txt").
std::vector<std::wstring> FilesBelow(const std::wstring& folder, const std::wstring& relative = {}) {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + relative + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const auto below = FilesBelow(folder, relative + L"\\" + name);
            files.insert(files.end(), below.begin(), below.end());
        } else {
            files.push_back(relative + L"\\" + name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}

// The files a peer has recorded in its folder with that ending.
std::set<std::wstring> Recorded(const std::wstring& folder, const std::wstring& ending) {
    std::set<std::wstring> names;
    for (const std::wstring& file : FilesBelow(folder)) {
        if (file.ends_with(ending)) names.insert(folder + file);
    }
    return names;
}

// A fault of the test build, and what a person sees of it.
struct Fault {
    const char* name;          // ALDENFOR_TEST_FAULT
    const wchar_t* message;    // the start of the dialog's message
    bool onMainThread;         // else on the download worker
    const char* caller;        // a routine on the way to the fault
    const char* function;      // the function that fails
};

class FaultTest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        record_ = EnvironmentPath("ALDENFOR_SEND_RECORD");
        ASSERT_FALSE(record_.empty()) << "run by run_fault_tests.py, which starts the report peers";
        logFile_ = framework::Cp936ToWide(
            crashreport::TRavelinModuleOptions(framework::WideToCp936(folder_ + L"\\setup.exe")).GetLogFileName());
        // The log of another run, of the same name, would count here.
        DeleteFileW(logFile_.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"ALDENFOR_TEST_FAULT", nullptr);
        InstallationTest::TearDown();
        // A normal installation of another test must find no log.
        DeleteFileW(logFile_.c_str());
    }

    // Starts the test build failing at `fault`, walks it to the download,
    // and waits for the crash dialog; checks that it stands over the wizard.
    HWND RunIntoFault(const Fault& fault) {
        SetEnvironmentVariableA("ALDENFOR_TEST_FAULT", fault.name);
        mailsBefore_ = Recorded(record_ + L"\\smtp", L".eml").size();
        uploadsBefore_ = Recorded(record_ + L"\\upload", L".body").size();
        StartInstalling(Pack(Values(), Build::TestFaults), folder_ + L"\\product");
        SetEnvironmentVariableW(L"ALDENFOR_TEST_FAULT", nullptr);
        if (::testing::Test::HasFatalFailure()) return nullptr;
        HWND dialog = person::WaitForWindow(Installer().Id(), kDialogCaption, kDialogLimit);
        if (!dialog) {
            ADD_FAILURE() << "no crash dialog";
            return nullptr;
        }
        Installer().WaitUntilIdle(5s);
        EXPECT_TRUE(Above(dialog, window_)) << "the dialog is behind the wizard";
        RECT overlap;
        const RECT dialogRect = person::WindowRect(dialog);
        const RECT wizardRect = person::WindowRect(window_);
        EXPECT_TRUE(IntersectRect(&overlap, &dialogRect, &wizardRect)) << "the dialog is beside the wizard";
        const std::wstring message = person::ControlText(GetDlgItem(dialog, crashreport::msMessage));
        EXPECT_EQ(message.rfind(fault.message, 0), 0u) << framework::WideToUtf8(message);
        EXPECT_TRUE(person::ChildVisible(GetDlgItem(dialog, crashreport::msSend))) << "nothing to send with";
        return dialog;
    }

    // The fault, its dialog answered with Send, the installer's end, the log
    // and the deliveries.
    void FaultAndSendTheReport(const Fault& fault) {
        HWND dialog = RunIntoFault(fault);
        ASSERT_NE(dialog, nullptr);
        SendAndExpectTheEnd(dialog);
        ExpectTheLogHoldsTheReport(fault);
        ExpectTheReportArrived();
    }

    // Presses Send as a person does and waits for the installer to end;
    // meanwhile the send shows its progress: its dialog comes up, and its
    // status line changes as the send goes on (the upload peer answers two
    // seconds late, so a person has the time to read it).
    void SendAndExpectTheEnd(HWND dialog) {
        HWND send = GetDlgItem(dialog, crashreport::msSend);
        RECT button;
        GetClientRect(send, &button);
        person::Click(send, {button.right / 2, button.bottom / 2});
        std::set<std::wstring> states;
        const auto until = std::chrono::steady_clock::now() + kEndLimit;
        while (Installer().Running() && std::chrono::steady_clock::now() < until) {
            for (HWND progress : person::VisibleWindows(Installer().Id(), kSendCaption)) {
                states.insert(person::ControlText(GetDlgItem(progress, crashreport::kSendProgressStatusLine)));
            }
            Sleep(10);
        }
        states.erase(L"");
        EXPECT_GE(states.size(), 2u) << "the send-progress dialog did not show the send going on";
        EXPECT_TRUE(Installer().WaitForExit(0s).has_value()) << "the installer did not end after the report";
    }

    // The log holds one report of the fault; it is kept for the check
    // against addr2line.
    void ExpectTheLogHoldsTheReport(const Fault& fault) {
        ASSERT_TRUE(framework::FileExists(logFile_)) << framework::WideToUtf8(logFile_);
        crashreport::TLogFile log(framework::WideToCp936(logFile_), true);
        ASSERT_EQ(log.GetCount(), 1);
        const std::string text = log.Item(0);
        // The first thread header is the raising thread's.
        const size_t header = text.find("; Priority=");
        ASSERT_NE(header, std::string::npos) << text;
        const std::string headerLine = text.substr(header, text.find("\r\n", header) - header);
        EXPECT_EQ(headerLine.find("[Main]") != std::string::npos, fault.onMainThread) << headerLine;
        EXPECT_NE(text.find(fault.caller), std::string::npos) << text;
        // The installer's version resource names the program and its
        // version, and the faulting module's: the installer's own but for a
        // freeze, which may find the main thread in a system library.
        const std::string description = framework::WideToCp936(L" - (" + std::wstring(kWindowCaption) + L")");
        EXPECT_TRUE(log.GetItemValue("1.2", 0).ends_with(description)) << log.GetItemValue("1.2", 0);
        EXPECT_EQ(log.GetItemValue(crashreport::kApplicationVersionField, 0), ALDENFOR_VERSION_TEXT);
        if (std::string_view(fault.name) != "freeze") {
            EXPECT_EQ(log.GetItemValue("2.4", 0), ALDENFOR_VERSION_TEXT);
        }
        const std::wstring reports = EnvironmentPath("ALDENFOR_FAULT_REPORTS");
        if (reports.empty()) return;
        const std::wstring kept = reports + L"\\" + framework::Utf8ToWide(fault.name);
        WriteWholeFile(kept + L".txt", text);
        WriteWholeFile(kept + L".function", fault.function);
    }

    // The report arrived once by e-mail and once by upload, with the same
    // archive, which holds the log with the report.
    void ExpectTheReportArrived() {
        const auto mails = Recorded(record_ + L"\\smtp", L".eml");
        ASSERT_EQ(mails.size(), mailsBefore_ + 1) << "no e-mail came";
        const std::wstring mail = record_ + L"\\smtp\\" + std::to_wstring(mailsBefore_ + 1);
        const std::string parsed = ReadWholeFile(mail + L".parsed.txt");
        EXPECT_NE(parsed.find("subject=AldenforSetup crash report"), std::string::npos) << parsed;
        EXPECT_NE(parsed.find("attachment=BugReport.zip application/octet-stream\nunzip=0\n"), std::string::npos)
            << parsed;
        EXPECT_NE(parsed.find("defects=0\n"), std::string::npos) << parsed;
        const std::string archive = ReadWholeFile(mail + L".attachment.BugReport.zip");

        const auto uploads = Recorded(record_ + L"\\upload", L".body");
        ASSERT_EQ(uploads.size(), uploadsBefore_ + 1) << "no upload came";
        const std::string upload = ReadWholeFile(*uploads.rbegin());
        EXPECT_NE(upload.find(archive), std::string::npos) << "the upload carries another archive";

        const std::wstring unpacked = folder_ + L"\\mailed";
        WriteWholeFile(folder_ + L"\\mailed.zip", archive);
        ziplib::TArcZip arczp1;
        installer::CreatedItems created;
        installer::UnzipTo(arczp1, framework::WideToCp936(folder_ + L"\\mailed.zip"), framework::WideToCp936(unpacked),
                           created);
        int logs = 0;
        for (const std::wstring& file : FilesBelow(unpacked)) {
            if (!file.ends_with(L".rvl")) continue;
            ++logs;
            crashreport::TLogFile log(framework::WideToCp936(unpacked + file), true);
            EXPECT_EQ(log.GetCount(), 1) << framework::WideToUtf8(file);
        }
        EXPECT_EQ(logs, 1) << "the archive holds no log";
    }

    // After an interrupted run: the shipped installer, started again on the
    // same folder, completes the installation.
    void InstallAgain() {
        StartInstalling(Pack(Values()), folder_ + L"\\product");
        ShortcutsOf(framework::Utf8ToWide(kAppName));
        ASSERT_TRUE(WaitForFinishedPage()) << "the installation did not finish";
    }

    // Every file of the edition's packages lies in the install folder as
    // the package holds it (the database aside: the installation writes
    // into it).
    void ExpectEveryFileAsPackaged() {
        const std::wstring packages = testing_support::BuildFile(ALDENFOR_DEMO_PACKAGES) + L"\\2014BRELT_install";
        const std::wstring flash = edition_ == "BRELT_XP" ? L"\\BRELT_XP1" : L"\\" + framework::Utf8ToWide(edition_);
        const std::wstring reference = folder_ + L"\\reference";
        ziplib::TArcZip arczp1;
        installer::CreatedItems created;
        for (const std::wstring& archive :
             {std::wstring(L"\\Ortil\\setup.zip"), flash + L"\\TestFlash\\TestFlash.zip", flash + L"\\TestFlash\\TestFlash2.zip"}) {
            installer::UnzipTo(arczp1, framework::WideToCp936(packages + archive), framework::WideToCp936(reference),
                               created);
        }
        WriteWholeFile(reference + L"\\uninstall.exe", ReadWholeFile(packages + L"\\uninstall\\uninstall.exe"));
        const std::wstring installed = folder_ + L"\\product";
        const auto files = FilesBelow(reference);
        EXPECT_GT(files.size(), 10u);
        for (const std::wstring& file : files) {
            EXPECT_TRUE(ReadWholeFile(installed + file) == ReadWholeFile(reference + file))
                << framework::WideToUtf8(file) << " differs";
        }
    }

    // The edition installed; the slow one gives a fault mid-download time
    // to meet a partial file that holds data.
    std::string edition_ = "BRELT_XP";
    std::wstring record_;
    std::wstring logFile_;
    size_t mailsBefore_ = 0;
    size_t uploadsBefore_ = 0;

private:
    std::string Values() const { return ValueLines(Edition(kAppName, edition_)); }

    static bool Above(HWND window, HWND other) {
        for (HWND below = GetWindow(window, GW_HWNDNEXT); below; below = GetWindow(below, GW_HWNDNEXT)) {
            if (below == other) return true;
        }
        return false;
    }
};

TEST_F(FaultTest, AFaultInTheInstallStepIsReportedAndTheNextRunInstallsEachFileOnce) {
    const Fault fault{"install", L"Access violation at address", true, "InstallFiles", "FaultOnPurpose"};
    ASSERT_NO_FATAL_FAILURE(FaultAndSendTheReport(fault));

    InstallAgain();
    ExpectEveryFileAsPackaged();
    const auto lines = Lines(ReadWholeFile(folder_ + L"\\product\\uninstall.log"));
    const std::set<std::string> distinct(lines.begin(), lines.end());
    EXPECT_EQ(distinct.size(), lines.size()) << "a line twice in uninstall.log";
}

TEST_F(FaultTest, AFaultOfTheDownloadWorkerIsReportedAndTheNextRunResumesThePartialFile) {
    const Fault fault{"download", L"Access violation at address", false, "HttpWork", "FaultOnPurpose"};
    edition_ = "SLOW";
    ASSERT_NO_FATAL_FAILURE(FaultAndSendTheReport(fault));

    // The file under way when the worker failed, with what it holds.
    std::wstring partial;
    int64_t held = 0;
    for (const std::wstring& file : FilesBelow(folder_ + L"\\temp")) {
        const auto size = static_cast<int64_t>(ReadWholeFile(folder_ + L"\\temp" + file).size());
        if (file.ends_with(L".tmp") && size > 0) std::tie(partial, held) = std::pair(file.substr(1, file.size() - 5), size);
    }
    ASSERT_GT(held, 0) << "the fault left no partial file with data";
    const size_t logBefore = AccessLog().size();
    InstallAgain();
    const std::string secondRun = AccessLog().substr(logBefore);
    const std::string resumed =
        "/" + framework::WideToUtf8(partial) + " HTTP/1.1\" bytes=" + std::to_string(held) + "-";
    EXPECT_NE(secondRun.find(resumed), std::string::npos) << "expected a request for " << resumed << " in\n"
                                                          << secondRun;
    ExpectEveryFileAsPackaged();
}

TEST_F(FaultTest, AFrozenMainThreadIsReportedAndTheInstallerEnds) {
    const Fault fault{"freeze", L"The application seems to be frozen.", true, "InstallFiles", "FreezeOnPurpose"};
    ASSERT_NO_FATAL_FAILURE(FaultAndSendTheReport(fault));
}

}  // namespace
