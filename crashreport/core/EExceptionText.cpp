/*
 * Converts exception texts from UTF-8 to code page 936, returning empty or non-UTF-8 text
 * unchanged.
 */
#include "crashreport/core/EExceptionText.h"

#include "framework/CodePage.h"

namespace crashreport {

std::string WhatToCp936(std::string_view what) {
    if (what.empty() || !framework::IsUtf8Text(what)) return std::string(what);
    return framework::Utf8ToCp936(what);
}

std::string ExceptionTextCp936(const std::exception& error) { return WhatToCp936(error.what()); }

}  // namespace crashreport
