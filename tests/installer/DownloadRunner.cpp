// Runs the download worker once, as the installer would, for the test that
// kills a download and starts it again:
//
//   download_runner <server URL> <temp folder> <AppName> <AppEName>
//
// Prints "TotalDownloadSize <n>" and then "downloaded" when every file is
// in place; the exit code is 0 then, 1 when the download failed.
#include "framework/CodePage.h"
#include "tests/installer/WorkerHarness.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 5) {
        std::fputs("usage: download_runner <server URL> <temp folder> <AppName> <AppEName>\n", stderr);
        return 2;
    }
    const installer::testing::Edition edition{argv[3], framework::WideToUtf8(argv[4])};
    installer::testing::WorkerRun run(framework::WideToUtf8(argv[1]), argv[2], edition);
    run.Finish();
    std::printf("TotalDownloadSize %s\n", std::to_string(run.window.totalDownloadSize).c_str());
    if (run.downloaded) std::puts("downloaded");
    for (const std::wstring& failure : run.window.failures) std::printf("%s\n", framework::WideToUtf8(failure).c_str());
    std::fflush(stdout);
    LocalFree(argv);
    return run.downloaded ? 0 : 1;
}
