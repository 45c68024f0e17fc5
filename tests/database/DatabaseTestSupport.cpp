/*
 * Helpers shared by the database tests: a temporary folder per test, a thin engine connection that
 * is optionally keyed, raw file reading, and a sample table with a digest of its content. A test
 * takes paths from a TempFolder and opens Connections on them. It fills the table and records the
 * digest, then searches the raw file bytes for marker text and compares the digest again after
 * reopening.
 */
#include "tests/database/DatabaseTestSupport.h"

#include "database/SQLite3.h"
#include "framework/CodePage.h"
#include "framework/File.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace database::testing {

TempFolder::TempFolder() {
    // The process id together with a counter shared by every instance keeps folders apart, both
    // within one run and across concurrent runs; the second folder of process 400 is
    // aldenfor-db-400-2.
    static std::atomic<int> counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            (L"aldenfor-db-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;  // a leftover temporary folder harms no later run
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Utf8(std::wstring_view name) const { return framework::WideToUtf8(Path(name).wstring()); }

Connection::Connection(const std::string& utf8Name) {
    const int rc = sqlite3_open_v2(utf8Name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                                   nullptr);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + utf8Name + ": " + sqlite3_errstr(rc));
}

// The key is set right after the open, before any statement has read a page.
Connection::Connection(const std::string& utf8Name, std::string_view password) : Connection(utf8Name) {
    sqlite3_key(db_, password.data(), static_cast<int>(password.size()));
}

Connection::~Connection() { sqlite3_close(db_); }

int Connection::Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

void Connection::MustExec(const std::string& sql) {
    // An ASSERT in a void helper ends only this call, so the calling test goes on after the
    // failure is recorded.
    ASSERT_EQ(Exec(sql), SQLITE_OK) << sql << ": " << ErrorMessage();
}

std::string Connection::Text(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
    std::string result;
    // Only the first row is stepped. An empty result or a NULL column gives an empty string, and
    // any error gives the engine's message, so callers compare a single string in every case.
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            result = text ? reinterpret_cast<const char*>(text) : "";
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    if (rc != SQLITE_OK) result = ErrorMessage();
    // Finalizing also runs when prepare failed and left statement null.
    sqlite3_finalize(statement);
    return result;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    // Sharing read and write access lets the file be read while a connection or another process
    // still holds it open.
    framework::File file = framework::File::OpenRead(path.wstring(), FILE_SHARE_READ | FILE_SHARE_WRITE);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadExact(bytes.data(), bytes.size());
    return bytes;
}

bool Contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

void FillSampleTable(Connection& connection, int rows) {
    connection.MustExec("CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT);"
                        "CREATE INDEX t_body ON t(body);");
    // The recursive CTE counts from 1 to rows. Row 1's body is "row-marker 1 " followed by 80 hex
    // digits from 40 random bytes, 93 characters in all. The index on body puts the marker into
    // index pages too.
    connection.MustExec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(rows) +
                        ") INSERT INTO t SELECT i, printf('row-marker %d %s', i, hex(randomblob(40))) FROM n;");
}

std::string SampleTableDigest(Connection& connection) {
    // Joins the row count, the total body length and the last 8 characters of every body in id
    // order, so lost, changed or reordered rows change the result.
    return connection.Text("SELECT count(*) || ':' || sum(length(body)) || ':' || group_concat(substr(body, -8), '') "
                           "FROM (SELECT body FROM t ORDER BY id)");
}

}  // namespace database::testing
