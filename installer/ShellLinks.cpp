/*
 * Wraps two Windows shell facilities: reading a folder path of the current user from the registry,
 * and writing a .lnk file through the COM shell-link object. The HRESULT of each shell call goes
 * through Check, which turns a failure into Win32Error naming the call and the path it concerned.
 * SaveShellLink needs COM to be initialised on the calling thread, or CoCreateInstance fails.
 * ShellFolder reports every failure as an empty string rather than throwing.
 */
#include "installer/ShellLinks.h"

#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"
#include "framework/Win32Error.h"

#include <windows.h>
#include <shlobj.h>
#include <wrl/client.h>

namespace installer {
namespace {

// The subject is turned into UTF-8 for the message, and the HRESULT is carried as the error code.
void Check(HRESULT result, const char* call, const std::wstring& subject) {
    if (FAILED(result)) throw framework::Win32Error(call, framework::WideToUtf8(subject), static_cast<DWORD>(result));
}

}  // namespace

std::wstring ShellFolder(const wchar_t* name) {
    HKEY opened = nullptr;
    // A key that cannot be opened gives an empty result, not an exception.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_READ, &opened) != ERROR_SUCCESS) {
        return {};
    }
    // From here the key is owned and closed on every return.
    const framework::UniqueRegistryKey key(opened);
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer, the first query only learns the type and the size in bytes.
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return {};
    }
    // One spare character keeps the string terminated even when the stored value lacks a
    // terminating null. For example, 40 bytes give 21 characters.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    // The second query can still fail, for instance if the value grew after the first one.
    if (RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    // Cuts at the first null, dropping the terminator and the spare. A REG_EXPAND_SZ value is
    // returned unexpanded.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

void SaveShellLink(const ShellLink& link, const std::wstring& linkFile) {
    // ComPtr releases both interfaces whether this returns or throws.
    Microsoft::WRL::ComPtr<IShellLinkW> shellLink;
    Check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&shellLink)),
          "CoCreateInstance(ShellLink)", linkFile);
    Microsoft::WRL::ComPtr<IPersistFile> file;
    Check(shellLink.As(&file), "QueryInterface(IPersistFile)", linkFile);
    Check(shellLink->SetPath(link.Target.c_str()), "IShellLink::SetPath", link.Target);
    Check(shellLink->SetWorkingDirectory(link.WorkingDirectory.c_str()), "IShellLink::SetWorkingDirectory",
          link.WorkingDirectory);
    Check(shellLink->SetDescription(link.Description.c_str()), "IShellLink::SetDescription", linkFile);
    // The icon is set only when one is given, always with index 0.
    if (link.IconFile) Check(shellLink->SetIconLocation(link.IconFile->c_str(), 0), "IShellLink::SetIconLocation", *link.IconFile);
    // The file is written last, so nothing reaches disk unless every setting succeeded. FALSE
    // means the link object does not take linkFile as its current file.
    Check(file->Save(linkFile.c_str(), FALSE), "IPersistFile::Save", linkFile);
}

}  // namespace installer
