#include "crashreport/send/EHTTPConnection.h"

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/send/ESendProgress.h"

namespace crashreport {

void THTTPConnection::UpdateProgress(uint8_t state, int32_t value) {
    UpdateConnectionProgress(options_, state, value);
}

}  // namespace crashreport
