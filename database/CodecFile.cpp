/*
 * Wraps a lower sqlite3_file so that database pages and rollback-journal page images pass through
 * a PageCodec, while other files pass straight through. Page-sized database reads decrypt in
 * place, and writes hand the codec's output down to the lower file. Small reads inside the first
 * 512 bytes decrypt as a prefix of page 1. A journal file uses the codec of its database file
 * (database_) and gets each image's page number from the 4-byte field just before it, cached from
 * the last read or write. A process-wide registry keyed by connection lets attached databases
 * borrow the main file's keys; for encrypted databases, file controls refuse WAL mode and memory
 * mapping.
 */
#include "database/CodecFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace database {
namespace {

// Each connection's main database file, whose keys its attached databases
// take over. Entries live from ServeAsMainOf until that file closes.
struct MainDatabaseRegistry {
    // Guards the map, which files belonging to different connections and threads reach
    // concurrently.
    std::mutex mutex;
    std::map<sqlite3*, CodecFile*> files;
};

MainDatabaseRegistry& MainDatabases() {
    // A function-local static is constructed on first use, so it exists before any file registers
    // itself.
    static MainDatabaseRegistry registry;
    return registry;
}

constexpr sqlite3_int64 kJournalRecordAlignment = 8;
constexpr int kPageNumberSize = 4;

bool IsPageAccess(int amount, sqlite3_int64 offset) {
    // Accepts only a valid page size at a non-negative multiple of itself, with the page index
    // below the uint32 maximum so that offset / amount + 1 fits a page number. Example: 4096 bytes
    // at offset 8192 is page 3.
    return IsPageSize(static_cast<size_t>(amount)) && offset >= 0 && offset % amount == 0 &&
           offset / amount < std::numeric_limits<uint32_t>::max();
}

bool IsJournalImage(int amount, sqlite3_int64 offset) {
    // A journal image is a page-sized access at an offset 4 past a multiple of 8, which is the
    // spot just after a 4-byte page number.
    return IsPageSize(static_cast<size_t>(amount)) && offset % kJournalRecordAlignment == kPageNumberSize;
}

// Decrypts the whole blocks that the file held and zero-fills the rest, as
// the engine expects of a short read.
template <typename Decrypt>
void DecryptPresent(std::span<uint8_t> data, size_t present, Decrypt decrypt) {
    // Rounds down to whole blocks and zeroes the rest before decrypting. Example: with 1000 of
    // 1024 bytes present, bytes 0 to 991 decrypt and 992 to 1023 become zero, including 8 bytes
    // that were read.
    const size_t usable = present - present % kAesBlockSize;
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(usable), data.end(), 0);
    decrypt(data.first(usable));
}

// A PRAGMA passed to the file: [1] its name, [2] its value or null.
bool SetsPragma(char** pragma, const char* name) {
    return pragma[1] && sqlite3_stricmp(pragma[1], name) == 0 && pragma[2];
}

// The page size that page 1's header declares (0 when it is not set).
size_t DeclaredPageSize(const uint8_t* page1) {
    // Offset 16 of page 1 is where the database header stores the page size.
    constexpr size_t kPageSizeOffset = 16;
    return static_cast<size_t>(page1[kPageSizeOffset]) << 8 | static_cast<size_t>(page1[kPageSizeOffset + 1]) << 16;
}

}  // namespace

CodecFile::CodecFile(sqlite3_file* lower, FileRole role, CodecFile* database)
    : lower_(lower), role_(role), database_(database) {}

CodecFile::~CodecFile() {
    // Only a file that registered itself has entries to remove. All of its entries go, because
    // several connections may map to it.
    if (!servesAsMain_) return;
    // Connections sharing one cache share this file: forget it for all.
    MainDatabaseRegistry& registry = MainDatabases();
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.files, [this](const auto& entry) { return entry.second == this; });
}

void CodecFile::UseOwnKey(std::string_view password) {
    // ownKey_ stops FileControl from adopting the main database's keys. An empty password leaves
    // the codec as it was.
    ownKey_ = true;
    if (!password.empty()) {
        codec_.Attach(std::span(reinterpret_cast<const uint8_t*>(password.data()), password.size()));
    }
}

void CodecFile::ServeAsMainOf(sqlite3* connection) {
    MainDatabaseRegistry& registry = MainDatabases();
    std::lock_guard lock(registry.mutex);
    // A later call for the same connection replaces that connection's earlier entry.
    registry.files[connection] = this;
    servesAsMain_ = true;
}

void CodecFile::TakeMainKeys(sqlite3* connection) {
    MainDatabaseRegistry& registry = MainDatabases();
    std::lock_guard lock(registry.mutex);
    auto entry = registry.files.find(connection);
    // Does nothing when the connection has no registered main file or the main file is this file.
    // Keys are shared only when the main file is encrypted.
    if (entry == registry.files.end() || entry->second == this) return;
    if (entry->second->codec_.IsEncrypted()) codec_.ShareKeysOf(entry->second->codec_);
}

