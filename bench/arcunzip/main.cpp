// arcunzip <archive> <folder>
//
// Extracts an archive into a folder exactly as the installer's install
// step does, and prints the time the extraction took inside the process
// ("extract_ms: N"), so that start-up costs stay out of measurements.
#include "framework/CodePage.h"
#include "installer/UnzipTo.h"
#include "ziplib/ZipLibrary.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: arcunzip <archive> <folder>\n", stderr);
        return 2;
    }
    const ziplib::TZipLibrary zipLibrary;
    int status = 0;
    try {
        ziplib::TArcZip arczp1;
        // As the install step records them.
        installer::CreatedItems created;
        LARGE_INTEGER frequency;
        LARGE_INTEGER start;
        LARGE_INTEGER end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        installer::UnzipTo(arczp1, framework::WideToCp936(argv[1]), framework::WideToCp936(argv[2]), created);
        QueryPerformanceCounter(&end);
        const auto micros = (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
        const std::string line = "extract_ms: " + std::to_string(micros / 1000) + "." +
                                 std::to_string(micros % 1000 / 100) + "\n";
        std::fputs(line.c_str(), stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "arcunzip: %s\n", error.what());
        status = 1;
    }
    return status;
}
