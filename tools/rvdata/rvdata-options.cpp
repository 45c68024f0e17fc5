// Writes the options stream that the RVDATA build step stores: the crash
// reporter's default options, changed by a module's settings file when one
// is given (OptionSettings.h), serialised by the reporter's own code so the
// stored form always matches what the reader expects.
//
// Usage: rvdata-options <output file> [settings file]

#include "crashreport/core/ECoreOptions.h"
#include "tools/rvdata/OptionSettings.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: rvdata-options <output file> [settings file]\n");
        return 2;
    }
    try {
        crashreport::TRavelinModuleOptions options("");
        if (argc == 3) {
            std::ifstream file(argv[2], std::ios::binary);
            if (!file) throw std::runtime_error(std::string("cannot read ") + argv[2]);
            std::ostringstream text;
            text << file.rdbuf();
            rvdata::ApplyOptionSettings(text.str(), options);
        }
        options.SaveToFile(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "rvdata-options: %s\n", error.what());
        return 1;
    }
    return 0;
}
