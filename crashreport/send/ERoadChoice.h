#pragma once

#include "crashreport/core/ECoreOptionValues.h"
#include "crashreport/send/ESendRoad.h"

// The roads of each branch of a send, in the order they are tried.
namespace crashreport {

// SMTP through the configured server or to each recipient's exchanger; any
// other mode hands the report to the mail program, through Simple MAPI and,
// when that fails, through its mailto command.
TSendRoads EmailRoads(TEmailSendMode mode);

// The HTTP, HTTPS or FTP upload, or the tracker; a mode the reporter does
// not know has no road, and its branch fails.
TSendRoads WebRoads(TWebSendMode mode);

}  // namespace crashreport
