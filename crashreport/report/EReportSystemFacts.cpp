/*
 * Collects the machine, user, display, printer, operating-system and network facts of a report
 * from Win32 calls and the registry, converting wide text to code page 936. GatherSystemFacts
 * fills the system part of a TGeneralFacts from the getters below in one pass. Each getter stands
 * alone, and a source that fails yields an empty or fallback value instead of stopping the
 * gathering. The print spooler and IP helper libraries are loaded by name and freed when their
 * getter returns.
 */
#include "crashreport/report/EReportSystemFacts.h"

#include "crashreport/core/ECoreRegistry.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/core/EProcAddress.h"
#include "crashreport/core/ETextHelpers.h"
#include "crashreport/manager/EFileVersion.h"
#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"

#include <iphlpapi.h>
#include <shellapi.h>
#include <winspool.h>

#include <charconv>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace crashreport {
namespace {

constexpr char kNTCurrentVersion[] = "\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION";
constexpr char kCurrentVersion[] = "\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION";
constexpr char kSetupUserInfo[] = "\\SOFTWARE\\MICROSOFT\\MS SETUP (ACME)\\USER INFO";

// A 4-byte registry value; nullopt when it is missing or of another size.
std::optional<uint32_t> ReadRegDword(HKEY root, const std::string& subKey, const wchar_t* valueName) {
    HKEY key = nullptr;
    // The subkey is converted from code page 936 to UTF-16 for the wide registry call.
    if (RegOpenKeyExW(root, framework::Cp936ToWide(subKey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    // Closes the key on every return below.
    const framework::UniqueRegistryKey owner(key);
    uint32_t value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        size != sizeof(value)) {
        return {};
    }
    return value;
}

// The ProductVersion text of a file's version resource (first translation).
std::string GetProductVersion(const std::wstring& fileName) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(fileName.c_str(), &ignored);
    // Zero means the file has no version resource or cannot be read.
    if (size == 0) return {};
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(fileName.c_str(), 0, size, data.data())) return {};
    const WORD* translation = nullptr;
    UINT length = 0;
    // The length is in bytes; 4 covers one language and code-page pair, and the first pair names
    // the string table used.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(const_cast<WORD**>(&translation)), &length) || length < 4) {
        return {};
    }
    wchar_t path[64];
    // The pair becomes two four-digit hex numbers, giving a path of the form
    // \StringFileInfo\LLLLCCCC\ProductVersion.
    std::swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translation[0], translation[1]);
    const wchar_t* version = nullptr;
    if (!VerQueryValueW(data.data(), path, reinterpret_cast<void**>(const_cast<wchar_t**>(&version)), &length) || !version) return {};
    // The returned length bounds the read, so a value without a terminating zero stays inside the
    // block.
    return Trim(framework::WideToCp936(std::wstring(version, wcsnlen(version, length))));
}

// The device key of a display adapter ("\Registry\Machine\System\...") as a
// path under HKEY_LOCAL_MACHINE.
std::string MachineKeyOf(const std::wstring& deviceKey) {
    const std::string key = framework::WideToCp936(deviceKey);
    constexpr std::string_view kMachine = "\\REGISTRY\\MACHINE\\";
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The prefix is matched upper-cased, but the rest keeps its case: "\Registry\Machine\System\X"
    // gives "System\X".
    return upper.rfind(kMachine, 0) == 0 ? key.substr(kMachine.size()) : key;
}

void Join(std::string& list, std::string_view value) {
    list += value;
    // Every value is followed by " - "; CutLastSeparator removes the one after the last value, so
    // two adapters give "A - B".
    list += " - ";
}

void CutLastSeparator(std::string& list) {
    // A list shorter than the separator, such as an empty one, is left alone.
    if (list.size() >= 3 && list.compare(list.size() - 3, 3, " - ") == 0) list.resize(list.size() - 3);
}

}  // namespace

TMemoryStatus GetMemoryStatus() {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx requires dwLength set to the structure's size.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return {};
    return {status.ullTotalPhys, status.ullAvailPhys};
}

TDiskSpace GetDiskSpace(const std::string& fileName) {
    // Only drive-letter paths such as "C:\..." are measured; a UNC or relative path gives a
    // default-constructed TDiskSpace.
    if (fileName.size() < 2 || fileName[1] != ':') return {};
    const std::wstring root = framework::Cp936ToWide(fileName.substr(0, 2) + "\\");
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) return {};
    // Free space is the first out-value, the bytes available to this user, not the volume's whole
    // free count.
    return {total.QuadPart, available.QuadPart};
}

