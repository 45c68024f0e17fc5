#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace database::testing {

// A folder of its own under the system's temporary folder, removed with
// everything in it afterwards.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Root() const { return path_; }
    std::filesystem::path Path(std::wstring_view name) const { return path_ / name; }
    // The path as the engine takes it, UTF-8.
    std::string Utf8(std::wstring_view name) const;

private:
    std::filesystem::path path_;
};

// A raw engine connection (through the codec VFS, URI names allowed).
class Connection {
public:
    explicit Connection(const std::string& utf8Name);
    Connection(const std::string& utf8Name, std::string_view password);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }
    // The result code of running every statement of `sql`.
    int Exec(const std::string& sql);
    // Runs `sql` and fails the test on an error.
    void MustExec(const std::string& sql);
    // The first column of the first row as text; the engine's message on an error.
    std::string Text(const std::string& sql);
    std::string ErrorMessage() const { return sqlite3_errmsg(db_); }

private:
    sqlite3* db_ = nullptr;
};

std::string ReadFileBytes(const std::filesystem::path& path);
bool Contains(std::string_view haystack, std::string_view needle);

// Creates a table t(id, body) of `rows` rows whose bodies hold "row-marker".
void FillSampleTable(Connection& connection, int rows);
// A digest of t's content, to compare before and after.
std::string SampleTableDigest(Connection& connection);

inline constexpr std::string_view kPlainHeader = "SQLite format 3";
inline constexpr std::string_view kRowMarker = "row-marker";

}  // namespace database::testing
