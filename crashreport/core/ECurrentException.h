#pragma once

#include <cstdint>

// The exception that the hooks are processing, recorded at the raise and
// cleared by the handling thread when it is done; the last non-null object
// and address stay known separately for the internal-error report.
namespace crashreport {

struct TCurrentException {
    const void* Object = nullptr;
    const void* Address = nullptr;
    uint8_t Flag = 0;
};

void SetCurrentException(const void* object, const void* address, uint8_t flag);
// Clears the current pair; the last seen object and address stay.
void ClearCurrentException();
TCurrentException CurrentException();
const void* LastExceptionObject();
const void* LastExceptionAddress();

}  // namespace crashreport
