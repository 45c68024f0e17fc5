/*
 * Tests ReadRegString and RegKeyExists against a real key under the current user's hive. The
 * fixture creates a key named after the process id and fills it with plain, non-ASCII, expandable,
 * numeric and unterminated values. It deletes the key afterwards, and the tests reach it only
 * through the narrow path that spells the same name.
 */
#include "crashreport/core/ECoreRegistry.h"
#include "framework/UniqueHandle.h"

#include <gtest/gtest.h>

#include <string>

namespace crashreport {
namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs in separate processes apart; path below must spell exactly the
        // same name, since the tests only see path.
        subKey = L"Software\\AldenforTest" + std::to_wstring(GetCurrentProcessId());
        HKEY key = nullptr;
        // A fatal failure here ends SetUp, so the test body does not run against a key that was
        // never created.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        framework::UniqueRegistryKey owner(key);
        SetString(key, L"Plain", L"value", REG_SZ);
        SetString(key, L"Chinese", L"\u4E2D\u6587", REG_SZ);
        SetString(key, L"Expandable", L"%SystemRoot%\\x", REG_EXPAND_SZ);
        const DWORD number = 5;
        // A REG_DWORD value is written so the tests can show that a non-string type reads as "".
        RegSetValueExW(key, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
        // Stored without its terminating zero.
        RegSetValueExW(key, L"Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abc"), 3 * sizeof(wchar_t));
        path = "Software\\AldenforTest" + std::to_string(GetCurrentProcessId());
    }
    void TearDown() override {
        // Runs even after a failed test, so no per-process key is left behind in the current
        // user's hive.
        RegDeleteTreeW(HKEY_CURRENT_USER, subKey.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, subKey.c_str());
    }

    // The size counts the terminating zero: "value" is 5 characters, so 6 wide characters, 12
    // bytes.
    static void SetString(HKEY key, const wchar_t* name, const std::wstring& value, DWORD type) {
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

    std::wstring subKey;
    std::string path;
};

TEST_F(RegistryTest, ReadsStringValues) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Plain", "value"},
        {"Chinese", "\xD6\xD0\xCE\xC4"},
        {"Expandable", "%SystemRoot%\\x"},
        {"Unterminated", "abc"},
        {"Number", ""},
        {"Missing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Strings come back narrowed to code page 936, and a REG_EXPAND_SZ value comes back
        // unexpanded. The unterminated value still reads as "abc", and a REG_DWORD or absent value
        // gives "".
        EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, path, c.name), c.expected);
    }
    // A leading backslash on the path is accepted, and a missing subkey yields "" rather than an
    // error.
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, "\\" + path, "Plain"), "value");
    EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, path + "\\Missing", "Plain"), "");
}

TEST_F(RegistryTest, TellsWhetherAKeyExists) {
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, path));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "\\" + path));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, path + "\\Missing"));
}

}  // namespace
}  // namespace crashreport
