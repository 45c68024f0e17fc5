/*
 * Tests the system helpers: environment reading and expansion, FILETIME to day count, a
 * file-name-safe computer name, the UTC offset, recognising the IDE's executable, the Windows
 * version check, GuardedCall's error reporting, TUnitLifetime's nested start-up and shutdown, and
 * UTF-8 conversion. Several tests change process-wide or machine-wide state: environment
 * variables, the active computer name under HKEY_LOCAL_MACHINE, and GuardedCall's handler and
 * passing test. Each puts that state back through a scoped object or a fixture's TearDown.
 */
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreUnits.h"
#include "framework/CodePage.h"
#include "tests/support/TestZone.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>

namespace crashreport {
namespace {

class ScopedVariable {
public:
    // Sets the variable in this process's environment only. The destructor deletes it rather than
    // restoring an earlier value, so the names used must not already be set.
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const wchar_t* name_;
};

TEST(EnvironmentTest, ReadsAndExpandsVariablesOfAnyLength) {
    const std::wstring longValue(5000, L'x');
    ScopedVariable longVariable(L"ALDENFOR_LONG", longValue);
    ScopedVariable chinese(L"ALDENFOR_CN", L"\u4E2D\u6587");
    // A 5000-character value checks that reading is not cut at some fixed buffer size. Wide values
    // come back narrowed to code page 936.
    EXPECT_EQ(GetEnvVar("ALDENFOR_LONG"), std::string(5000, 'x'));
    EXPECT_EQ(GetEnvVar("ALDENFOR_CN"), "\xD6\xD0\xCE\xC4");  // code page 936
    // An unset variable and an empty name both give "". In ExpandEnvVars an unset reference
    // likewise becomes nothing rather than staying as written.
    EXPECT_EQ(GetEnvVar("ALDENFOR_MISSING"), "");
    EXPECT_EQ(GetEnvVar(""), "");
    EXPECT_EQ(ExpandEnvVars("[%ALDENFOR_CN%][%ALDENFOR_MISSING%]"), "[\xD6\xD0\xCE\xC4][]");
}

// Windows reads the computer name from the registry's active name; a test
// puts a name of its own there for its lifetime.
class ScopedComputerName {
public:
    // Saves the current name, then writes the new one. If the key cannot be opened or read, the
    // constructor throws and the destructor never runs, which is why the read failure closes the
    // key itself and nothing is changed.
    explicit ScopedComputerName(const std::wstring& name) {
        const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                          L"System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName", 0,
                                          KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
        if (opened != ERROR_SUCCESS) throw std::runtime_error("cannot open the active computer name");
        wchar_t saved[256] = {};
        // One wide character is held back from the 256-character buffer, 510 of 512 bytes, so the
        // zero-filled array stays terminated even if the stored value has no terminating zero.
        DWORD size = sizeof(saved) - sizeof(wchar_t);
        if (RegQueryValueExW(key_, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(saved), &size) != ERROR_SUCCESS) {
            RegCloseKey(key_);
            throw std::runtime_error("cannot read the active computer name");
        }
        saved_ = saved;
        Set(name);
    }
    // Restores the saved name before closing the key, because Set still writes through key_.
    ~ScopedComputerName() {
        Set(saved_);
        RegCloseKey(key_);
    }
    // Copying is deleted because two copies would both restore the name and both close the same
    // key.
    ScopedComputerName(const ScopedComputerName&) = delete;
    ScopedComputerName& operator=(const ScopedComputerName&) = delete;

private:
    static constexpr wchar_t kValue[] = L"ComputerName";

