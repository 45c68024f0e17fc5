/*
 * Keeps one database's read and write keys and applies them to pages moving between the engine,
 * the database file and its journal, leaving the cipher itself to PageTransform. A rekey runs
 * StartRekey, then the page rewrites, then FinishRekey. A rollback write-back is recognised
 * because it targets the page last read from the journal.
 */
#include "database/PageCodec.h"

namespace database {

void PageCodec::Attach(std::span<const uint8_t> password) {
    isEncrypted_ = hasReadKey_ = hasWriteKey_ = true;
    readKey_ = writeKey_ = DeriveDatabaseKey(password);
}

void PageCodec::ShareKeysOf(const PageCodec& other) {
    isEncrypted_ = other.isEncrypted_;
    hasReadKey_ = other.hasReadKey_;
    readKey_ = other.readKey_;
    hasWriteKey_ = other.hasWriteKey_;
    writeKey_ = other.writeKey_;
}

bool PageCodec::StartRekey(std::optional<DatabaseKey> newKey) {
    if (!newKey && !isEncrypted_) return false;
    if (!isEncrypted_) {
        isEncrypted_ = true;
        // A plain file gaining a key has no read key, so pages still on disk read, and journal,
        // unchanged.
        hasReadKey_ = false;
    }
    hasWriteKey_ = newKey.has_value();
    if (newKey) writeKey_ = *newKey;
    return true;
}

void PageCodec::FinishRekey(bool succeeded) {
    // Success keeps the write key and failure the read key. When the kept side is none, as after
    // successfully removing a key, the codec goes plain.
    if (succeeded ? hasWriteKey_ : hasReadKey_) {
        if (succeeded) readKey_ = writeKey_;
        writeKey_ = readKey_;
        hasReadKey_ = hasWriteKey_ = true;
    } else {
        Deactivate();
    }
}

void PageCodec::Deactivate() {
    isEncrypted_ = hasReadKey_ = hasWriteKey_ = false;
    readKey_ = writeKey_ = DatabaseKey{};
}

void PageCodec::DecryptFromFile(uint32_t page, std::span<uint8_t> data) {
    if (isEncrypted_ && hasReadKey_) DecryptPage(readKey_, page, data);
}

void PageCodec::DecryptFromJournal(uint32_t page, std::span<uint8_t> data) {
    pageBeingRestored_ = page;
    if (isEncrypted_ && hasReadKey_) DecryptPage(readKey_, page, data);
}

std::span<const uint8_t> PageCodec::EncryptForFile(uint32_t page, std::span<const uint8_t> data) {
    // Cleared on every write, so only the write that directly follows the journal read counts as
    // restoring.
    const bool restoring = pageBeingRestored_ == page;
    pageBeingRestored_.reset();
    if (!isEncrypted_) return data;
    if (restoring) return hasReadKey_ ? EncryptInto(readKey_, page, data) : data;
    return hasWriteKey_ ? EncryptInto(writeKey_, page, data) : data;
}

std::span<const uint8_t> PageCodec::EncryptForJournal(uint32_t page, std::span<const uint8_t> data) {
    if (!isEncrypted_ || !hasReadKey_) return data;
    return EncryptInto(readKey_, page, data);
}

std::span<const uint8_t> PageCodec::EncryptInto(const DatabaseKey& key, uint32_t page, std::span<const uint8_t> data) {
    // The returned span aliases work_ and is overwritten by the next encryption.
    if (work_.size() < data.size()) work_.resize(data.size());
    std::span<uint8_t> out(work_.data(), data.size());
    EncryptPage(key, page, data, out);
    return out;
}

}  // namespace database