int CodecFile::Read(void* buffer, int amount, sqlite3_int64 offset) {
    switch (role_) {
    case FileRole::Database:
        return ReadDatabase(static_cast<uint8_t*>(buffer), amount, offset);
    case FileRole::Journal:
        return ReadJournal(static_cast<uint8_t*>(buffer), amount, offset);
    case FileRole::Other:
        break;
    }
    return LowerRead(buffer, amount, offset);
}

int CodecFile::Write(const void* buffer, int amount, sqlite3_int64 offset) {
    switch (role_) {
    case FileRole::Database:
        return WriteDatabase(static_cast<const uint8_t*>(buffer), amount, offset);
    case FileRole::Journal:
        return WriteJournal(static_cast<const uint8_t*>(buffer), amount, offset);
    case FileRole::Other:
        break;
    }
    return LowerWrite(buffer, amount, offset);
}

int CodecFile::ReadDatabase(uint8_t* buffer, int amount, sqlite3_int64 offset) {
    // An unencrypted database passes through unchanged. For an encrypted one, the only non-page
    // reads allowed are those that fit inside the first 512 bytes, such as a 100-byte header read
    // at offset 0.
    if (!codec_.IsEncrypted()) return LowerRead(buffer, amount, offset);
    if (!IsPageAccess(amount, offset)) {
        if (offset >= 0 && offset + amount <= static_cast<sqlite3_int64>(kMinPageSize)) {
            return ReadDatabaseHeader(buffer, amount, offset);
        }
        return SQLITE_IOERR_READ;
    }
    const int rc = LowerRead(buffer, amount, offset);
    size_t present = static_cast<size_t>(amount);
    // On a short read, the file size gives how much is real. The lower rc is still returned, so
    // the engine sees a short read with a zeroed tail.
    if (rc == SQLITE_IOERR_SHORT_READ) {
        if (const int sizeRc = BytesPresent(amount, offset, present)) return sizeRc;
    } else if (rc != SQLITE_OK) {
        return rc;
    }
    const auto page = static_cast<uint32_t>(offset / amount + 1);
    DecryptPresent(std::span(buffer, static_cast<size_t>(amount)), present,
                   [&](std::span<uint8_t> data) { codec_.DecryptFromFile(page, data); });
    return rc;
}

