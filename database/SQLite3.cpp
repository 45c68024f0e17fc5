/*
 * Hands out one table of the engine's C entry points, including sqlite3_key and sqlite3_rekey,
 * built once and shared by reference.
 */
#include "database/SQLite3.h"

namespace database {

const SQLite3Entries& SQLite3() {
    // Function addresses are constant expressions, so the table is constant-initialised with no
    // start-up ordering concerns. Entries bind by position, so their order must follow the
    // SQLite3Entries fields.
    static constexpr SQLite3Entries entries = {
        &::sqlite3_create_function, &::sqlite3_value_type,        &::sqlite3_result_text,
        &::sqlite3_value_text,      &::sqlite3_value_int,         &::sqlite3_open,
        &::sqlite3_close,           &::sqlite3_exec,              &::sqlite3_libversion,
        &::sqlite3_errmsg,          &::sqlite3_errcode,           &::sqlite3_free,
        &::sqlite3_get_table,       &::sqlite3_free_table,        &::sqlite3_complete,
        &::sqlite3_last_insert_rowid, &::sqlite3_interrupt,       &::sqlite3_busy_handler,
        &::sqlite3_busy_timeout,    &::sqlite3_changes,           &::sqlite3_total_changes,
        &::sqlite3_prepare,         &::sqlite3_column_count,      &::sqlite3_column_name,
        &::sqlite3_column_decltype, &::sqlite3_step,              &::sqlite3_data_count,
        &::sqlite3_column_blob,     &::sqlite3_column_bytes,      &::sqlite3_column_double,
        &::sqlite3_column_int,      &::sqlite3_column_text,       &::sqlite3_column_type,
        &::sqlite3_column_int64,    &::sqlite3_finalize,          &::sqlite3_reset,
        &::sqlite3_bind_blob,       &::sqlite3_bind_text,         &::sqlite3_key,
        &::sqlite3_rekey};
    return entries;
}

}  // namespace database
