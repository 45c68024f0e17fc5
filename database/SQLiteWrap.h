#pragma once

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace database {

// Every failure of TSQLiteDatabase; what() is UTF-8.
class ESQLiteException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One database file, opened (or created) for reading and writing and keyed
// with a password. Used from one thread at a time.
class TSQLiteDatabase {
public:
    // fileName and password are 8-bit text in code page 936. A wrong
    // password is noticed by the first statement that reads the file.
    TSQLiteDatabase(const std::string& fileName, const std::string& password);
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    // Runs one statement, handed to the engine as it stands (UTF-8); it must
    // run to completion without returning a row.
    void ExecSQL(const std::string& sql);
    // Keys the database; false when the engine refuses the key.
    bool SetKey(const std::string& password);
    // Throws ESQLiteException: msg "<sql>" : <the engine's error text>.
    [[noreturn]] void RaiseError(const std::string& msg, const std::string& sql) const;

private:
    struct Closer {
        void operator()(sqlite3* handle) const;
    };
    std::unique_ptr<sqlite3, Closer> handle_;
};

}  // namespace database
