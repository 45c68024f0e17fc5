#pragma once

#include "crashreport/capture/ECaptureSeams.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/handler/ELeakExceptions.h"

// The leak checker's findings handed to the central handler as exceptions,
// so that they are logged, shown and sent as the options say:
// - at process end the leaks become one EMemoryLeak whose call stack is made
//   of the leaks' allocation stacks, one group per leak;
// - a block found damaged, freed twice or freed by a routine of another
//   family becomes an EMemoryOverrun, EMultiFree or EMismatchedFree reported
//   where it was freed. A free is noexcept: the exception is handed to the
//   dispatcher, never thrown, and the program goes on.
// The leak report runs after every other static object of the program is
// gone, the reporter's included: it brings the reporter up again for that
// one report and shuts it down afterwards. Where the reporter cannot run
// (no stored options), the checker's own text report stands in, as it does
// for programs without the central handler.
namespace crashreport {

// Gives the leak checker the callbacks that hand its reports to the
// central handler; a report starts the capture with `seams` (counted: a
// capture still running stays as it is), with the options the program had
// when its capture shut down (KeepOptionsForLeakReport), and the file that
// kept them is deleted after the report.
void InstallLeakHandOff(const TCaptureSeams& seams);

// The capture's shutdown part (TCaptureSeams::shuttingDown): while the leak
// checker is on, the module's options go to the temporary file named after
// the process and module (GetTempBinFileName), for the leak report that
// comes after the program's end.
void KeepOptionsForLeakReport(const TRavelinModuleOptions& options);

}  // namespace crashreport
