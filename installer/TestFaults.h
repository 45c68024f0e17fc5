#pragma once

// The places where the installer's test build fails on purpose, so that the
// crash reporter can be tried on a real installation. The shipped installer
// does nothing there (NoTestFaults.cpp); the test build, AldenforSetupFaults,
// links TestFaults.cpp in its place, which fails at the place that the
// environment variable ALDENFOR_TEST_FAULT names:
//   "install"   an access violation on the main thread in the install step,
//               after the packages are unpacked and copied;
//   "download"  an access violation on the download worker, once the
//               partial file of the file under way holds data;
//   "freeze"    the main thread stops answering in the install step (for
//               two minutes, then goes on).
#include <cstdint>

namespace installer {

enum class TestFaultPlace { InstallStep, DownloadWorker };

// `partialBytes`: on the download worker, the bytes that the partial file of
// the file under way holds.
void TestFaultPoint(TestFaultPlace place, int64_t partialBytes = 0);

}  // namespace installer
