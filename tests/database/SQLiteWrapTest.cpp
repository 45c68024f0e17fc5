#include "database/SQLiteWrap.h"
#include "framework/CodePage.h"
#include "tests/database/DatabaseTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace database::testing {
namespace {

using ::testing::EndsWith;

std::string Cp936Path(const std::filesystem::path& path) { return framework::WideToCp936(path.wstring()); }

std::string MessageOf(TSQLiteDatabase& db, const std::string& sql) {
    try {
        db.ExecSQL(sql);
    } catch (const ESQLiteException& error) {
        return error.what();
    }
    return "no exception";
}

TEST(SQLiteWrapTest, StatementFailuresCarryTheStatementAndTheReason) {
    TempFolder folder;
    TSQLiteDatabase db(Cp936Path(folder.Path(L"wrap.db")), "secret");
    db.ExecSQL("CREATE TABLE t(id INTEGER PRIMARY KEY)");
    const struct {
        const char* name;
        const char* sql;
        const char* message;
    } cases[] = {
        {"syntax error", "SELEC 1", "Error executing SQL \"SELEC 1\" : near \"SELEC\": syntax error"},
        {"empty statement", "", "Could not prepare SQL statement \"\" : No message"},
        {"only a comment", "-- nothing", "Could not prepare SQL statement \"-- nothing\" : No message"},
        {"a row returned", "SELECT 1", "Error executing SQL statement \"SELECT 1\" : another row available"},
        {"missing table", "UPDATE AppInfo SET AppName = 'x'",
         "Error executing SQL \"UPDATE AppInfo SET AppName = 'x'\" : no such table: AppInfo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageOf(db, c.sql), c.message);
    }
    EXPECT_EQ(MessageOf(db, "INSERT INTO t VALUES (1)"), "no exception");
}

TEST(SQLiteWrapTest, WrongPasswordFailsWithTheEncryptionMessage) {
    TempFolder folder;
    const std::string path = Cp936Path(folder.Path(L"wrap.db"));
    {
        TSQLiteDatabase db(path, "secret");
        db.ExecSQL("CREATE TABLE t(x)");
    }
    try {
        TSQLiteDatabase db(path, "wrong");
        db.ExecSQL("UPDATE t SET x = 1");
        FAIL() << "a wrong password was accepted";
    } catch (const ESQLiteException& error) {
        EXPECT_THAT(error.what(), EndsWith(" : file is encrypted or is not a database"));
    }
}

TEST(SQLiteWrapTest, OpensAFileWithAChineseName) {
    TempFolder folder;
    {
        TSQLiteDatabase db(Cp936Path(folder.Path(L"产品数据.db")), "secret");
        db.ExecSQL("CREATE TABLE t(x)");
    }
    EXPECT_TRUE(std::filesystem::exists(folder.Path(L"产品数据.db")));
    Connection reopened(folder.Utf8(L"产品数据.db"), "secret");
    EXPECT_EQ(reopened.Text("SELECT count(*) FROM t"), "0");
}

TEST(SQLiteWrapTest, OpenFailureNamesTheFileInUtf8) {
    TempFolder folder;
    const std::filesystem::path path = folder.Path(L"缺少\\x.db");
    try {
        TSQLiteDatabase db(Cp936Path(path), "secret");
        FAIL() << "a file in a missing folder was opened";
    } catch (const ESQLiteException& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to open database \"" + framework::WideToUtf8(path.wstring()) + "\" : unable to open database file");
    }
}

}  // namespace
}  // namespace database::testing
