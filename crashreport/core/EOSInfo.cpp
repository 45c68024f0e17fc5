/*
 * Answers the crash reporter's questions about the process and the machine. These cover module and
 * temp paths, computer, user and owner names, the Windows version, debugger and handle checks, the
 * current thread's stack bounds, and the current time as an RFC 822 date. Wide results from
 * Windows are turned into code page 936 text. Each version helper queries CurrentOSVersion afresh.
 */
#include "crashreport/core/EOSInfo.h"

#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreRegistry.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/EProcAddress.h"
#include "crashreport/core/ETextHelpers.h"
#include "framework/CodePage.h"
#include "framework/ExceptionChain.h"
#include "framework/FileSystem.h"

#include <windows.h>
#include <winternl.h>

#include <cstring>

namespace crashreport {
namespace {

using framework::WideToCp936;

// Calls `query` with a 256-character buffer; on failure, including a name too long for it, gives
// ''.
std::string StringFromBuffer(BOOL (*query)(wchar_t*, DWORD*)) {
    wchar_t buffer[256];
    DWORD length = 256;
    if (!query(buffer, &length)) return {};
    // GetUserNameW counts the terminator, GetComputerNameW does not.
    return WideToCp936(std::wstring(buffer, wcsnlen(buffer, 256)));
}

}  // namespace

std::string GetModuleName(HMODULE module) {
    std::wstring name = framework::ModuleFileName(module);
    if (name.empty()) return {};
    if (name.starts_with(L"\\??\\")) name.erase(0, 4);
    return ShortToLongFileName(WideToCp936(name));
}

bool IsModuleHandle(HMODULE module) { return module && !GetModuleName(module).empty(); }

std::string GetTempDir() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // A result above MAX_PATH is the size the path would need, so the buffer did not hold it; it
    // counts as a failure, like 0.
    return length == 0 || length > MAX_PATH ? std::string() : WideToCp936(std::wstring(buffer, length));
}

std::string GetComputerNameStr() {
    return StringFromBuffer([](wchar_t* buffer, DWORD* length) { return GetComputerNameW(buffer, length); });
}

std::string GetUserNameStr() {
    return StringFromBuffer([](wchar_t* buffer, DWORD* length) { return GetUserNameW(buffer, length); });
}

std::string GetRegisteredOwner() {
    const struct {
        const char* key;
        const char* value;
    } places[] = {
        {"\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION", "RegisteredOwner"},
        {"\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION", "RegisteredOwner"},
        {"\\SOFTWARE\\MICROSOFT\\MS SETUP (ACME)\\USER INFO", "DefName"},
    };
    // Places are tried in order, and the first non-empty value wins.
    for (const auto& place : places) {
        std::string owner = ReadRegString(HKEY_LOCAL_MACHINE, place.key, place.value);
        if (!owner.empty()) return owner;
    }
    return {};
}

bool IsDebuggerAttached() { return IsDebuggerPresent() != FALSE; }

bool IsValidHandle(HANDLE handle) {
    DWORD flags = 0;
    // The two sentinel values are excluded first; GetHandleInformation then fails on any value
    // that is not an open handle of this process.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetHandleInformation(handle, &flags);
}

TOSVersion CurrentOSVersion() {
    TOSVersion result;
    // RtlGetVersion answers the truth; GetVersionEx says 6.2 to a program
    // without a compatibility manifest.
    RTL_OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    const auto rtlGetVersion =
        GetProc<NTSTATUS WINAPI(RTL_OSVERSIONINFOEXW*)>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    // A missing RtlGetVersion or a non-zero NTSTATUS falls back to GetVersionExW; if that fails
    // too, the default TOSVersion (NT, 0.0, build 0) is returned.
    if (!rtlGetVersion || rtlGetVersion(&info) != 0) {
        OSVERSIONINFOEXW fallback = {};
        fallback.dwOSVersionInfoSize = sizeof(fallback);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&fallback))) return result;
        // OSVERSIONINFOEXW has the same layout as RTL_OSVERSIONINFOEXW, so the copy fills every
        // field read below.
        std::memcpy(&info, &fallback, sizeof(fallback));
    }
    result.platform = info.dwPlatformId == VER_PLATFORM_WIN32_NT ? TOSVersion::Platform::NT : TOSVersion::Platform::Win9x;
    result.major = info.dwMajorVersion;
    result.minor = info.dwMinorVersion;
    result.build = info.dwBuildNumber;
    result.servicePack = WideToCp936(info.szCSDVersion);
    // A product type of 0, as left by a query that did not fill it, counts as a workstation.
    result.server = info.wProductType != 0 && info.wProductType != VER_NT_WORKSTATION;
    result.is64Bit = RegKeyExists(HKEY_LOCAL_MACHINE, "\\Software\\WOW6432") ||
                     RegKeyExists(HKEY_LOCAL_MACHINE, "\\Software\\WOW6432Node");
    return result;
}

bool IsWindows95() {
    const TOSVersion v = CurrentOSVersion();
    // 9x reports 4.0 for 95, 4.10 for 98 and 4.90 for ME, so a minor number below 10 means 95.
    return v.platform == TOSVersion::Platform::Win9x && v.minor < 10;
}

bool IsWindowsNT4() {
    const TOSVersion v = CurrentOSVersion();
    return v.platform == TOSVersion::Platform::NT && v.major < 5;
}

bool IsWindowsVistaOrLater() {
    const TOSVersion v = CurrentOSVersion();
    return v.platform == TOSVersion::Platform::NT && v.major >= 6;
}

std::string GetOSName() { return GetOSName(CurrentOSVersion()); }

std::string GetOSBuild() { return GetOSBuild(CurrentOSVersion()); }

// The words of the thread information block at fs:0 are read directly: GCC
// takes NtCurrentTeb's segment read for an out-of-bounds array access.
const void* GetStackBase() {
    const void* base = nullptr;
    // Offset 4 of the block holds the stack base, and offset 8 (read below) holds the stack limit.
    asm("movl %%fs:4, %0" : "=r"(base));
    return base;
}

const void* GetStackLimit() {
    const void* limit = nullptr;
    asm("movl %%fs:8, %0" : "=r"(limit));
    return limit;
}

const void* GetExceptionChainHead() { return framework::ExceptionChainHead(); }

std::string GetSenderName() {
    std::string owner = GetRegisteredOwner();
    return owner.empty() ? GetUserNameStr() : owner;
}

std::string CurrentRFC822Date() {
    SYSTEMTIME local;
    // The local wall-clock time is converted to FILETIME without any zone shift; the zone is
    // passed separately as GetUTCOffsetMinutes.
    GetLocalTime(&local);
    FILETIME localFile;
    SystemTimeToFileTime(&local, &localFile);
    return DateTimeToRFC822(FileTimeToDateTime(localFile), GetUTCOffsetMinutes());
}

}  // namespace crashreport
