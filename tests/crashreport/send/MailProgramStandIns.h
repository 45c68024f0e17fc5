#pragma once

// The mail program's stand-ins built beside the test program (see
// CMakeLists.txt): a recording Simple MAPI DLL and a recording mailto
// handler, and the registry values that make them this prefix's mail program.

#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace crashreport::testing {

inline std::string BesideTheTests(const wchar_t* name) {
    return framework::WideToCp936(framework::ExtractFilePath(framework::ModuleFileName()) + name);
}

inline void SetRegistryText(HKEY root, const wchar_t* key, const wchar_t* name, const std::string& value) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr), ERROR_SUCCESS);
    const std::wstring wide = framework::Cp936ToWide(value);
    RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

// The recording MAPI DLL as the default mail program, writing to `record`
// and behaving as `mode` says ("ok", "abort", "logon-fails", "send-fails").
// Both locale runs register the same values at once, so nothing is removed
// afterwards.
inline void UseFakeMapi(const std::string& record, const char* mode) {
    SetRegistryText(HKEY_CURRENT_USER, L"SOFTWARE\\Clients\\Mail", nullptr, "AldenforTestMail");
    SetRegistryText(HKEY_CURRENT_USER, L"SOFTWARE\\Clients\\Mail\\AldenforTestMail", L"DLLPath",
                    BesideTheTests(L"fake_mapi.dll"));
    SetEnvironmentVariableA("ALDENFOR_MAPI_RECORD", record.c_str());
    SetEnvironmentVariableA("ALDENFOR_MAPI_MODE", mode);
}

// The recording mailto handler as the program for mailto links, writing its
// command line to `record`. Wine reads HKEY_CLASSES_ROOT from the machine's
// classes only.
inline void UseMailtoRecorder(const std::string& record) {
    SetRegistryText(HKEY_LOCAL_MACHINE, L"Software\\Classes\\mailto\\shell\\open\\command", nullptr,
                    "\"" + BesideTheTests(L"mailto_recorder.exe") + "\" \"%1\"");
    SetEnvironmentVariableA("ALDENFOR_MAILTO_RECORD", record.c_str());
}

}  // namespace crashreport::testing
