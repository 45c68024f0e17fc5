/*
 * End-to-end tests of the encrypted database through real engine connections in a temporary
 * folder. The fixture creates a sample database under a password and keeps its digest. Each test
 * then works on the raw file bytes, searching them for the plain header or the row marker. It also
 * reopens connections, expecting an ok integrity check and the same digest. The tests cover wrong
 * passwords, journals, page sizes, rekeying and its interruption, attached databases, the refusal
 * of WAL mode, VACUUM, backup, a truncated file and a reader running alongside a writer.
 */
#include "database/SQLite3.h"
#include "framework/CodePage.h"
#include "tests/database/DatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace database::testing {
namespace {

// digest_ holds the digest from the latest CreateSample call; a second call, or a test that edits
// the table, replaces it.
class EncryptedDatabaseTest : public ::testing::Test {
protected:
    // A database of `rows` sample rows under `password` (plain when empty).
    std::string CreateSample(std::wstring_view name, std::string_view password, int rows = 300) {
        const std::string path = folder_.Utf8(name);
        // The connection closes when the function returns, so the file is complete before a test
        // reads its bytes.
        Connection connection(path, password);
        FillSampleTable(connection, rows);
        digest_ = SampleTableDigest(connection);
        return path;
    }

    bool StoredPlain(std::wstring_view name) const {
        // A file counts as plain when it starts with the engine's plain header string.
        return ReadFileBytes(folder_.Path(name)).starts_with(kPlainHeader);
    }

