/*
 * Reads string values from the Windows registry and tests whether a key exists, converting names
 * from code page 936 to UTF-16 and values back. Both public functions open the key through
 * OpenKey. The handle is held in a UniqueRegistryKey for the duration of each call.
 */
#include "crashreport/core/ECoreRegistry.h"

#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"

namespace crashreport {
namespace {

framework::UniqueRegistryKey OpenKey(HKEY rootKey, const std::string& subKey) {
    // A single leading backslash is dropped, so "\Software\X" and "Software\X" open the same key.
    const std::string_view path = subKey.starts_with('\\') ? std::string_view(subKey).substr(1) : subKey;
    HKEY key = nullptr;
    // The key is opened read-only; any failure yields an empty handle, which both callers test.
    if (RegOpenKeyExW(rootKey, framework::Cp936ToWide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return {};
    }
    return framework::UniqueRegistryKey(key);
}

}  // namespace

std::string ReadRegString(HKEY rootKey, const std::string& subKey, const std::string& valueName) {
    framework::UniqueRegistryKey key = OpenKey(rootKey, subKey);
    if (!key) return {};
    const std::wstring name = framework::Cp936ToWide(valueName);
    DWORD type = 0;
    // The first query passes no buffer, so it returns only the type and the size in bytes.
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return {};
    }
    // One extra wide character leaves room for a terminator when the stored data has none, and for
    // an odd byte count.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS) {
        return {};
    }
    // The stored data may or may not end in a terminator; the text ends at
    // the first one.
    value.resize(size / sizeof(wchar_t));
    // Anything after the first terminator is dropped.
    const size_t end = value.find(L'\0');
    if (end != std::wstring::npos) value.resize(end);
    return framework::WideToCp936(value);
}

bool RegKeyExists(HKEY rootKey, const std::string& subKey) { return OpenKey(rootKey, subKey).valid(); }

}  // namespace crashreport
