// database_crash_child <database> <password> <ready event>
//
// Opens the encrypted database, runs a write transaction large enough for
// pages to reach the file before the commit, signals the event and waits to
// be killed: the test's picture of a crash in the middle of a transaction.
#include "database/SQLite3.h"
#include "framework/CodePage.h"

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open(framework::WideToUtf8(argv[1]).c_str(), &db) != SQLITE_OK) return 1;
    const std::string password = framework::WideToUtf8(argv[2]);
    sqlite3_key(db, password.data(), static_cast<int>(password.size()));
    const char* transaction =
        "PRAGMA cache_size = 10;"
        "BEGIN;"
        "UPDATE t SET body = 'rewritten ' || id;"
        "INSERT INTO t(body) SELECT body FROM t;";
    if (sqlite3_exec(db, transaction, nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (!ready || !SetEvent(ready)) return 1;
    Sleep(INFINITE);
    return 0;
}
