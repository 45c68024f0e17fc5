#pragma once

#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "tests/crashreport/TestFolder.h"

#include <windows.h>

#include <string>

namespace crashreport::testing {

// Files that check-outputs.sh verifies with Linux tools after this program
// has run: "output-<code page>" beside the program (one per locale run), and
// in it "manifest.txt", whose lines (UTF-8) tell the script what to check.
class OutputFolder {
public:
    static OutputFolder& Get() {
        static OutputFolder folder;
        return folder;
    }

    const std::wstring& path() const { return path_; }
    std::string Cp936(const std::wstring& name) const { return framework::WideToCp936(path_ + L"\\" + name); }

    void AddLine(const std::string& utf8Line) {
        const std::string line = utf8Line + "\n";
        manifest_.Write(line.data(), line.size());
    }

private:
    OutputFolder()
        : path_(framework::ExtractFilePath(framework::ModuleFileName()) + L"output-" + std::to_wstring(GetACP())),
          manifest_(Prepare(path_)) {}

    static framework::File Prepare(const std::wstring& path) {
        testing_support::DeleteTree(path);
        CreateDirectoryW(path.c_str(), nullptr);
        return framework::File::Create(path + L"\\manifest.txt");
    }

    std::wstring path_;
    framework::File manifest_;
};

}  // namespace crashreport::testing
