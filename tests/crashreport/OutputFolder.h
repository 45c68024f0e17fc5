#pragma once

#include "framework/CodePage.h"
#include "framework/File.h"
#include "tests/crashreport/TestFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace crashreport::testing {

// Files that check-outputs.sh verifies with Linux tools after this program
// has run (run-and-check-outputs.sh runs both as one CTest entry): the
// folder that ALDENFOR_REPORT_OUTPUT names (a Linux path), and in it
// "manifest.txt", whose lines (UTF-8) tell the script what to check, each
// led by the name of the test that wrote it.
class OutputFolder {
public:
    static OutputFolder& Get() {
        static OutputFolder folder;
        return folder;
    }

    const std::wstring& path() const { return path_; }
    std::string Cp936(const std::wstring& name) const { return framework::WideToCp936(path_ + L"\\" + name); }

    void AddLine(const std::string& utf8Line) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string line =
            (test ? std::string(test->test_suite_name()) + "." + test->name() : "-") + " " + utf8Line + "\n";
        manifest_.Write(line.data(), line.size());
    }

private:
    OutputFolder() : path_(Folder()), manifest_(framework::File::Create(path_ + L"\\manifest.txt")) {}

    static std::wstring Folder() {
        wchar_t linuxPath[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"ALDENFOR_REPORT_OUTPUT", linuxPath, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            throw std::runtime_error(
                "ALDENFOR_REPORT_OUTPUT names no folder: run these tests through ctest, which checks what they write");
        }
        std::wstring folder = L"Z:" + std::wstring(linuxPath, length);
        std::replace(folder.begin(), folder.end(), L'/', L'\\');
        return folder;
    }

    std::wstring path_;
    framework::File manifest_;
};

}  // namespace crashreport::testing
