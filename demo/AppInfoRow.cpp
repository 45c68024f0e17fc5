/*
 * Reads the first AppInfo row directly through the engine table, not through TSQLiteDatabase, and
 * turns enciphered values back into text. The connection and the statement each sit in a
 * unique_ptr whose deleter is the engine's close or finalize entry.
 */
#include "demo/AppInfoRow.h"

#include "database/SQLite3.h"
#include "framework/CodePage.h"
#include "installer/UpdateAppInfoTable.h"
#include "installer/uEncrypt.h"

#include <memory>
#include <stdexcept>

namespace demo {
namespace {

// A NULL column yields a null text pointer, which becomes an empty string.
std::string Text(const unsigned char* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadAppInfoRow(const std::wstring& databaseFile) {
    const database::SQLite3Entries& engine = database::SQLite3();
    sqlite3* opened = nullptr;
    const int openResult = engine.sqlite3_open(framework::WideToUtf8(databaseFile).c_str(), &opened);
    const std::unique_ptr<sqlite3, decltype(engine.sqlite3_close)> db(opened, engine.sqlite3_close);
    if (openResult != SQLITE_OK) throw std::runtime_error(engine.sqlite3_errmsg(db.get()));
    const std::string password = installer::kProductDatabasePassword;
    // The key's result is not checked; a wrong password surfaces later, as the prepare or step
    // error.
    engine.sqlite3_key(db.get(), password.data(), static_cast<int>(password.size()));

    sqlite3_stmt* prepared = nullptr;
    if (engine.sqlite3_prepare(db.get(), "SELECT * FROM AppInfo", -1, &prepared, nullptr) != SQLITE_OK) {
        throw std::runtime_error(engine.sqlite3_errmsg(db.get()));
    }
    // Declared after db, so it is destroyed first: the statement is finalized before the
    // connection closes.
    const std::unique_ptr<sqlite3_stmt, decltype(engine.sqlite3_finalize)> statement(prepared,
                                                                                      engine.sqlite3_finalize);
    if (engine.sqlite3_step(statement.get()) != SQLITE_ROW) throw std::runtime_error("table AppInfo has no row");
    std::vector<std::pair<std::string, std::string>> row;
    for (int column = 0; column < engine.sqlite3_column_count(statement.get()); ++column) {
        row.emplace_back(engine.sqlite3_column_name(statement.get(), column),
                         Text(engine.sqlite3_column_text(statement.get(), column)));
    }
    return row;
}

// Stored text is UTF-8, and Decrypt takes and returns code page 936 bytes, so the value goes from
// UTF-8 to 936, through Decrypt with the configuration key, then from 936 to UTF-16.
std::wstring DecipheredValue(const std::string& stored) {
    return framework::Cp936ToWide(installer::Decrypt(framework::Utf8ToCp936(stored), installer::kConfigurationKey));
}

}  // namespace demo
