/*
 * Checks that a write transaction left unfinished by a killed process is rolled back through the
 * codec when the encrypted database is next opened. The test builds and digests a committed table,
 * then starts the child with the path, the password and an event name. It waits for the event,
 * confirms the file already differs from the committed bytes, and kills the child. It then checks
 * that the leftover journal holds no plain row text and that reopening restores the committed
 * content and removes the journal.
 */
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"
#include "tests/database/DatabaseTestSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace database::testing {
namespace {

constexpr DWORD kChildTimeoutMs = 60000;

TEST(CrashSafetyTest, TransactionOfAKilledProcessRollsBackThroughTheCodec) {
    TempFolder folder;
    const std::string path = folder.Utf8(L"crash.db");
    std::string digest;
    {
        Connection connection(path, "secret");
        FillSampleTable(connection, 3000);
        digest = SampleTableDigest(connection);
    }
    const std::string committed = ReadFileBytes(folder.Path(L"crash.db"));

    // The process id in the name keeps concurrent test runs from sharing one event.
    const std::wstring eventName = L"Local\\aldenfor-crash-child-" + std::to_wstring(GetCurrentProcessId());
    framework::UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    ASSERT_TRUE(ready);
    const std::wstring child = framework::ExtractFilePath(framework::ModuleFileName()) + L"database_crash_child.exe";
    std::wstring commandLine =
        L"\"" + child + L"\" \"" + folder.Path(L"crash.db").wstring() + L"\" secret " + eventName;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(child.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started));
    framework::UniqueKernelHandle process(started.hProcess);
    framework::UniqueKernelHandle thread(started.hThread);

    const HANDLE waits[] = {ready.get(), process.get()};
    // Index 0 is the event, so WAIT_OBJECT_0 means the child signalled; WAIT_OBJECT_0 + 1 would
    // mean it exited before its transaction was under way.
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, kChildTimeoutMs);
    ASSERT_EQ(woken, WAIT_OBJECT_0) << "the child ended or hung before its transaction was under way";
    // Pages of the unfinished transaction are in the file, so the rollback
    // has real work to do.
    EXPECT_NE(ReadFileBytes(folder.Path(L"crash.db")), committed);
    // The wait that follows makes sure the child's file handles are closed before the journal is
    // inspected.
    ASSERT_TRUE(TerminateProcess(process.get(), 9));
    ASSERT_EQ(WaitForSingleObject(process.get(), kChildTimeoutMs), WAIT_OBJECT_0);

    const std::filesystem::path journal = folder.Path(L"crash.db-journal");
    // The killed transaction leaves its journal behind, and the page images in it must be stored
    // encrypted as well.
    ASSERT_TRUE(std::filesystem::exists(journal));
    EXPECT_FALSE(Contains(ReadFileBytes(journal), kRowMarker));

    // Opening with the right password finds the journal, rolls it back under the codec and deletes
    // it, which the last three checks confirm.
    Connection reopened(path, "secret");
    EXPECT_EQ(reopened.Text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(SampleTableDigest(reopened), digest);
    EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace database::testing
