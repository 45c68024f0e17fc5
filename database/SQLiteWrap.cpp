#include "database/SQLiteWrap.h"

#include "database/SQLite3.h"
#include "framework/CodePage.h"

namespace database {
namespace {

// Deleter for statements; unique_ptr never calls it for a null statement, so an unprepared
// statement is never finalized.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { SQLite3().sqlite3_finalize(statement); }
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

void TSQLiteDatabase::Closer::operator()(sqlite3* handle) const {
    // Every statement is finalized before its routine returns, so closing
    // cannot be refused as busy.
    SQLite3().sqlite3_close(handle);
}

TSQLiteDatabase::TSQLiteDatabase(const std::string& fileName, const std::string& password) {
    sqlite3* handle = nullptr;
    const int rc = SQLite3().sqlite3_open(framework::Cp936ToUtf8(fileName).c_str(), &handle);
    // Taken into handle_ before the result is checked: a throw from the constructor still destroys
    // handle_, so a handle left by a failed open is closed.
    handle_.reset(handle);
    if (rc != SQLITE_OK) {
        const std::string reason = handle ? SQLite3().sqlite3_errmsg(handle) : "unknown error";
        throw ESQLiteException("Failed to open database " + Quoted(framework::Cp936ToUtf8(fileName)) + " : " +
                               reason);
    }
    if (!SetKey(password)) throw ESQLiteException("Failed to open database wrong password");
    ExecSQL("PRAGMA SYNCHRONOUS=NORMAL;");
    ExecSQL("PRAGMA temp_store = MEMORY;");
}

bool TSQLiteDatabase::SetKey(const std::string& password) {
    return SQLite3().sqlite3_key(handle_.get(), password.data(), static_cast<int>(password.size())) == SQLITE_OK;
}

void TSQLiteDatabase::ExecSQL(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = SQLite3().sqlite3_prepare(handle_.get(), sql.c_str(), -1, &raw, &tail);
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(raw);
    if (rc != SQLITE_OK) RaiseError("Error executing SQL", sql);
    // SQL that is empty or only a comment prepares with SQLITE_OK but yields no statement; the
    // error code is then SQLITE_OK, so the message ends in "No message".
    if (!statement) RaiseError("Could not prepare SQL statement", sql);
    if (SQLite3().sqlite3_step(statement.get()) != SQLITE_DONE) RaiseError("Error executing SQL statement", sql);
}

void TSQLiteDatabase::RaiseError(const std::string& msg, const std::string& sql) const {
    const int code = SQLite3().sqlite3_errcode(handle_.get());
    // The engine's text for this code names no other cause than encryption
    // here; it is given in the words that the program has always used.
    const char* reason = code == SQLITE_OK       ? "No message"
                         : code == SQLITE_NOTADB ? "file is encrypted or is not a database"
                                                 : SQLite3().sqlite3_errmsg(handle_.get());
    throw ESQLiteException(msg + " " + Quoted(sql) + " : " + reason);
}

}  // namespace database
