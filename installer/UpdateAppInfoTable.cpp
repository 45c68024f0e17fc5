/*
 * Writes the configuration into the installed product's database as a single UPDATE on table
 * AppInfo, with no WHERE clause.
 */
#include "installer/UpdateAppInfoTable.h"

#include "database/SQLiteWrap.h"
#include "framework/CodePage.h"

#include <exception>

namespace installer {
namespace {

// Doubles single quotes for use inside an SQL literal: O'Neil becomes O''Neil.
std::wstring QuotesDoubled(std::wstring_view value) {
    std::wstring escaped;
    escaped.reserve(value.size());
    for (wchar_t c : value) {
        if (c == L'\'') escaped += L'\'';
        escaped += c;
    }
    return escaped;
}

}  // namespace

std::wstring BuildAppInfoUpdate(const framework::TXMLDocument& configuration, const AppInfoTexts& values) {
    std::wstring statement;
    for (size_t column = AppName; column <= ShowMcTest; ++column) {
        // The first column opens the statement. Each later one first closes the previous value, so
        // two columns give: UPDATE AppInfo SET AppName = 'x',Next = 'y' .
        statement += column == AppName ? L"UPDATE AppInfo SET " : L"',";
        statement += kAppInfoElements[column];
        statement += L" = '";
        statement += QuotesDoubled(column == IsGP ? framework::Cp936ToWide(values[IsGP])
                                                  : configuration.ChildText(kAppInfoElements[column]));
    }
    // This closes the last value.
    statement += L"' ";
    return statement;
}

bool UpdateAppInfoTable(const std::string& installFolder, const framework::TXMLDocument& configuration,
                        const AppInfoTexts& values) {
    try {
        database::TSQLiteDatabase productDatabase(installFolder + "\\data\\Maindb.db", kProductDatabasePassword);
        const std::wstring statement = BuildAppInfoUpdate(configuration, values);
        // Passing the text through code page 936 and back replaces characters that code page
        // lacks, and the result is sent to SQLite as UTF-8.
        productDatabase.ExecSQL(framework::WideToUtf8(framework::Cp936ToWide(framework::WideToCp936(statement))));
        return true;
    } catch (const std::exception&) {
        // The install step reports the failure; nothing is shown here.
        return false;
    }
}

}  // namespace installer
