// Writes the options stream that the RVDATA build step stores: the crash
// reporter's default options, serialised by the reporter's own code so the
// stored form always matches what the reader expects.
//
// Usage: rvdata-options <output file>

#include "crashreport/core/ECoreOptions.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rvdata-options <output file>\n");
        return 2;
    }
    try {
        crashreport::TRavelinModuleOptions options("");
        options.SaveToFile(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "rvdata-options: %s\n", error.what());
        return 1;
    }
    return 0;
}
