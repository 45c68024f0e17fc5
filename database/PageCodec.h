#pragma once

#include "database/PageTransform.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace database {

// The keys of one database file and the page transforms its file and its
// rollback journal apply. The read key decrypts what is on disk and
// encrypts journal images (they are the file's old pages); the write key
// encrypts pages written to the database file. The two differ only while a
// rekey runs. Used under the connection's mutex; not thread-safe itself.
class PageCodec {
public:
    bool IsEncrypted() const { return isEncrypted_; }

    // Both keys from a password.
    void Attach(std::span<const uint8_t> password);
    // The flags and both keys of another database's codec.
    void ShareKeysOf(const PageCodec& other);

    // A rekey in three steps: StartRekey sets the write key (none: the pages
    // are written plain), then every page is rewritten, then FinishRekey
    // keeps the new key on success or the old one on failure. StartRekey
    // returns false when there is nothing to do (no key before or after).
    bool StartRekey(std::optional<DatabaseKey> newKey);
    void FinishRekey(bool succeeded);

    // A page read from the database file, in place.
    void DecryptFromFile(uint32_t page, std::span<uint8_t> data);
    // A page image read from the rollback journal, in place.
    void DecryptFromJournal(uint32_t page, std::span<uint8_t> data);
    // The bytes to store for a page written to the database file or to the
    // journal: `data` itself, or the work buffer holding its encryption.
    std::span<const uint8_t> EncryptForFile(uint32_t page, std::span<const uint8_t> data);
    std::span<const uint8_t> EncryptForJournal(uint32_t page, std::span<const uint8_t> data);
    // The database file's lock was released: any rollback has ended.
    void ForgetRestoredPage() { pageBeingRestored_.reset(); }

private:
    std::span<const uint8_t> EncryptInto(const DatabaseKey& key, uint32_t page, std::span<const uint8_t> data);
    void Deactivate();

    bool isEncrypted_ = false;
    bool hasReadKey_ = false;
    DatabaseKey readKey_{};
    bool hasWriteKey_ = false;
    DatabaseKey writeKey_{};
    // Encrypted output, so that the engine's own page image stays plain.
    // Grows to the largest page written and is reused for every page.
    std::vector<uint8_t> work_;
    // A rollback writes back the image it has just read from the journal:
    // that page returns to the file under the read key, the key it had
    // before the transaction, even while a rekey is changing the write key.
    std::optional<uint32_t> pageBeingRestored_;
};

}  // namespace database
