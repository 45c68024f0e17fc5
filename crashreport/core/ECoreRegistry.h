#pragma once

#include <windows.h>

#include <string>

// Registry reads of the crash reporter; a leading "\" of a sub-key is ignored.
namespace crashreport {

// A string value (REG_SZ, REG_EXPAND_SZ unexpanded) in code page 936; '' when
// the key or the value is missing or holds no string.
std::string ReadRegString(HKEY rootKey, const std::string& subKey, const std::string& valueName);
bool RegKeyExists(HKEY rootKey, const std::string& subKey);

}  // namespace crashreport
