// appinfo-pack <installer.exe> <values.txt> <output.exe>
//   Writes a copy of the installer with its configuration appended: the
//   document built from the name=value lines (UTF-8) of values.txt, then its
//   length + 4 as a 32-bit little-endian number.
// appinfo-pack --read <appinfo.xml>
//   Prints the deciphered values of a configuration document as name=value
//   lines (UTF-8), read the way the installer reads them.
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/XmlDocument.h"
#include "installer/AppInfo.h"
#include "installer/uEncrypt.h"
#include "framework/Win32Error.h"
#include "tools/appinfo-pack/AppInfoEncoder.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

std::string ReadWholeFile(const std::wstring& path) {
    framework::File file = framework::File::OpenRead(path);
    std::string content(static_cast<size_t>(file.Size()), '\0');
    file.ReadExact(content.data(), content.size());
    return content;
}

void Pack(const std::wstring& installerPath, const std::wstring& valuesPath, const std::wstring& outputPath) {
    const std::string document = tools::BuildAppInfoDocument(tools::ParseValueLines(ReadWholeFile(valuesPath)));
    const std::string installer = ReadWholeFile(installerPath);
    const auto length = static_cast<uint32_t>(document.size() + 4);
    const char trailer[4] = {static_cast<char>(length), static_cast<char>(length >> 8),
                             static_cast<char>(length >> 16), static_cast<char>(length >> 24)};

    // Written beside the target and renamed, so a failed run leaves no
    // half-packed installer behind.
    const std::wstring partial = outputPath + L".partial";
    try {
        {
            framework::File output = framework::File::Create(partial);
            output.Write(installer.data(), installer.size());
            output.Write(document.data(), document.size());
            output.Write(trailer, sizeof(trailer));
        }
        if (!MoveFileExW(partial.c_str(), outputPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            throw framework::Win32Error("MoveFileExW", framework::WideToUtf8(outputPath));
        }
    } catch (...) {
        DeleteFileW(partial.c_str());
        throw;
    }
}

void Read(const std::wstring& documentPath) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) throw std::runtime_error("COM is not available");
    framework::TXMLDocument document;
    document.LoadFromFile(documentPath);
    for (size_t i = 0; i < installer::kAppInfoValueCount; ++i) {
        const std::wstring_view name = installer::kAppInfoElements[i];
        const std::string stored = framework::WideToCp936(document.ChildText(name));
        const std::string plain = installer::Decrypt(stored, installer::kConfigurationKey);
        std::printf("%s=%s\n", framework::WideToUtf8(name).c_str(), framework::Cp936ToUtf8(plain).c_str());
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool read = argc == 3 && std::wstring(argv[1]) == L"--read";
    if (!read && argc != 4) {
        std::fputs("usage: appinfo-pack <installer.exe> <values.txt> <output.exe>\n"
                   "       appinfo-pack --read <appinfo.xml>\n", stderr);
        return 2;
    }
    try {
        if (read) {
            Read(argv[2]);
        } else {
            Pack(argv[1], argv[2], argv[3]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "appinfo-pack: %s\n", error.what());
        return 1;
    }
    return 0;
}
