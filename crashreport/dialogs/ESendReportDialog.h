#pragma once

#include "crashreport/send/ESendServices.h"

#include <windows.h>

// The send-progress dialog as the dialog a report's send opens: centred or in
// the corner as the send decides, modeless in the sending thread when the
// exception is handled on the raising thread itself.
namespace crashreport {

// Sets `services.OpenProgress` to open the dialog within `workArea` (the
// session's DialogWorkArea), for the options and handling mode of the report
// being sent.
void UseSendProgressDialog(TSendServices& services, const RECT& workArea);

}  // namespace crashreport
