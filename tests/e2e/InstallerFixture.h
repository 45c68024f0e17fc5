#pragma once

#include "tests/driver/Person.h"
#include "framework/UniqueHandle.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

inline constexpr wchar_t kWindowCaption[] = L"Aldenfor在线安装";
inline constexpr auto kStartLimit = 20s;

using testing_support::DeleteTree;
using testing_support::ReadWholeFile;
using testing_support::WriteWholeFile;

// A folder of its own for each test, where the installer is packed and
// started; every installer started is killed and the folder deleted at the
// end.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The installer as shipped, and its test build that fails where the
    // environment variable ALDENFOR_TEST_FAULT says (installer/TestFaults.h).
    enum class Build { Shipped, TestFaults };

    // A copy of the installer packed with these name=value lines, as
    // setup.exe in the test's folder.
    std::wstring Pack(const std::string& values, Build build = Build::Shipped);
    // A copy of the installer with these bytes appended as they stand.
    std::wstring AppendRaw(const std::string& tail);
    person::Process& Start(const std::wstring& program);
    // Starts the installer and waits for its main window, painted.
    HWND StartAndWaitForWindow(const std::wstring& program);
    // The running installer's process.
    person::Process& Installer() { return processes_.back(); }
    // What the installers started so far wrote to their standard output and
    // error: nothing, unless something went wrong that they could tell only
    // there (the leak checker's text report).
    std::string InstallerOutput() const;

    std::wstring folder_;

private:
    std::wstring OutputFile() const { return folder_ + L"\\output.txt"; }

    std::list<person::Process> processes_;
    framework::UniqueFileHandle output_;
};

}  // namespace e2e
