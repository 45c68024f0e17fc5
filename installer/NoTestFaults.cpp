/*
 * Each test fault point does nothing here, whatever its place and value.
 */
#include "installer/TestFaults.h"

namespace installer {

void TestFaultPoint(TestFaultPlace, int64_t) {}

}  // namespace installer
