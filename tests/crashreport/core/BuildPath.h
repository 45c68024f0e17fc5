#pragma once

#include <string>

// The Windows path, on Wine's Z: drive, of a file of the build tree given by
// its Linux path.
inline std::wstring BuildPath(const char* linuxPath) {
    std::wstring path = L"Z:";
    for (const char* p = linuxPath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}
