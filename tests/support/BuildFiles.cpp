/*
 * Turns a slash-separated path inside the build folder into a Windows path, finding the build
 * folder by climbing from the running program's file until a folder holds CMakeCache.txt.
 */
#include "tests/support/BuildFiles.h"

#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <stdexcept>

namespace testing_support {
namespace {

std::wstring FindBuildFolder() {
    const std::wstring program = framework::ModuleFileName();
    std::wstring folder = program;
    // Each pass cuts off the last name, so the program's own folder is tried first, then each
    // parent up to the drive.
    for (size_t cut; (cut = folder.find_last_of(L'\\')) != std::wstring::npos;) {
        folder.resize(cut);
        if (framework::FileExists(folder + L"\\CMakeCache.txt")) return folder;
    }
    throw std::runtime_error("no build folder (with CMakeCache.txt) above " + framework::WideToUtf8(program));
}

}  // namespace

std::wstring BuildFile(const std::string& pathInBuild) {
    // Found once per program; if the search throws, the static stays unset and the next call
    // searches again.
    static const std::wstring buildFolder = FindBuildFolder();
    std::wstring path = buildFolder + L"\\" + framework::Utf8ToWide(pathInBuild);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

}  // namespace testing_support
