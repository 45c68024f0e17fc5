#pragma once

#include <sqlite3.h>

// The page codec's entry points, in the engine's naming and calling
// convention (defined in Codec.cpp).
extern "C" {
// Attaches the codec to the main database of `db` with the first keyLength
// bytes of `key` as password; without a key (null or keyLength <= 0)
// nothing changes. Always returns SQLITE_OK: a wrong password shows at the
// first read as "file is encrypted or is not a database".
int sqlite3_key(sqlite3* db, const void* key, int keyLength);
// Rewrites every page of the main database under a new password, or plain
// (no key), or encrypted for the first time, in one transaction; page images
// in the journal keep the old key. Returns the engine's result code; on
// failure the database keeps its old key.
int sqlite3_rekey(sqlite3* db, const void* key, int keyLength);
}

namespace database {

// The engine's entry points that the program calls, bound once.
struct SQLite3Entries {
    decltype(&::sqlite3_create_function) sqlite3_create_function;
    decltype(&::sqlite3_value_type) sqlite3_value_type;
    decltype(&::sqlite3_result_text) sqlite3_result_text;
    decltype(&::sqlite3_value_text) sqlite3_value_text;
    decltype(&::sqlite3_value_int) sqlite3_value_int;
    decltype(&::sqlite3_open) sqlite3_open;
    decltype(&::sqlite3_close) sqlite3_close;
    decltype(&::sqlite3_exec) sqlite3_exec;
    decltype(&::sqlite3_libversion) sqlite3_libversion;
    decltype(&::sqlite3_errmsg) sqlite3_errmsg;
    decltype(&::sqlite3_errcode) sqlite3_errcode;
    decltype(&::sqlite3_free) sqlite3_free;
    decltype(&::sqlite3_get_table) sqlite3_get_table;
    decltype(&::sqlite3_free_table) sqlite3_free_table;
    decltype(&::sqlite3_complete) sqlite3_complete;
    decltype(&::sqlite3_last_insert_rowid) sqlite3_last_insert_rowid;
    decltype(&::sqlite3_interrupt) sqlite3_interrupt;
    decltype(&::sqlite3_busy_handler) sqlite3_busy_handler;
    decltype(&::sqlite3_busy_timeout) sqlite3_busy_timeout;
    decltype(&::sqlite3_changes) sqlite3_changes;
    decltype(&::sqlite3_total_changes) sqlite3_total_changes;
    decltype(&::sqlite3_prepare) sqlite3_prepare;
    decltype(&::sqlite3_column_count) sqlite3_column_count;
    decltype(&::sqlite3_column_name) sqlite3_column_name;
    decltype(&::sqlite3_column_decltype) sqlite3_column_decltype;
    decltype(&::sqlite3_step) sqlite3_step;
    decltype(&::sqlite3_data_count) sqlite3_data_count;
    decltype(&::sqlite3_column_blob) sqlite3_column_blob;
    decltype(&::sqlite3_column_bytes) sqlite3_column_bytes;
    decltype(&::sqlite3_column_double) sqlite3_column_double;
    decltype(&::sqlite3_column_int) sqlite3_column_int;
    decltype(&::sqlite3_column_text) sqlite3_column_text;
    decltype(&::sqlite3_column_type) sqlite3_column_type;
    decltype(&::sqlite3_column_int64) sqlite3_column_int64;
    decltype(&::sqlite3_finalize) sqlite3_finalize;
    decltype(&::sqlite3_reset) sqlite3_reset;
    decltype(&::sqlite3_bind_blob) sqlite3_bind_blob;
    decltype(&::sqlite3_bind_text) sqlite3_bind_text;
    decltype(&::sqlite3_key) sqlite3_key;
    decltype(&::sqlite3_rekey) sqlite3_rekey;
};

// The table. The engine is linked into the program, so binding is taking
// each function's address and cannot fail.
const SQLite3Entries& SQLite3();

}  // namespace database