    void Set(const std::wstring& name) {
        RegSetValueExW(key_, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    }

    HKEY key_ = nullptr;
    std::wstring saved_;
};

TEST(FileTimeTest, CountsDaysFromTheEndOf1899) {
    // One day is 86,400 s times 10,000,000 ticks; 109205 days after the FILETIME base of
    // 1601-01-01 is the zero of the day count.
    constexpr uint64_t kDay = 864'000'000'000;  // in 100 ns
    constexpr uint64_t k1899 = 109205 * kDay;   // 1899-12-30 00:00
    // Tick 0 is 109205 days before that zero, and a quarter day is six hours. Times before the
    // zero count down in a straight line: noon on the day before gives -0.5.
    const struct {
        uint64_t ticks;
        double days;
    } cases[] = {
        {0, -109205.0},           {k1899, 0.0},
        {k1899 + kDay / 4, 0.25}, {k1899 + 36526 * kDay + kDay / 2, 36526.5},  // 2000-01-01 12:00
        {k1899 - kDay / 2, -0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        // FILETIME's first field holds the low 32 bits of the tick count and its second the high
        // 32 bits.
        const FILETIME time{static_cast<DWORD>(c.ticks), static_cast<DWORD>(c.ticks >> 32)};
        EXPECT_DOUBLE_EQ(FileTimeToDateTime(time), c.days);
    }
    // Fields are year, month, day of week, day, hour, minute, second and millisecond, that is
    // 2000-01-01 12:00. Windows' conversion must land on the same 36526.5 as the hand-built ticks.
    SYSTEMTIME noon = {2000, 1, 6, 1, 12, 0, 0, 0};
    FILETIME windows;
    ASSERT_TRUE(SystemTimeToFileTime(&noon, &windows));
    EXPECT_DOUBLE_EQ(FileTimeToDateTime(windows), 36526.5) << "Windows' own count agrees";
}

TEST(ComputerNameTest, ReplacesWhatAFileNameCannotHold) {
    const struct {
        const wchar_t* name;
        const char* safe;
    } cases[] = {
        {L"OFFICE-PC", "OFFICE-PC"},
        {L"A\"B*C/D:E", "A_B_C_D_E"},
        {L"F<G>H?I\\J|K", "F_G_H_I_J_K"},
        {L"\u7535\u8111", "\xB5\xE7\xC4\xD4"},  // code page 936 text
        {L"PC\u0E01", "PC_"},                     // no character of code page 936
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.safe);
        // Each case plants its own name and puts the saved one back at the end of the iteration,
        // before the next case starts.
        const ScopedComputerName computer(c.name);
        wchar_t seen[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
        ASSERT_TRUE(GetComputerNameW(seen, &length));
        // Confirms that Windows reports the planted name, so a mismatch below points at
        // GetComputerNameSafe rather than at the name Windows returns.
        ASSERT_EQ(std::wstring(seen, length), c.name) << "the name did not reach GetComputerNameW";
        EXPECT_EQ(GetComputerNameSafe(), c.safe);
    }
}

TEST(UTCOffsetTest, IsTheOffsetOfTheZoneInMinutesAndHours) {
    // Hours are the minutes under C++ integer division, which truncates toward zero: 330 minutes
    // gives 5 and -210 gives -3.
    EXPECT_EQ(GetUTCOffsetMinutes(), testing_support::CurrentTestZone().offsetMinutes);
    EXPECT_EQ(GetUTCOffsetHours(), testing_support::CurrentTestZone().offsetMinutes / 60);
}

TEST(IDEProcessTest, ComparesTheBareFileNameWithoutCase) {
    // Only the name after the last backslash counts, compared with bds.exe without regard to case.
    // A folder called bds.exe or a name with a further extension does not match.
    EXPECT_TRUE(IsIDEFileName("C:\\Program Files\\Studio\\bin\\bds.exe"));
    EXPECT_TRUE(IsIDEFileName("BDS.EXE"));
    EXPECT_FALSE(IsIDEFileName("C:\\bds.exe\\AldenforSetup.exe"));
    EXPECT_FALSE(IsIDEFileName("bds.exe.bak"));
    // IsIDEProcess is asked between InitializeECore and FinalizeECore; the test runner is not
    // bds.exe, so it must answer false.
    InitializeECore();
    EXPECT_FALSE(IsIDEProcess());
    FinalizeECore();
}

TEST(SystemVersionTest, ThisSystemIsNewerThanVista) { EXPECT_TRUE(IsVistaOrLater()); }

// GuardedCall's process-wide settings, restored after each test.
class GuardedCallTest : public ::testing::Test {
protected:
    // Both hooks and the recorded results are reset so nothing set by an earlier test is seen
    // here.
    void SetUp() override {
        SetInternalErrorHandler(nullptr);
        SetPassingExceptionTest(nullptr);
        label = {};
        error = nullptr;
    }
    void TearDown() override {
        SetInternalErrorHandler(nullptr);
        SetPassingExceptionTest(nullptr);
    }

    static void Record(const std::string& reported, std::exception_ptr caught) {
        label = reported;
        error = caught;
    }

    // Static so that Record, passed as a plain function with no captures, can store into them.
    static inline std::string label;
    static inline std::exception_ptr error;
};

void Succeeds() {}
void FailsWithMessage() { throw std::runtime_error("list index out of bounds"); }
void FailsWithForeignObject() { throw 42; }
void FailsWithLogicError() { throw std::logic_error("passes"); }

std::string AddressOf(UnitBody body) {
    char text[9];
    // Only the low 32 bits of the address are printed, as eight zero-padded upper-case hex digits;
    // text holds eight digits and the terminating zero.
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(body)));
    return text;
}

TEST_F(GuardedCallTest, WithoutAHandlerRaisesACriticalError) {
    EXPECT_NO_THROW(GuardedCall(Succeeds, "ECore.Init"));
    const struct {
        UnitBody body;
        const char* message;
    } cases[] = {
        {FailsWithMessage, "Critical error at: \"ECore.Init\"\r\nError: \"list index out of bounds\"."},
        {FailsWithForeignObject, "Critical error at: \"ECore.Init\"\r\nError: \"General internal error.\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            GuardedCall(c.body, "ECore.Init");
            ADD_FAILURE() << "nothing was thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(GuardedCallTest, HandsTheFailureWithCaptionAndAddressToTheHandler) {
    SetInternalErrorHandler(Record);
    // With a handler set, the failure goes no further. The handler receives the caption followed
    // by the body's address, and the caught exception itself.
    EXPECT_NO_THROW(GuardedCall(FailsWithMessage, "EHook.Done"));
    EXPECT_EQ(label, "EHook.Done (Address: " + AddressOf(FailsWithMessage) + ")");
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
}

TEST_F(GuardedCallTest, LetsTheConfiguredExceptionPassUnchanged) {
    SetInternalErrorHandler(Record);
    // The passing test decides per exception. A logic_error is rethrown to the caller as it is and
    // the handler is not called, so label stays empty.
    SetPassingExceptionTest([](std::exception_ptr caught) {
        try {
            std::rethrow_exception(caught);
        } catch (const std::logic_error&) {
            return true;
        } catch (...) {
            return false;
        }
    });
    EXPECT_THROW(GuardedCall(FailsWithLogicError, "ECore.Init"), std::logic_error);
    EXPECT_EQ(label, "");
    EXPECT_NO_THROW(GuardedCall(FailsWithMessage, "ECore.Init"));
    // Other exceptions still reach the handler; only the caption at the start of the label, ten
    // characters, is compared.
    EXPECT_EQ(label.substr(0, 10), "ECore.Init");
}

// Counters used only by the lifetime test; they start at zero and are never reset.
int startUps = 0;
int shutdowns = 0;
void CountStartUp() { ++startUps; }
void CountShutdown() { ++shutdowns; }

TEST(UnitLifetimeTest, RunsTheBodiesOnceForNestedCalls) {
    // Calls nest: the count goes 0 to 1 (body runs), 1 to 2 (skipped), back to 1 (skipped), then
    // to 0 (shutdown runs). Going from 0 to 1 again reruns the start-up body.
    TUnitLifetime unit("ESockets");
    unit.Initialize(CountStartUp);
    unit.Initialize(CountStartUp);
    EXPECT_EQ(startUps, 1);
    unit.Finalize(CountShutdown);
    EXPECT_EQ(shutdowns, 0);
    unit.Finalize(CountShutdown);
    EXPECT_EQ(shutdowns, 1);
    unit.Initialize(CountStartUp);
    EXPECT_EQ(startUps, 2);
}

TEST(UnitLifetimeTest, ReportsAFailingBodyUnderTheUnitsCaption) {
    // A failing body is reported as GuardedCall does without a handler, under the unit's name with
    // ".Init" appended.
    TUnitLifetime unit("ESockets");
    try {
        unit.Initialize(FailsWithMessage);
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"ESockets.Init\""), std::string::npos) << e.what();
    }
}

TEST(Utf8Test, SurrogatePairsBecomeOneFourByteSequence) {
    // Characters take one, two, three and four bytes. The last is a surrogate pair in a 16-bit
    // wchar_t and must come out as one four-byte sequence, 10 bytes in all.
    EXPECT_EQ(framework::WideToUtf8(L"a\u00E9\u4E2D\U0001F600"), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(framework::WideToUtf8(L""), "");
}

}  // namespace
}  // namespace crashreport