std::string GetProcessorName() {
    constexpr char kKey[] = "\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    std::string name = Trim(ReadRegString(HKEY_LOCAL_MACHINE, kKey, "ProcessorNameString"));
    // Without a brand string, the vendor and identifier stand in, joined by " - ".
    if (name.empty()) {
        name = ReadRegString(HKEY_LOCAL_MACHINE, kKey, "VendorIdentifier");
        const std::string identifier = ReadRegString(HKEY_LOCAL_MACHINE, kKey, "Identifier");
        if (!identifier.empty()) name += " - " + identifier;
    }
    return name.empty() ? "Unknown processor" : name;
}

std::string GetDisplayModeText() {
    HDC screen = GetDC(nullptr);
    // Without a screen DC the colour depth prints as 0.
    const int bits = screen ? GetDeviceCaps(screen, BITSPIXEL) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    char text[64];
    // The text reads like "1920 x 1080, 32 bit".
    std::snprintf(text, sizeof(text), "%d x %d, %d bit", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                  bits);
    return text;
}

std::string GetDisplayDPIText() {
    HDC screen = GetDC(nullptr);
    if (!screen) return {};
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return std::to_string(dpi);
}

std::string GetVideoCardText() {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    // Only the first display device, index 0, is described.
    if (!EnumDisplayDevicesW(nullptr, 0, &device, 0)) return {};
    // DeviceKey is a kernel registry path; its machine prefix is cut so that HKEY_LOCAL_MACHINE
    // can open the rest.
    const std::string key = MachineKeyOf(device.DeviceKey);
    const std::string driver = ReadRegString(HKEY_LOCAL_MACHINE, key, "DriverVersion");
    const std::optional<uint32_t> memory =
        ReadRegDword(HKEY_LOCAL_MACHINE, key, L"HardwareInformation.MemorySize");
    return framework::WideToCp936(device.DeviceString) + " (driver " + driver + " - RAM " +
           std::to_string(memory.value_or(0) >> 20) + " MB)";
}

