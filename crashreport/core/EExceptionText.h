#pragma once

#include <exception>
#include <string>
#include <string_view>

// What an exception says, as the reporter's texts hold it. what() is UTF-8
// in this program, the framework's exceptions and the reporter's own alike;
// the reporter's texts (reports, logs, its last error, its messages) are
// code page 936. Every place that reads what() into such a text goes
// through here, and every place that puts such a text into an exception
// converts it to UTF-8 first.
namespace crashreport {

// `what` in code page 936. A text that is not UTF-8 (an exception of code
// that keeps the system's code page, from another module say) is taken as
// it stands: the report shows it as it came.
std::string WhatToCp936(std::string_view what);
std::string ExceptionTextCp936(const std::exception& error);

}  // namespace crashreport
