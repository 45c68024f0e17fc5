#pragma once

#include "database/PageCodec.h"

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace database {

enum class FileRole {
    Database,  // a main or attached database file: its pages are transformed
    Journal,   // a rollback journal: the page images it holds are transformed
    Other,     // temporary files, super-journals: passed through
};

// One file opened through the codec VFS, over the file of the VFS below.
//
// The engine reads and writes a database file in whole pages at offsets
// that are multiples of the page size, except for the 100-byte header and
// the 16 bytes at offset 24 that it reads within page 1; those decrypt as a
// prefix of page 1. A rollback journal holds, after each journal header,
// records of a 4-byte big-endian page number, the page image and a 4-byte
// checksum; headers are sector-aligned and records 8-byte multiples, so an
// image is the page-sized access at an offset of 4 modulo 8, and its page
// number is the 4 bytes before it. Any other access to an encrypted
// database file is refused rather than stored plain.
class CodecFile {
public:
    // `lower` is already open; `database` is the database file of a journal.
    CodecFile(sqlite3_file* lower, FileRole role, CodecFile* database);
    ~CodecFile();
    CodecFile(const CodecFile&) = delete;
    CodecFile& operator=(const CodecFile&) = delete;

    sqlite3_file* Lower() const { return lower_; }
    PageCodec& Codec() { return codec_; }
    bool IsEncryptedDatabase() const { return role_ == FileRole::Database && codec_.IsEncrypted(); }

    // A database opened with a `key` URI parameter: that password (an empty
    // one leaves the file plain) instead of the main database's keys.
    void UseOwnKey(std::string_view password);
    // Makes this main database's keys the ones that the databases attached
    // to `connection` without a key of their own take over.
    void ServeAsMainOf(sqlite3* connection);

    int Read(void* buffer, int amount, sqlite3_int64 offset);
    int Write(const void* buffer, int amount, sqlite3_int64 offset);
    int Unlock(int level);
    int FileControl(int op, void* arg);
    int Fetch(sqlite3_int64 offset, int amount, void** page);

private:
    int ReadDatabase(uint8_t* buffer, int amount, sqlite3_int64 offset);
    int ReadDatabaseHeader(uint8_t* buffer, int amount, sqlite3_int64 offset);
    int WriteDatabase(const uint8_t* buffer, int amount, sqlite3_int64 offset);
    int ReadJournal(uint8_t* buffer, int amount, sqlite3_int64 offset);
    int WriteJournal(const uint8_t* buffer, int amount, sqlite3_int64 offset);

    int LowerRead(void* buffer, int amount, sqlite3_int64 offset);
    int LowerWrite(const void* buffer, int amount, sqlite3_int64 offset);
    // How many of `amount` bytes at `offset` the file holds, after a short read.
    int BytesPresent(int amount, sqlite3_int64 offset, size_t& present);
    bool JournalEncrypted() const { return database_ && database_->codec_.IsEncrypted(); }
    void RememberPageNumber(const uint8_t* bytes, sqlite3_int64 offset);
    // The page number of the journal image at `offset`.
    int PageNumberBefore(sqlite3_int64 offset, uint32_t& page);
    void TakeMainKeys(sqlite3* connection);

    sqlite3_file* lower_;
    FileRole role_;
    CodecFile* database_;
    PageCodec codec_;
    bool ownKey_ = false;
    bool servesAsMain_ = false;
    // The last 4-byte value read or written in a journal: the engine writes
    // and reads each record's page number just before its image.
    sqlite3_int64 pageNumberOffset_ = -1;
    uint32_t pageNumber_ = 0;
};

}  // namespace database