std::string GetPrinterText() {
    // Bound by name, like every optional service the reporter uses, so that
    // the program does not import the print spooler.
    const framework::UniqueModule spooler(LoadLibraryW(L"winspool.drv"));
    const auto getDefaultPrinter = GetProc<decltype(::GetDefaultPrinterW)>(spooler.get(), "GetDefaultPrinterW");
    const auto openPrinter = GetProc<decltype(::OpenPrinterW)>(spooler.get(), "OpenPrinterW");
    const auto getPrinterDriver = GetProc<decltype(::GetPrinterDriverW)>(spooler.get(), "GetPrinterDriverW");
    const auto closePrinter = GetProc<decltype(::ClosePrinter)>(spooler.get(), "ClosePrinter");
    wchar_t name[1024];
    DWORD length = 1024;
    // No default printer, or no spooler function to ask, gives an empty text.
    if (!getDefaultPrinter || !getDefaultPrinter(name, &length)) return {};
    HANDLE printer = nullptr;
    // When a function is missing or the printer cannot be opened, only its name is reported.
    if (!openPrinter || !getPrinterDriver || !closePrinter || !openPrinter(name, &printer, nullptr)) {
        return framework::WideToCp936(name);
    }
    DWORD needed = 0;
    // This first call only asks for the size of the level-2 driver information.
    getPrinterDriver(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    std::string version;
    if (needed != 0 && getPrinterDriver(printer, nullptr, 2, info.data(), needed, &needed)) {
        // The driver version is the ProductVersion of the driver file named in that information;
        // it stays empty when the second call fails.
        version = GetProductVersion(reinterpret_cast<DRIVER_INFO_2W*>(info.data())->pDriverPath);
    }
    // The handle is closed before the text is built, on the one path that opened it.
    closePrinter(printer);
    return framework::WideToCp936(name) + " (driver " + version + ")";
}

std::string GetSystemLanguageName() {
    wchar_t name[128];
    const LCID locale = MAKELCID(GetSystemDefaultLangID(), SORT_DEFAULT);
    // LOCALE_SENGLANGUAGE gives the language's English name.
    if (!GetLocaleInfoW(locale, LOCALE_SENGLANGUAGE, name, 128)) return {};
    return framework::WideToCp936(name);
}

int GetDefaultCharset() {
    CHARSETINFO info{};
    const DWORD_PTR codePage = GetACP();
    // With TCI_SRCCODEPAGE the code page is passed as the value of the pointer argument itself;
    // DEFAULT_CHARSET is the fallback.
    return TranslateCharsetInfo(reinterpret_cast<DWORD*>(codePage), &info, TCI_SRCCODEPAGE)
               ? static_cast<int>(info.ciCharset)
               : DEFAULT_CHARSET;
}

// Four decimal numbers joined by dots, whatever follows them. (Read by hand:
// sscanf would bring the C library's whole scanner into every program.)
std::string FormatIPAddress(std::string_view dotted) {
    unsigned octets[4] = {};
    const char* at = dotted.data();
    const char* const end = at + dotted.size();
    for (int i = 0; i < 4; ++i) {
        // Each number after the first must be preceded by a dot.
        if (i > 0 && (at == end || *at++ != '.')) return "000.000.000.000";
        const auto [next, error] = std::from_chars(at, end, octets[i]);
        // Text without a number, such as the empty string given for a missing DNS server, yields
        // all zeros.
        if (error != std::errc()) return "000.000.000.000";
        at = next;
    }
    char text[24];
    std::snprintf(text, sizeof(text), "%03u.%03u.%03u.%03u", octets[0] & 255, octets[1] & 255, octets[2] & 255,
                  octets[3] & 255);
    return text;
}

TNetworkFacts GetNetworkFacts() {
    TNetworkFacts facts;
    const framework::UniqueModule library(LoadLibraryW(L"iphlpapi.dll"));
    const auto getAdaptersInfo = GetProc<decltype(::GetAdaptersInfo)>(library.get(), "GetAdaptersInfo");
    const auto getPerAdapterInfo = GetProc<decltype(::GetPerAdapterInfo)>(library.get(), "GetPerAdapterInfo");
    if (!getAdaptersInfo || !getPerAdapterInfo) return facts;
    ULONG size = 0;
    // The first call, without a buffer, must report ERROR_BUFFER_OVERFLOW together with the size
    // needed.
    if (getAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return facts;
    std::vector<BYTE> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (getAdaptersInfo(adapters, &size) != NO_ERROR) return facts;
    // Each adapter adds exactly one entry to each of the six lists, so the n-th entries of all
    // lists belong to the same adapter.
    for (const IP_ADAPTER_INFO* adapter = adapters; adapter; adapter = adapter->Next) {
        // Both DHCP texts are padded to 16 characters.
        Join(facts.DHCP, adapter->DhcpEnabled ? "ON              " : "OFF             ");
        // Only the first address, mask and gateway of each adapter are reported.
        Join(facts.IPAddress, FormatIPAddress(adapter->IpAddressList.IpAddress.String));
        Join(facts.Submask, FormatIPAddress(adapter->IpAddressList.IpMask.String));
        Join(facts.Gateway, FormatIPAddress(adapter->GatewayList.IpAddress.String));
        ULONG perSize = 0;
        std::vector<BYTE> perBuffer;
        const IP_ADDR_STRING* dns = nullptr;
        // The per-adapter call follows the same size-then-fill pattern; a failure leaves dns null
        // and both DNS entries all zeros.
        if (getPerAdapterInfo(adapter->Index, nullptr, &perSize) == ERROR_BUFFER_OVERFLOW && perSize != 0) {
            perBuffer.resize(perSize);
            auto* per = reinterpret_cast<IP_PER_ADAPTER_INFO*>(perBuffer.data());
            if (getPerAdapterInfo(adapter->Index, per, &perSize) == NO_ERROR) dns = &per->DnsServerList;
        }
        Join(facts.DNS1, FormatIPAddress(dns ? dns->IpAddress.String : ""));
        // DNS2 is the adapter's second DNS server, when it has one.
        Join(facts.DNS2, FormatIPAddress(dns && dns->Next ? dns->Next->IpAddress.String : ""));
    }
    // Removes the trailing separator from all six lists.
    for (std::string* value : {&facts.IPAddress, &facts.Submask, &facts.Gateway, &facts.DNS1, &facts.DNS2, &facts.DHCP}) {
        CutLastSeparator(*value);
    }
    return facts;
}

std::string GetPrivilegesText() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    // Closes the token on every return below.
    const framework::UniqueKernelHandle owner(token);
    DWORD size = 0;
    // This first call only reports the size needed.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) return {};
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    std::string text;
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        LUID luid = privileges->Privileges[i].Luid;
        wchar_t name[256];
        DWORD length = 256;
        // A privilege whose name cannot be looked up is left out.
        if (!LookupPrivilegeNameW(nullptr, &luid, name, &length)) continue;
        if (!text.empty()) text += "\r\n";
        // Names are padded to 31 characters and followed by " - ON" or " - OFF", one privilege per
        // CRLF-separated line.
        text += PadRight(framework::WideToCp936(name), 31) +
                ((privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) ? " - ON" : " - OFF");
    }
    return text;
}

