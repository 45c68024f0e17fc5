#include "installer/TestFaults.h"

namespace installer {

void TestFaultPoint(TestFaultPlace) {}

}  // namespace installer
