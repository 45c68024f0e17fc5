#include "crashreport/core/EExceptionText.h"

#include "framework/CodePage.h"

#include <windows.h>

#include <climits>

namespace crashreport {
namespace {

bool IsUtf8(std::string_view text) {
    return text.size() <= INT_MAX &&
           MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                               0) > 0;
}

}  // namespace

std::string WhatToCp936(std::string_view what) {
    if (what.empty() || !IsUtf8(what)) return std::string(what);
    return framework::Utf8ToCp936(what);
}

std::string ExceptionTextCp936(const std::exception& error) { return WhatToCp936(error.what()); }

}  // namespace crashreport
