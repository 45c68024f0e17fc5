/*
 * Routes a connection's progress states to the send's progress object.
 */
#include "crashreport/send/EHTTPConnection.h"

#include "crashreport/send/ESendProgress.h"

namespace crashreport {

void THTTPConnection::UpdateProgress(uint8_t state, int32_t value) { progress_.SetConnectionState(state, value); }

}  // namespace crashreport
