// One stored report read back into the log's XML form: its version line,
// numbered sections, call-stack, modules and processes tables, assembler
// listing and CPU section, with enciphered names deciphered.
#include "crashreport/log/ELogXML.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view report(reinterpret_cast<const char*>(data), size);
    crashreport::GetReportVersion(report);
    crashreport::GetReportXML(report, "");
    crashreport::GetReportXML(report, "password");
    return 0;
}
