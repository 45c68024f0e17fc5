#include "crashreport/manager/EFileVersion.h"

#include "crashreport/core/EListTexts.h"
#include "crashreport/core/ETextHelpers.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace crashreport {

TFileVersionText GetFileVersionText(const std::string& fileName) {
    TFileVersionText result;
    const std::wstring wideName = framework::Cp936ToWide(fileName);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wideName.c_str(), &ignored);
    if (size == 0) return result;
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(wideName.c_str(), 0, size, data.data())) return result;

    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                       &length) &&
        length >= sizeof(Translation)) {
        wchar_t path[64];
        std::swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\FileDescription", translation->language,
                      translation->codePage);
        wchar_t* description = nullptr;
        if (VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&description), &length) && description) {
            const std::wstring text(description, wcsnlen(description, length));
            // The text is the file's own: no line break of it may reach a
            // report line.
            if (text.size() >= 2) result.Description = RemoveControlChars(framework::WideToCp936(text));
        }
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
        length >= sizeof(VS_FIXEDFILEINFO)) {
        result.Version = FileVersionToText(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    }
    return result;
}

std::string GetMainModuleVersion() {
    return GetFileVersionText(framework::WideToCp936(framework::ModuleFileName())).Version;
}

uint32_t GetFileSizeByName(const std::string& fileName) {
    WIN32_FIND_DATAW data;
    const framework::UniqueHandle<framework::FindHandleTraits> find(
        FindFirstFileW(framework::Cp936ToWide(fileName).c_str(), &data));
    return find ? data.nFileSizeLow : 0;
}

}  // namespace crashreport
