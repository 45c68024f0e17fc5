/*
 * Reads a file's description and version from its version resource, either through the version API
 * on the file or from the resource loaded with a module. Both paths meet in VersionTextOf, which
 * builds the StringFileInfo path from the first listed translation and reads the fixed info for
 * the numeric version. File names arrive in code page 936 and are widened for the wide-character
 * calls; the description is narrowed back.
 */
#include "crashreport/manager/EFileVersion.h"

#include "crashreport/core/EListTexts.h"
#include "crashreport/core/ETextHelpers.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace crashreport {

namespace {

// The texts of a version block as GetFileVersionInfoW gives it.
TFileVersionText VersionTextOf(const void* block) {
    TFileVersionText result;
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT length = 0;
    // Only the first translation pair is used; a block that lists none gives no description.
    if (VerQueryValueW(block, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) &&
        length >= sizeof(Translation)) {
        wchar_t path[64];
        // The path is built from the hex language and code page: language 0x0409 with code page
        // 0x04B0 gives \StringFileInfo\040904b0\FileDescription.
        std::swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\FileDescription", translation->language,
                      translation->codePage);
        wchar_t* description = nullptr;
        if (VerQueryValueW(block, path, reinterpret_cast<void**>(&description), &length) && description) {
            // For a text value, length counts characters, so wcsnlen stops there even when no
            // terminator follows.
            const std::wstring text(description, wcsnlen(description, length));
            // The text is the file's own: no line break of it may reach a
            // report line.
            if (text.size() >= 2) result.Description = RemoveControlChars(framework::WideToCp936(text));
        }
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&fixed), &length) &&
        length >= sizeof(VS_FIXEDFILEINFO)) {
        result.Version = FileVersionToText(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    }
    return result;
}

}  // namespace

TFileVersionText GetFileVersionText(const std::string& fileName) {
    const std::wstring wideName = framework::Cp936ToWide(fileName);
    DWORD ignored = 0;
    // A size of 0 means there is no version resource or the file cannot be read; empty texts are
    // given then.
    const DWORD size = GetFileVersionInfoSizeW(wideName.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(wideName.c_str(), 0, size, data.data())) return {};
    return VersionTextOf(data.data());
}

TFileVersionText GetModuleVersionText(HMODULE module, const std::string& fileName) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));  // RT_VERSION
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* resource = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    // A failure at any step of finding, loading, locking or sizing the resource falls back to
    // reading the file by name.
    if (!resource || size == 0) return GetFileVersionText(fileName);
    // A copy with room after it, as GetFileVersionInfoW makes: the queries
    // may convert texts into that room.
    std::vector<char> data(size * 2);
    std::memcpy(data.data(), resource, size);
    return VersionTextOf(data.data());
}

std::string GetMainModuleVersion() {
    return GetModuleVersionText(GetModuleHandleW(nullptr), framework::WideToCp936(framework::ModuleFileName()))
        .Version;
}

uint32_t GetFileSizeByName(const std::string& fileName) {
    WIN32_FIND_DATAW data;
    const framework::UniqueHandle<framework::FindHandleTraits> find(
        FindFirstFileW(framework::Cp936ToWide(fileName).c_str(), &data));
    // Gives only the low 32 bits of the size; 0 when no file matches the name.
    return find ? data.nFileSizeLow : 0;
}

}  // namespace crashreport