std::string GetRegisteredCompany() {
    // Three registry places are tried in order, and the first non-empty value wins.
    std::string company = ReadRegString(HKEY_LOCAL_MACHINE, kNTCurrentVersion, "RegisteredOrganization");
    if (company.empty()) company = ReadRegString(HKEY_LOCAL_MACHINE, kCurrentVersion, "RegisteredOrganization");
    if (company.empty()) company = ReadRegString(HKEY_LOCAL_MACHINE, kSetupUserInfo, "DefCompany");
    return company;
}

std::string GetForegroundWindowClass() {
    HWND window = GetForegroundWindow();
    wchar_t name[256];
    // The foreground window may belong to another process; no window gives an empty class.
    if (!window || GetClassNameW(window, name, 256) == 0) return {};
    return framework::WideToCp936(name);
}

std::string GetForegroundWindowText() {
    HWND window = GetForegroundWindow();
    if (!window) return {};
    wchar_t text[256] = {};
    // The default window procedure answers without the window's own code,
    // which may be the one that failed.
    const LRESULT length = DefWindowProcW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    // The text holds at most the characters the call reports; a negative result counts as zero.
    return framework::WideToCp936(std::wstring(text, static_cast<size_t>(std::max<LRESULT>(length, 0))));
}

std::string GetModuleText(HMODULE module) {
    const std::string fileName = GetModuleName(module);
    if (fileName.empty()) return {};
    const std::string description = GetModuleVersionText(module, fileName).Description;
    // Gives "name.exe - (description)", or just the file name when there is no description.
    return ExtractFileName(fileName) + (description.empty() ? "" : " - (" + description + ")");
}

std::vector<std::string> GetCommandLineParameters() {
    int count = 0;
    // CommandLineToArgvW allocates the array, which LocalFree releases below.
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> parameters;
    if (!arguments) return parameters;
    // Index 0 is the program itself and is skipped.
    for (int i = 1; i < count; ++i) parameters.push_back(framework::WideToCp936(arguments[i]));
    LocalFree(arguments);
    return parameters;
}

void GatherSystemFacts(TGeneralFacts& facts, bool webApplication) {
    facts.UserID = GetUserNameStr();
    facts.UserName = GetRegisteredOwner();
    facts.Company = GetRegisteredCompany();
    facts.Privileges = GetPrivilegesText();
    // For a web application the foreground window is not read, and FormClass and FormText keep
    // whatever they held; ControlClass and ControlText are never set here.
    if (!webApplication) {
        facts.FormClass = GetForegroundWindowClass();
        facts.FormText = GetForegroundWindowText();
    }
    facts.ComputerName = GetComputerNameStr();
    const TMemoryStatus memory = GetMemoryStatus();
    facts.TotalMemory = memory.Total;
    facts.FreeMemory = memory.Free;
    // The disk measured is the one holding the file GetModuleName gives for a null module.
    const TDiskSpace disk = GetDiskSpace(GetModuleName(nullptr));
    facts.TotalDisk = disk.Total;
    facts.FreeDisk = disk.Free;
    // GetTickCount counts milliseconds since the system started and wraps after about 49.7 days.
    facts.SystemUpTime = GetTickCount();
    facts.Processor = GetProcessorName();
    facts.DisplayMode = GetDisplayModeText();
    facts.DisplayDPI = GetDisplayDPIText();
    facts.VideoCard = GetVideoCardText();
    facts.Printer = GetPrinterText();
    const TOSVersion version = CurrentOSVersion();
    facts.OSType = GetOSName(version);
    facts.OSBuild = GetOSBuild(version);
    facts.OSUpdate = Trim(version.servicePack);
    facts.Language = GetSystemLanguageName();
    facts.Charset = GetDefaultCharset();
    facts.Network = GetNetworkFacts();
}

}  // namespace crashreport
