/*
 * Starting and stopping the crash reporter both do nothing here.
 */
#include "installer/CrashReporter.h"

namespace installer {

void StartCrashReporter() {}

void StopCrashReporter() {}

}  // namespace installer
