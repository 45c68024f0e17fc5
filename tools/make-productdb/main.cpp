// make-productdb <output.db> <password>
//
// Creates an encrypted product database (table AppInfo, one row) as the
// installer finds it in the install folder's data\Maindb.db.
#include "framework/CodePage.h"
#include "tools/make-productdb/ProductDatabase.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

// The database layer takes code page 936 text; refuse what it cannot carry.
std::string ToCp936(const wchar_t* text, const char* what) {
    const std::string converted = framework::WideToCp936(text);
    if (framework::Cp936ToWide(converted) != text) {
        throw std::runtime_error(std::string(what) + " holds characters outside code page 936");
    }
    return converted;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: make-productdb <output.db> <password>\n", stderr);
        return 2;
    }
    try {
        tools::CreateProductDatabase(ToCp936(argv[1], "the output path"), ToCp936(argv[2], "the password"));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-productdb: %s\n", error.what());
        return 1;
    }
    return 0;
}
