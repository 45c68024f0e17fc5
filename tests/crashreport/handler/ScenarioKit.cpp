/*
 * Shared helpers for the handler scenarios. SetFolder records the run folder, which Folder returns
 * and Append uses to add lines to events.txt there. SendToUpload points a module's options at the
 * upload address taken from HANDLER_UPLOAD_URL. Dispatch hands a std::exception to the crash
 * dispatcher, and FindScenario looks up a scenario by name in the event table first, then in the
 * storm table.
 */
#include "tests/crashreport/handler/ScenarioKit.h"

#include "crashreport/capture/EDispatcher.h"

#include <windows.h>

#include <cstdlib>

namespace scenario {
namespace {

// SetFolder must be called before Append or SendToUpload's callers rely on the folder.
std::string runFolder;

}  // namespace

const std::string& Folder() { return runFolder; }
void SetFolder(std::string folder) { runFolder = std::move(folder); }

void Append(const std::string& line) {
    // The file is opened for each line, created on the first one, and closed again, so every line
    // is on disk before a scenario's next step, which may fault. The share flags let another
    // process read the file while it is open.
    HANDLE file = CreateFileA((runFolder + "\\events.txt").c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const std::string text = line + "\n";
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::string Microseconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Ticks are scaled to microseconds: a frequency of 10,000,000 and a count of 25,000,000 give
    // "2500000".
    return std::to_string(now.QuadPart * 1000000 / frequency.QuadPart);
}

namespace {

std::string UploadURL() {
    const char* url = std::getenv("HANDLER_UPLOAD_URL");
    // An unset variable gives an empty address.
    return url ? url : "";
}

}  // namespace

void SendToUpload(crashreport::TRavelinModuleOptions& options) {
    using Values = crashreport::TRavelinOptionValues;
    // The options keep the port apart from the address, as the installer's
    // do: "http://127.0.0.1:<port>/upload" is "http://127.0.0.1/upload" and
    // the port.
    std::string url = UploadURL();
    const size_t host = url.find("://") + 3;
    const size_t colon = url.find(':', host);
    const size_t path = url.find('/', host);
    const int port = colon < path ? std::atoi(url.c_str() + colon + 1) : 80;
    if (colon < path) url.erase(colon, path - colon);
    options.Set(&Values::WebSendMode, crashreport::TWebSendMode::HTTP);
    options.Set(&Values::TrackerURL, url);
    options.Set(&Values::TrackerPort, static_cast<uint32_t>(port));
    options.Set(&Values::HandlingOptions,
                crashreport::WithOption(options.values().HandlingOptions,
                                        crashreport::handling_options::kKeepArchiveOnFailure));
}

// The address is reported as the exception's address, and the result is whatever DispatchException
// returns.
bool Dispatch(const std::exception& exception, const void* address, uint8_t handledFlag) {
    crashreport::TDispatchRequest request;
    request.Exception = {&exception, &typeid(exception)};
    request.ExceptAddress = address;
    request.HandledFlag = handledFlag;
    return crashreport::DispatchException(request);
}

HWND CreateScenarioWindow(const wchar_t* className, WNDPROC procedure, DWORD style) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, className, className, style | WS_VISIBLE, 50, 50, 300, 200, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

// A name found in both tables returns the event scenario; an unknown name gives nullptr.
const TScenario* FindScenario(const std::string& name) {
    for (const std::span<const TScenario> table : {EventScenarios(), StormScenarios()}) {
        for (const TScenario& scenario : table) {
            if (name == scenario.Name) return &scenario;
        }
    }
    return nullptr;
}

}  // namespace scenario
