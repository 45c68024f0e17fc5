#include "database/CodecFile.h"
#include "database/CodecVfs.h"
#include "database/PageTransform.h"
#include "database/SQLite3.h"

#include <memory>
#include <optional>
#include <span>

namespace database {
namespace {

// The engine never stores the page holding the lock byte at this offset.
constexpr sqlite3_int64 kLockByteOffset = 0x40000000;

// Codec state changes under the connection's mutex, like every page
// transform.
class ConnectionLock {
public:
    explicit ConnectionLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
    ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

private:
    sqlite3_mutex* mutex_;
};

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

int Prepare(sqlite3* db, const char* sql, Statement& statement) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    statement.reset(raw);
    return rc;
}

int QueryInteger(sqlite3* db, const char* sql, sqlite3_int64& value) {
    Statement statement;
    if (const int rc = Prepare(db, sql, statement)) return rc;
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
    value = sqlite3_column_int64(statement.get(), 0);
    return SQLITE_OK;
}

// A database in WAL mode keeps pages in the log, which is never encrypted.
int RefuseWalMode(sqlite3* db) {
    Statement statement;
    if (const int rc = Prepare(db, "PRAGMA main.journal_mode", statement)) return rc;
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW) return rc;
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    return mode && sqlite3_stricmp(mode, "wal") == 0 ? SQLITE_ERROR : SQLITE_OK;
}

// Fetches every page of the main database and marks it changed, so that the
// commit writes each one through the codec.
int TouchEveryPage(sqlite3* db) {
    sqlite3_int64 pageSize = 0;
    sqlite3_int64 pageCount = 0;
    if (const int rc = QueryInteger(db, "PRAGMA main.page_size", pageSize)) return rc;
    if (const int rc = QueryInteger(db, "PRAGMA main.page_count", pageCount)) return rc;
    if (pageSize <= 0) return SQLITE_CORRUPT;
    const sqlite3_int64 lockBytePage = kLockByteOffset / pageSize + 1;

    Statement touch;
    if (const int rc = Prepare(db, "UPDATE sqlite_dbpage SET data = data WHERE pgno = ?1", touch)) return rc;
    for (sqlite3_int64 page = 1; page <= pageCount; ++page) {
        if (page == lockBytePage) continue;
        sqlite3_bind_int64(touch.get(), 1, page);
        const int rc = sqlite3_step(touch.get());
        sqlite3_reset(touch.get());
        if (rc != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
}

int RewriteEveryPage(sqlite3* db) {
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = TouchEveryPage(db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(db)) {
        // The rekey's own error is the one reported. A rollback that fails
        // here leaves a hot journal, played back at the next lock.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return rc;
}

std::span<const uint8_t> KeyBytes(const void* key, int keyLength) {
    return {static_cast<const uint8_t*>(key), static_cast<size_t>(keyLength)};
}

}  // namespace
}  // namespace database

extern "C" int sqlite3_key(sqlite3* db, const void* key, int keyLength) {
    using namespace database;
    if (!db) return SQLITE_MISUSE;
    if (!key || keyLength <= 0) return SQLITE_OK;
    ConnectionLock lock(db);
    if (CodecFile* file = DatabaseFile(db, "main")) {
        file->Codec().Attach(KeyBytes(key, keyLength));
        file->ServeAsMainOf(db);
    }
    return SQLITE_OK;
}

extern "C" int sqlite3_rekey(sqlite3* db, const void* key, int keyLength) {
    using namespace database;
    if (!db) return SQLITE_MISUSE;
    ConnectionLock lock(db);
    std::optional<DatabaseKey> newKey;
    if (key && keyLength > 0) newKey = DeriveDatabaseKey(KeyBytes(key, keyLength));
    CodecFile* file = DatabaseFile(db, "main");
    if (!file) return newKey ? SQLITE_ERROR : SQLITE_OK;

    PageCodec& codec = file->Codec();
    if (newKey && !codec.IsEncrypted()) {
        if (const int rc = RefuseWalMode(db)) return rc;
    }
    if (!codec.StartRekey(newKey)) return SQLITE_OK;
    file->ServeAsMainOf(db);
    const int rc = RewriteEveryPage(db);
    codec.FinishRekey(rc == SQLITE_OK);
    return rc;
}
