#pragma once

#include <cstdint>
#include <string_view>

namespace crashreport {

// Asks a development environment to show a source line: brings its main
// window (class "TAppBuilder") to the front and writes the request record
// to each of its mailslots "\\.\mailslot\Ravelin0" to "...Ravelin3" that
// exists. Nothing happens without a listener.
void SendGoToSource(int32_t line, std::string_view unitName, std::string_view className,
                    std::string_view procedureName, int32_t offset, double buildTime);

}  // namespace crashreport