    TempFolder folder_;
    std::string digest_;
};

TEST_F(EncryptedDatabaseTest, FileHoldsNoPlainHeaderOrRowText) {
    const std::string path = CreateSample(L"enc.db", "secret");
    const std::string bytes = ReadFileBytes(folder_.Path(L"enc.db"));
    // The file must exceed ten 4096-byte pages, so the marker search covers table and index pages
    // and not just page 1.
    EXPECT_GT(bytes.size(), 10u * 4096);
    EXPECT_FALSE(Contains(bytes, kPlainHeader));
    EXPECT_FALSE(Contains(bytes, kRowMarker));

    Connection reopened(path, "secret");
    EXPECT_EQ(reopened.Text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(SampleTableDigest(reopened), digest_);
}

TEST_F(EncryptedDatabaseTest, WrongOrMissingPasswordFailsAtTheFirstRead) {
    const std::string path = CreateSample(L"enc.db", "secret");
    // The passwords differ from the right one by case, by a trailing space, or by being empty.
    // Keying still succeeds, and the failure shows only at the first read, as SQLITE_NOTADB.
    for (const char* password : {"Secret", "secret ", ""}) {
        SCOPED_TRACE(password);
        Connection connection(path, password);
        EXPECT_EQ(connection.Exec("SELECT count(*) FROM t"), SQLITE_NOTADB);
    }
}

TEST_F(EncryptedDatabaseTest, JournalHoldsNoPlainPageImages) {
    const std::string path = CreateSample(L"enc.db", "secret");
    Connection connection(path, "secret");
    // A persisted journal keeps its page images after the commit.
    ASSERT_EQ(connection.Text("PRAGMA journal_mode = PERSIST"), "persist");
    connection.MustExec("UPDATE t SET body = 'changed ' || id");
    const std::string journal = ReadFileBytes(folder_.Path(L"enc.db-journal"));
    EXPECT_GT(journal.size(), 10u * 4096);
    EXPECT_FALSE(Contains(journal, kRowMarker));
    EXPECT_EQ(connection.Text("PRAGMA integrity_check"), "ok");
}

TEST_F(EncryptedDatabaseTest, EveryPageSizeWorks) {
    for (int pageSize : {512, 1024, 8192, 65536}) {
        SCOPED_TRACE(pageSize);
        const std::wstring name = L"size" + std::to_wstring(pageSize) + L".db";
        const std::string path = folder_.Utf8(name);
        {
            Connection connection(path, "secret");
            connection.MustExec("PRAGMA page_size = " + std::to_string(pageSize));
            FillSampleTable(connection, 300);
        }
        EXPECT_FALSE(StoredPlain(name));
        Connection reopened(path, "secret");
        EXPECT_EQ(reopened.Text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(reopened.Text("PRAGMA page_size"), std::to_string(pageSize));
        // Keyed before the engine reads the header, whose page size it
        // then does not know yet.
        Connection keyedAtOpen("file:" + path + "?key=secret");
        EXPECT_EQ(keyedAtOpen.Text("PRAGMA integrity_check"), "ok");
    }
}

TEST_F(EncryptedDatabaseTest, RekeyChangesAddsOrRemovesTheEncryption) {
    // An empty password stands for a plain file, so the cases change the key, remove the
    // encryption and add it.
    const struct {
        const char* name;
        const char* oldPassword;
        const char* newPassword;
    } cases[] = {
        {"new password", "old", "new"},
        {"decrypt", "old", ""},
        {"encrypt", "", "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring name = framework::Utf8ToWide(c.name) + L".db";
        const std::string path = CreateSample(name, c.oldPassword);
        {
            Connection connection(path, c.oldPassword);
            const std::string newPassword = c.newPassword;
            ASSERT_EQ(sqlite3_rekey(connection.get(), newPassword.data(), static_cast<int>(newPassword.size())),
                      SQLITE_OK);
            EXPECT_EQ(connection.Text("PRAGMA integrity_check"), "ok");
            EXPECT_EQ(SampleTableDigest(connection), digest_);
        }
        // The file must store the plain header exactly when the new password is empty.
        EXPECT_EQ(StoredPlain(name), std::string(c.newPassword).empty());
        Connection reopened(path, c.newPassword);
        EXPECT_EQ(reopened.Text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(SampleTableDigest(reopened), digest_);
        // The old password is tried only when there was one; a plain source file has no old key to
        // reject.
        if (*c.oldPassword) {
            Connection withOldPassword(path, c.oldPassword);
            EXPECT_EQ(withOldPassword.Exec("SELECT count(*) FROM t"), SQLITE_NOTADB);
        }
    }
}

// The number of progress callbacks (every 10 instructions) that a rekey of
// the file at `path` runs through, measured on a copy.
int RekeyProgressCalls(const TempFolder& folder, const std::string& path) {
    // The rekey runs on a copy so that measuring it leaves the sample file untouched.
    std::filesystem::copy_file(std::filesystem::u8path(path), folder.Path(L"probe.db"));
    Connection probe(folder.Utf8(L"probe.db"), "old");
    int calls = 0;
    sqlite3_progress_handler(
        probe.get(), 10, [](void* count) { return ++*static_cast<int*>(count), 0; }, &calls);
    EXPECT_EQ(sqlite3_rekey(probe.get(), "new", 3), SQLITE_OK);
    return calls;
}

TEST_F(EncryptedDatabaseTest, InterruptedRekeyKeepsTheOldKey) {
    const std::string path = CreateSample(L"enc.db", "old", 2000);
    struct Interruption {
        int calls = 0;
        int limit = 0;
    } interruption;
    // Half the calls of a full rekey; if the probe counts 1000 calls, the limit is 500 and the
    // handler stops the rekey at call 501.
    interruption.limit = RekeyProgressCalls(folder_, path) / 2;
    {
        Connection connection(path, "old");
        // A small cache makes the rekey write pages under the new key before
        // it is interrupted halfway; the rollback must put them back under
        // the old one.
        connection.MustExec("PRAGMA cache_size = 5");
        sqlite3_progress_handler(
            connection.get(), 10,
            [](void* state) {
                auto* i = static_cast<Interruption*>(state);
                // A nonzero return aborts the running statement, which makes the rekey fail with
                // SQLITE_INTERRUPT.
                return ++i->calls > i->limit ? 1 : 0;
            },
            &interruption);
        EXPECT_EQ(sqlite3_rekey(connection.get(), "new", 3), SQLITE_INTERRUPT);
        // The handler is removed so that the checks that follow are not interrupted too.
        sqlite3_progress_handler(connection.get(), 0, nullptr, nullptr);
        EXPECT_EQ(connection.Text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(SampleTableDigest(connection), digest_);
    }
    Connection reopened(path, "old");
    EXPECT_EQ(reopened.Text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(SampleTableDigest(reopened), digest_);
}

TEST_F(EncryptedDatabaseTest, AttachedDatabaseSharesTheMainKeysUnlessGivenItsOwn) {
    const std::string path = CreateSample(L"main.db", "secret");
    {
        Connection connection(path, "secret");
        // An ATTACH without a key shares the main key, an empty key= gives a plain file, and
        // key=own gives the file its own key. Each file receives one marker row.
        connection.MustExec("ATTACH '" + folder_.Utf8(L"shared.db") + "' AS shared;"
                            "CREATE TABLE shared.s(body TEXT); INSERT INTO shared.s VALUES ('row-marker shared');"
                            "ATTACH 'file:" + folder_.Utf8(L"plain.db") + "?key=' AS plain;"
                            "CREATE TABLE plain.p(body TEXT); INSERT INTO plain.p VALUES ('row-marker plain');"
                            "ATTACH 'file:" + folder_.Utf8(L"own.db") + "?key=own' AS own;"
                            "CREATE TABLE own.o(body TEXT); INSERT INTO own.o VALUES ('row-marker own');");
    }
    EXPECT_FALSE(Contains(ReadFileBytes(folder_.Path(L"shared.db")), kRowMarker));
    EXPECT_TRUE(StoredPlain(L"plain.db"));
    EXPECT_FALSE(Contains(ReadFileBytes(folder_.Path(L"own.db")), kRowMarker));

    // Opening shared.db alone with the main database's password proves it was written under that
    // key.
    Connection shared(folder_.Utf8(L"shared.db"), "secret");
    EXPECT_EQ(shared.Text("SELECT body FROM s"), "row-marker shared");
    Connection own(folder_.Utf8(L"own.db"), "own");
    EXPECT_EQ(own.Text("SELECT body FROM o"), "row-marker own");
}

TEST_F(EncryptedDatabaseTest, WalModeIsRefused) {
    const std::string path = CreateSample(L"enc.db", "secret");
    Connection encrypted(path, "secret");
    // The refusal comes with this exact message, and the journal mode stays at delete.
    EXPECT_EQ(encrypted.Exec("PRAGMA journal_mode = WAL"), SQLITE_ERROR);
    EXPECT_EQ(encrypted.ErrorMessage(), "an encrypted database cannot use the WAL journal mode");
    EXPECT_EQ(encrypted.Text("PRAGMA journal_mode"), "delete");

    // This CreateSample replaces digest_, so the later digest check compares against the plain
    // sample.
    const std::string plainPath = CreateSample(L"plain.db", "");
    Connection plain(plainPath);
    ASSERT_EQ(plain.Text("PRAGMA journal_mode = WAL"), "wal");
    // Rekeying a database in WAL mode fails, and the table is left as it was.
    EXPECT_EQ(sqlite3_rekey(plain.get(), "new", 3), SQLITE_ERROR);
    EXPECT_EQ(SampleTableDigest(plain), digest_);
}

TEST_F(EncryptedDatabaseTest, VacuumKeepsTheFileEncryptedAndItsPageSize) {
    const std::string path = CreateSample(L"enc.db", "secret", 2000);
    const auto fullSize = std::filesystem::file_size(folder_.Path(L"enc.db"));
    {
        Connection connection(path, "secret");
        // Half the rows are deleted so that VACUUM shrinks the file. The page size is requested
        // before the VACUUM, yet the checks below expect 4096 to remain.
        connection.MustExec("DELETE FROM t WHERE id % 2 = 0; PRAGMA page_size = 1024; VACUUM;");
        digest_ = SampleTableDigest(connection);
    }
    const std::string bytes = ReadFileBytes(folder_.Path(L"enc.db"));
    EXPECT_LT(bytes.size(), fullSize);
    EXPECT_FALSE(Contains(bytes, kPlainHeader));
    EXPECT_FALSE(Contains(bytes, kRowMarker));
    Connection reopened(path, "secret");
    EXPECT_EQ(reopened.Text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(reopened.Text("PRAGMA page_size"), "4096");
    EXPECT_EQ(SampleTableDigest(reopened), digest_);
}

TEST_F(EncryptedDatabaseTest, BackupInAnotherPageSizeIsRefused) {
    const std::string path = CreateSample(L"enc.db", "secret");
    Connection source(folder_.Utf8(L"small.db"));
    source.MustExec("PRAGMA page_size = 1024");
    FillSampleTable(source, 50);
    Connection target(path, "secret");
    // The source is a plain file with 1024-byte pages, and the encrypted target keeps its default
    // size.
    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    ASSERT_NE(backup, nullptr);
    // A step of -1 tries to copy every page at once; it must not finish, and the target must keep
    // its old content.
    EXPECT_NE(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    sqlite3_backup_finish(backup);
    EXPECT_EQ(target.Text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(SampleTableDigest(target), digest_);
}

// What the engine makes of a damaged database: the integrity check's report
// and a scan of the table (its result, or the error).
std::string WhatTheEngineSees(const std::string& path, std::string_view password) {
    Connection connection(path, password);
    const std::string check = connection.Text("PRAGMA integrity_check");
    // On an error, Text returns the engine's message, so a failed scan is compared like a result.
    const std::string scan = connection.Text("SELECT count(*) || ' ' || sum(length(body)) FROM t");
    return check + "\n" + scan;
}

TEST_F(EncryptedDatabaseTest, AFileCutMidPageReadsAsAPlainFileCutThere) {
    const std::string path = CreateSample(L"enc.db", "secret", 2000);
    // The same pages stored plain: the oracle.
    std::filesystem::copy_file(folder_.Path(L"enc.db"), folder_.Path(L"plain.db"));
    const std::string plainPath = folder_.Utf8(L"plain.db");
    {
        Connection plain(plainPath, "secret");
        ASSERT_EQ(sqlite3_rekey(plain.get(), "", 0), SQLITE_OK);
    }
    ASSERT_TRUE(StoredPlain(L"plain.db"));
    const auto size = std::filesystem::file_size(folder_.Path(L"enc.db"));
    ASSERT_EQ(std::filesystem::file_size(folder_.Path(L"plain.db")), size);

    // Both broken off half way into their last page, as by a copy that
    // stopped: the engine reads the page with its second half missing.
    const auto cut = size - 2048;
    std::filesystem::resize_file(folder_.Path(L"enc.db"), cut);
    std::filesystem::resize_file(folder_.Path(L"plain.db"), cut);
    const std::string seen = WhatTheEngineSees(path, "secret");
    // The encrypted file must report the same damage as the plain one, so deciphering the partial
    // page adds no error of its own.
    EXPECT_EQ(seen, WhatTheEngineSees(plainPath, ""));
    EXPECT_FALSE(seen.starts_with("ok\n")) << "the damage went unreported: " << seen;
}

TEST_F(EncryptedDatabaseTest, ASecondConnectionReadsTheLastCommitWhileAnotherHoldsAWriteTransaction) {
    const std::string path = CreateSample(L"enc.db", "secret");
    Connection writer(path, "secret");
    Connection reader(path, "secret");
    // The writer holds its transaction open; in the default rollback journal mode, its changes
    // stay in its cache and journal.
    writer.MustExec("BEGIN; UPDATE t SET body = 'uncommitted ' || id; INSERT INTO t(body) VALUES ('new row');");
    // The change is still in the writer's cache and journal: the reader sees
    // the committed pages, deciphered.
    EXPECT_EQ(reader.Text("SELECT count(*) FROM t"), "300");
    EXPECT_EQ(SampleTableDigest(reader), digest_);
    // With no busy handler, a second writer fails at once with SQLITE_BUSY while the first one
    // holds the write lock.
    EXPECT_EQ(reader.Exec("INSERT INTO t(body) VALUES ('second writer')"), SQLITE_BUSY);

    writer.MustExec("COMMIT");
    EXPECT_EQ(reader.Text("SELECT count(*) FROM t"), "301");
    EXPECT_EQ(reader.Text("SELECT body FROM t WHERE id = 1"), "uncommitted 1");
    EXPECT_EQ(reader.Text("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace database::testing
