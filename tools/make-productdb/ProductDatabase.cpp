#include "tools/make-productdb/ProductDatabase.h"

#include "database/SQLiteWrap.h"
#include "framework/CodePage.h"
#include "framework/Win32Error.h"
#include "installer/AppInfo.h"

#include <windows.h>

namespace tools {
namespace {

void DeleteIfPresent(const std::wstring& path) {
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        throw framework::Win32Error("DeleteFileW", framework::WideToUtf8(path));
    }
}

std::string CreateTableStatement() {
    std::string statement = "CREATE TABLE AppInfo (AppInfoID INTEGER PRIMARY KEY";
    for (size_t column = installer::AppName; column <= installer::ShowMcTest; ++column) {
        statement += ", " + framework::WideToUtf8(installer::kAppInfoElements[column]) + " TEXT NOT NULL DEFAULT ''";
    }
    return statement + ")";
}

}  // namespace

void CreateProductDatabase(const std::string& path, const std::string& password) {
    const std::wstring widePath = framework::Cp936ToWide(path);
    // A journal left beside an old file would be rolled into the new one.
    DeleteIfPresent(widePath + L"-journal");
    DeleteIfPresent(widePath);
    try {
        database::TSQLiteDatabase productDatabase(path, password);
        productDatabase.ExecSQL(CreateTableStatement());
        productDatabase.ExecSQL("INSERT INTO AppInfo (AppInfoID) VALUES (1)");
    } catch (...) {
        DeleteFileW(widePath.c_str());  // no half-made database is left behind; the error says why
        throw;
    }
}

}  // namespace tools