// Reads within the first 512 bytes (the smallest page) come before the page
// size is known or look at page 1's header; they decrypt as a prefix of
// page 1.
int CodecFile::ReadDatabaseHeader(uint8_t* buffer, int amount, sqlite3_int64 offset) {
    uint8_t prefix[kMinPageSize];
    const auto end = static_cast<size_t>(offset + amount);
    // Rounds the end up to a whole block and always reads from offset 0. Example: 4 bytes at
    // offset 24 end at 28, so 32 bytes are read and decrypted as page 1.
    const size_t length = (end + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
    const int rc = LowerRead(prefix, static_cast<int>(length), 0);
    size_t present = length;
    if (rc == SQLITE_IOERR_SHORT_READ) {
        if (const int sizeRc = BytesPresent(static_cast<int>(length), 0, present)) return sizeRc;
    } else if (rc != SQLITE_OK) {
        return rc;
    }
    DecryptPresent(std::span(prefix, length), present,
                   [&](std::span<uint8_t> data) { codec_.DecryptFromFile(1, data); });
    std::memcpy(buffer, prefix + offset, static_cast<size_t>(amount));
    const size_t usable = present - present % kAesBlockSize;
    // Reports a short read when the requested bytes reach past the decrypted whole blocks.
    return end <= usable ? SQLITE_OK : SQLITE_IOERR_SHORT_READ;
}

int CodecFile::WriteDatabase(const uint8_t* buffer, int amount, sqlite3_int64 offset) {
    if (!codec_.IsEncrypted()) return LowerWrite(buffer, amount, offset);
    // An encrypted database accepts only whole-page writes.
    if (!IsPageAccess(amount, offset)) return SQLITE_IOERR_WRITE;
    // Changing the page size (a backup or VACUUM) writes pages in the old
    // size under a header that declares the new one: they would not decrypt.
    const size_t declared = offset == 0 ? DeclaredPageSize(buffer) : 0;
    if (IsPageSize(declared) && declared != static_cast<size_t>(amount)) return SQLITE_IOERR_WRITE;
    const auto page = static_cast<uint32_t>(offset / amount + 1);
    const std::span<const uint8_t> stored =
        codec_.EncryptForFile(page, std::span(buffer, static_cast<size_t>(amount)));
    return LowerWrite(stored.data(), amount, offset);
}

int CodecFile::ReadJournal(uint8_t* buffer, int amount, sqlite3_int64 offset) {
    const int rc = LowerRead(buffer, amount, offset);
    // A 4-byte access is a record's page number; it is cached so that the image read that follows
    // needs no extra read.
    if (amount == kPageNumberSize) {
        if (rc == SQLITE_OK) RememberPageNumber(buffer, offset);
        return rc;
    }
    // Other journal reads are returned raw unless the journal is encrypted and the access is a
    // page image.
    if (!JournalEncrypted() || !IsJournalImage(amount, offset)) return rc;
    size_t present = static_cast<size_t>(amount);
    if (rc == SQLITE_IOERR_SHORT_READ) {
        if (const int sizeRc = BytesPresent(amount, offset, present)) return sizeRc;
    } else if (rc != SQLITE_OK) {
        return rc;
    }
    uint32_t page = 0;
    if (const int pageRc = PageNumberBefore(offset, page)) return pageRc;
    DecryptPresent(std::span(buffer, static_cast<size_t>(amount)), present,
                   [&](std::span<uint8_t> data) { database_->codec_.DecryptFromJournal(page, data); });
    return rc;
}

int CodecFile::WriteJournal(const uint8_t* buffer, int amount, sqlite3_int64 offset) {
    // Remembering the page number here lets the image write that follows find it without reading
    // the file.
    if (amount == kPageNumberSize) {
        RememberPageNumber(buffer, offset);
    } else if (JournalEncrypted() && IsJournalImage(amount, offset)) {
        uint32_t page = 0;
        // A page number that cannot be found makes the image write fail rather than be stored.
        if (PageNumberBefore(offset, page) != SQLITE_OK) return SQLITE_IOERR_WRITE;
        const std::span<const uint8_t> stored =
            database_->codec_.EncryptForJournal(page, std::span(buffer, static_cast<size_t>(amount)));
        return LowerWrite(stored.data(), amount, offset);
    }
    return LowerWrite(buffer, amount, offset);
}

void CodecFile::RememberPageNumber(const uint8_t* bytes, sqlite3_int64 offset) {
    // The offset is stored with the number so PageNumberBefore can tell whether the cache belongs
    // to the image at hand.
    pageNumberOffset_ = offset;
    pageNumber_ = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                  static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

int CodecFile::PageNumberBefore(sqlite3_int64 offset, uint32_t& page) {
    const sqlite3_int64 numberOffset = offset - kPageNumberSize;
    // A cache miss reads the number from the lower file. A short read becomes SQLITE_IOERR_READ,
    // since a missing page number cannot be zero-filled the way page data is.
    if (numberOffset != pageNumberOffset_) {
        uint8_t bytes[kPageNumberSize];
        const int rc = LowerRead(bytes, kPageNumberSize, numberOffset);
        if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : rc;
        RememberPageNumber(bytes, numberOffset);
    }
    page = pageNumber_;
    return SQLITE_OK;
}

int CodecFile::Unlock(int level) {
    const int rc = lower_->pMethods->xUnlock(lower_, level);
    // A database file tells its codec after every unlock, whatever the lower call returned.
    if (role_ == FileRole::Database) codec_.ForgetRestoredPage();
    return rc;
}

int CodecFile::FileControl(int op, void* arg) {
    // For SQLITE_FCNTL_PDB the argument points at the connection's sqlite3 handle, which
    // identifies the registry entry to take keys from.
    if (op == SQLITE_FCNTL_PDB && role_ == FileRole::Database && !ownKey_) {
        TakeMainKeys(*static_cast<sqlite3**>(arg));
    } else if (op == SQLITE_FCNTL_PRAGMA && IsEncryptedDatabase()) {
        char** pragma = static_cast<char**>(arg);
        // A write-ahead log would hold plain pages.
        if (SetsPragma(pragma, "journal_mode") && sqlite3_stricmp(pragma[2], "wal") == 0) {
            pragma[0] = sqlite3_mprintf("an encrypted database cannot use the WAL journal mode");
            return SQLITE_ERROR;
        }
        // Pages are encrypted whole, so a stored encrypted database keeps its
        // page size: the setting is taken and ignored, and VACUUM keeps the size.
        if (SetsPragma(pragma, "page_size")) {
            sqlite3_int64 size = 0;
            if (lower_->pMethods->xFileSize(lower_, &size) != SQLITE_OK || size > 0) return SQLITE_OK;
        }
    }
    return lower_->pMethods->xFileControl(lower_, op, arg);
}

int CodecFile::Fetch(sqlite3_int64 offset, int amount, void** page) {
    // A mapped page would reach the engine without passing through the codec.
    if (IsEncryptedDatabase() || lower_->pMethods->iVersion < 3) {
        *page = nullptr;
        return SQLITE_OK;
    }
    return lower_->pMethods->xFetch(lower_, offset, amount, page);
}

int CodecFile::LowerRead(void* buffer, int amount, sqlite3_int64 offset) {
    return lower_->pMethods->xRead(lower_, buffer, amount, offset);
}

int CodecFile::LowerWrite(const void* buffer, int amount, sqlite3_int64 offset) {
    return lower_->pMethods->xWrite(lower_, buffer, amount, offset);
}

int CodecFile::BytesPresent(int amount, sqlite3_int64 offset, size_t& present) {
    sqlite3_int64 size = 0;
    if (const int rc = lower_->pMethods->xFileSize(lower_, &size)) return rc;
    // Clamps the bytes left in the file to the range [0, amount]. Example: a file of 5000 bytes
    // read at offset 4096 for 1024 bytes gives 904.
    present = static_cast<size_t>(std::clamp<sqlite3_int64>(size - offset, 0, amount));
    return SQLITE_OK;
}

}  // namespace database
