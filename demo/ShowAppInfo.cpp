// show-appinfo <Maindb.db>: prints the AppInfo row of a product database,
// read through the page codec; enciphered values also deciphered.
#include "demo/AppInfoRow.h"
#include "framework/CodePage.h"

#include <cstdio>
#include <exception>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: show-appinfo <Maindb.db>\n", stderr);
        return 2;
    }
    try {
        for (const auto& [column, value] : demo::ReadAppInfoRow(argv[1])) {
            std::printf("  %-12s %s", column.c_str(), value.c_str());
            const std::string plain = framework::WideToUtf8(demo::DecipheredValue(value));
            if (column != "AppInfoID" && column != "IsGP" && !value.empty()) std::printf("  (%s)", plain.c_str());
            std::printf("\n");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "show-appinfo: %s\n", error.what());
        return 1;
    }
    return 0;
}
