#pragma once

#include "crashreport/core/ELastError.h"

#include <memory>
#include <vector>

namespace crashreport {

struct TSendContext;

// One road a report can travel: SMTP, Simple MAPI, the mailto command, an
// upload or a bug tracker's web forms. A branch of the send tries its roads
// in order (ERoadChoice.h) until one sends.
class TSendRoad {
public:
    virtual ~TSendRoad() = default;

    // The code an exception out of Send is recorded under as the library's
    // last error.
    virtual TRavelinErrorCode ErrorCode() const = 0;
    // One attempt with the context's attachments: true when the report went
    // out; false with the library's last error set. A road that opens the
    // send-progress dialog closes it before it returns.
    virtual bool Send(TSendContext& context) = 0;
};

using TSendRoads = std::vector<std::unique_ptr<TSendRoad>>;

}  // namespace crashreport
