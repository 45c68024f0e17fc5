/*
 * Tests UpdateAppInfoTable, which takes an install folder, a loaded XML configuration and a table
 * of extra texts and writes them into the AppInfo table of the data\Maindb.db database under that
 * folder. The fixture creates that database with the product password, gives every configuration
 * element the text "stored-" plus its name, and sets IsGP in the extra texts. Update writes the
 * elements out as the configuration document, loads it and runs the function; Column reads one
 * value back through a new connection each time. Tests cover every column of every row, conversion
 * through code page 936, and the false result for a database it cannot use.
 */
#include "installer/UpdateAppInfoTable.h"

#include "framework/CodePage.h"
#include "framework/File.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/support/ComApartment.h"
#include "tools/make-productdb/ProductDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace installer {
namespace {

using database::testing::Connection;
using database::testing::TempFolder;

// An install folder holding data\Maindb.db, and a configuration document.
class UpdateAppInfoTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder_.Path(L"data"));
        databasePath_ = folder_.Utf8(L"data\\Maindb.db");
        tools::CreateProductDatabase(framework::WideToCp936(folder_.Path(L"data\\Maindb.db").wstring()),
                                     kProductDatabasePassword);
        for (size_t i = 0; i < kAppInfoValueCount; ++i) {
            elements_[std::wstring(kAppInfoElements[i])] = L"stored-" + std::wstring(kAppInfoElements[i]);
        }
        // IsGP comes from this table and not from the configuration document; the first test
        // checks exactly that split.
        values_[IsGP] = "1";
    }

    std::string InstallFolder() const { return framework::WideToCp936(folder_.Root().wstring()); }

    // Writes the elements as the configuration document and loads it.
    void LoadConfiguration() {
        std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<AppInfo>\r\n";
        // The std::map hands out the elements sorted by name, so the document's element order
        // differs from the kAppInfoElements order.
        for (const auto& [name, text] : elements_) xml += L"\t<" + name + L">" + text + L"</" + name + L">\r\n";
        xml += L"</AppInfo>\r\n";
        const std::string utf8 = framework::WideToUtf8(xml);
        framework::File::Create(folder_.Path(L"appinfo.xml").wstring()).Write(utf8.data(), utf8.size());
        configuration_.LoadFromFile(folder_.Path(L"appinfo.xml").wstring());
    }

    bool Update() {
        LoadConfiguration();
        // The configuration is rewritten and reloaded on every call, so changes to elements_
        // between calls take effect.
        return UpdateAppInfoTable(InstallFolder(), configuration_, values_);
    }

    std::string Column(const std::wstring& column, int row = 1) {
        Connection connection(databasePath_, kProductDatabasePassword);
        // The row defaults to 1, the row the created database holds.
        return connection.Text("SELECT " + framework::WideToUtf8(column) + " FROM AppInfo WHERE AppInfoID = " +
                               std::to_string(row));
    }

    const testing_support::ComApartment com_;
    TempFolder folder_;
    std::string databasePath_;
    std::map<std::wstring, std::wstring> elements_;
    AppInfoTexts values_;
    framework::TXMLDocument configuration_;
};

TEST_F(UpdateAppInfoTableTest, SetsAll21ColumnsOfEveryRow) {
    {
        Connection connection(databasePath_, kProductDatabasePassword);
        // A second row with only its name set; Update is expected to fill all its other columns
        // too.
        connection.MustExec("INSERT INTO AppInfo (AppInfoID, AppName) VALUES (2, 'second')");
    }
    values_[IsGP] = "0";
    ASSERT_TRUE(Update());
    for (int row : {1, 2}) {
        // Walks the enumerators from AppName through ShowMcTest inclusive, each an index into
        // kAppInfoElements.
        for (size_t column = AppName; column <= ShowMcTest; ++column) {
            SCOPED_TRACE(framework::WideToUtf8(kAppInfoElements[column]) + " of row " + std::to_string(row));
            const std::string expected =
                column == IsGP ? "0" : framework::WideToUtf8(elements_[std::wstring(kAppInfoElements[column])]);
            EXPECT_EQ(Column(std::wstring(kAppInfoElements[column]), row), expected);
        }
    }
    // Exactly one row has AppInfoID 2 after the update, so Update changed rows instead of adding
    // them.
    EXPECT_EQ(Column(L"count(*)", 2), "1");
}

TEST_F(UpdateAppInfoTableTest, StoresValuesThroughCodePage936) {
    const struct {
        const char* name;
        const wchar_t* appName;
        const char* isGP;  // code page 936
        const char* storedAppName;
        const char* storedIsGP;  // UTF-8
    } cases[] = {
        {"quotes stay intact", L"it's 'quoted'", "a'b", "it's 'quoted'", "a'b"},
        {"Chinese text", L"保过版", "\xB1\xA3\xB9\xFD", "保过版", "保过"},
        {"outside code page 936", L"ก-Thai", "1", "?-Thai", "1"},
        {"empty values", L"", "", "", ""},
    };
    // The cases run in turn on one database, each Update writing over the values of the one
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        elements_[L"AppName"] = c.appName;
        values_[IsGP] = c.isGP;
        ASSERT_TRUE(Update());
        EXPECT_EQ(Column(L"AppName"), c.storedAppName);
        EXPECT_EQ(Column(L"IsGP"), c.storedIsGP);
    }
}

TEST_F(UpdateAppInfoTableTest, FailsWithoutAUsableDatabase) {
    std::filesystem::remove(folder_.Path(L"data\\Maindb.db"));
    // A database made with another password: it exists but cannot be opened with the expected one.
    tools::CreateProductDatabase(framework::WideToCp936(folder_.Path(L"data\\Maindb.db").wstring()), "other");
    EXPECT_FALSE(Update()) << "wrong password";

    {
        std::filesystem::remove(folder_.Path(L"data\\Maindb.db"));
        // The connection opens a fresh database at the removed path, holding an AppInfo table of
        // two columns, so only the missing columns can make Update fail.
        Connection connection(databasePath_, kProductDatabasePassword);
        connection.MustExec("CREATE TABLE AppInfo (AppInfoID INTEGER PRIMARY KEY, AppName TEXT)");
    }
    EXPECT_FALSE(Update()) << "columns missing";

    std::filesystem::remove_all(folder_.Path(L"data"));
    // With the data folder gone there is no database file at all.
    EXPECT_FALSE(Update()) << "no data folder";
}

}  // namespace
}  // namespace installer
