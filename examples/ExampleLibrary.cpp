// An example library with the crash reporter of its own: in a program with
// the reporter its exceptions are reported by the program's, in a program
// without by its own. Its custom data goes into every report of its
// exceptions.
#include "crashreport/capture/EEvents.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

namespace {

// The library's answer to the reporter's custom-data request.
const bool registered = [] {
    auto handlers = std::make_shared<crashreport::TRavelinEventHandlers>();
    handlers->CustomDataRequest = [](const crashreport::TRavelinExceptionRecord&, crashreport::TTextLines& lines) {
        lines.push_back("Library=example_library 1.0");
    };
    crashreport::RegisterEventHandlers(handlers);
    return true;
}();

[[gnu::noinline]] void ReadSettings() { throw std::runtime_error("the example library's settings are missing"); }

}  // namespace

extern "C" __declspec(dllexport) void ExampleWork() { ReadSettings(); }
