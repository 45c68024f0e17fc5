#include "crashreport/dialogs/EGoToSource.h"

#include "crashreport/dialogs/ECallStackRows.h"
#include "framework/UniqueHandle.h"

#include <windows.h>

#include <string>

namespace crashreport {

void SendGoToSource(int32_t line, std::string_view unitName, std::string_view className,
                    std::string_view procedureName, int32_t offset, double buildTime) {
    const auto record = GoToSourceRecord(unitName, className, procedureName, {line, offset}, buildTime);
    if (HWND environment = FindWindowA("TAppBuilder", nullptr)) SetForegroundWindow(environment);
    for (char digit = '0'; digit <= '3'; ++digit) {
        const std::string name = std::string("\\\\.\\mailslot\\Ravelin") + digit;
        framework::UniqueFileHandle slot(
            CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        // A slot nobody listens on does not exist; the others still get it.
        if (!slot) continue;
        DWORD written = 0;
        // A listener that went away loses this one request; nothing else
        // depends on it.
        WriteFile(slot.get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    }
}

}  // namespace crashreport
