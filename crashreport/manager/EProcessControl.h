#pragma once

#include <string>

namespace crashreport {

// Ends the process with exit code 1. With `restart`, first starts the
// program again with its own command line and start-up information, in
// `startFolder` (the current folder the process started in; '' keeps the
// current one). A restart that cannot be started still ends the process.
[[noreturn]] void TerminateApplication(bool restart, const std::string& startFolder);

}  // namespace crashreport
