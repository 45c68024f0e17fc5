// An encrypted database file and its rollback journal as the page codec
// reads them for the engine: the header within page 1, whole pages, short
// files, journal records with their page numbers. Every page that the file
// holds whole must encrypt back to the stored bytes.
//
// The input: a password, the page size, a list of reads, then the bytes of
// the database file and of the journal (see below).
#include "database/CodecFile.h"
#include "database/PageTransform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A file in memory behind the sqlite3_file interface, reading as the
// engine's own files do: a short read zero-fills and says so.
struct MemoryFile {
    sqlite3_file base;
    std::vector<uint8_t>* bytes;
};

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    const std::vector<uint8_t>& bytes = *reinterpret_cast<MemoryFile*>(file)->bytes;
    if (offset < 0) return SQLITE_IOERR_READ;
    const size_t start = std::min<size_t>(static_cast<size_t>(offset), bytes.size());
    const size_t got = std::min<size_t>(bytes.size() - start, static_cast<size_t>(amount));
    if (got > 0) std::memcpy(buffer, bytes.data() + start, got);
    std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(amount) - got);
    return got == static_cast<size_t>(amount) ? SQLITE_OK : SQLITE_IOERR_SHORT_READ;
}
int Write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_IOERR_WRITE; }
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    *size = static_cast<sqlite3_int64>(reinterpret_cast<MemoryFile*>(file)->bytes->size());
    return SQLITE_OK;
}
int Unlock(sqlite3_file*, int) { return SQLITE_OK; }

const sqlite3_io_methods kMethods = [] {
    sqlite3_io_methods methods{};
    methods.iVersion = 1;
    methods.xRead = Read;
    methods.xWrite = Write;
    methods.xFileSize = FileSize;
    methods.xUnlock = Unlock;
    return methods;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A password (a length byte, then its bytes), the page size (512 shifted
    // by 0 to 4: larger pages only cost time, the codec treats every size
    // alike, and the product's database has 4 KiB pages), the reads (a
    // count byte, then a byte each), the share of the rest that is the
    // database file (of 255), the rest.
    size_t at = 0;
    const auto take = [&](size_t count) {
        const size_t taken = std::min(count, size - at);
        at += taken;
        return std::string_view(reinterpret_cast<const char*>(data) + at - taken, taken);
    };
    const auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
    const std::string password(take(byte() % 41));
    const int pageSize = 512 << (byte() % 5);
    const std::string_view readBytes = take(byte() % 9);
    const std::vector<uint8_t> reads(readBytes.begin(), readBytes.end());
    const size_t share = byte();
    const std::string_view rest = take(size);
    const size_t split = rest.size() * share / 255;
    std::vector<uint8_t> databaseBytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(split));
    std::vector<uint8_t> journalBytes(rest.begin() + static_cast<std::ptrdiff_t>(split), rest.end());

    MemoryFile databaseLower{{&kMethods}, &databaseBytes};
    MemoryFile journalLower{{&kMethods}, &journalBytes};
    database::CodecFile databaseFile(&databaseLower.base, database::FileRole::Database, nullptr);
    databaseFile.UseOwnKey(password);
    database::CodecFile journal(&journalLower.base, database::FileRole::Journal, &databaseFile);

    std::vector<uint8_t> buffer(static_cast<size_t>(pageSize));
    for (const uint8_t read : reads) {
        const int kind = read & 3, slot = read >> 2;
        if (kind == 0) {
            // Within the first 512 bytes, as the engine reads the header.
            const int offset = slot * 8, amount = std::min(100, 512 - offset);
            databaseFile.Read(buffer.data(), amount, offset);
        } else if (kind == 1) {
            const sqlite3_int64 offset = static_cast<sqlite3_int64>(slot) * pageSize;
            const int rc = databaseFile.Read(buffer.data(), pageSize, offset);
            const auto page = static_cast<uint32_t>(slot + 1);
            if (rc == SQLITE_OK && databaseFile.IsEncryptedDatabase()) {
                const std::span<const uint8_t> stored = databaseFile.Codec().EncryptForFile(page, buffer);
                if (!std::equal(stored.begin(), stored.end(), databaseBytes.begin() + offset)) __builtin_trap();
            }
        } else if (kind == 2) {
            journal.Read(buffer.data(), 4, slot * 8);
        } else {
            journal.Read(buffer.data(), pageSize, slot * 8 + 4);
        }
    }
    return 0;
}
