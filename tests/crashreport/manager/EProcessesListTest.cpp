#include "crashreport/manager/EProcessesList.h"

#include "crashreport/core/ECoreText.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <map>

namespace crashreport {
namespace {

std::map<DWORD, std::wstring> ToolhelpProcesses() {
    std::map<DWORD, std::wstring> processes;
    const framework::UniqueHandle<framework::FileHandleTraits> snapshot(
        CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        processes[entry.th32ProcessID] = entry.szExeFile;
    }
    return processes;
}

class ProcessesListTest : public testing::TestWithParam<TProcessQuery> {};

// Other tests start and end processes meanwhile, so the list is held against
// two Toolhelp snapshots, one taken just before the refresh and one just
// after: whatever ran through both must be listed, under its own name.
TEST_P(ProcessesListTest, ListsEveryLastingProcessSortedById) {
    TRavelinProcessesList list;
    const std::map<DWORD, std::wstring> before = ToolhelpProcesses();
    RefreshProcessesList(list, GetParam());
    const std::map<DWORD, std::wstring> after = ToolhelpProcesses();

    std::map<DWORD, std::string> listed;
    DWORD previous = 0;
    for (const auto& record : list) {
        SCOPED_TRACE(record->FileName);
        if (!listed.empty()) {
            EXPECT_GT(record->ProcessID, previous);
        }
        previous = record->ProcessID;
        listed[record->ProcessID] = ExtractFileName(record->FileName);
    }
    int lasting = 0;
    for (const auto& [id, name] : before) {
        const auto later = after.find(id);
        if (later == after.end() || later->second != name) continue;
        ++lasting;
        SCOPED_TRACE(framework::WideToCp936(name));
        const auto found = listed.find(id);
        ASSERT_NE(found, listed.end());
        // The snapshot names the file; the record may hold its full path.
        EXPECT_EQ(found->second, Trim(framework::WideToCp936(name)));
    }
    EXPECT_GE(lasting, 2);

    const int own = [&] {
        for (int i = 0; i < list.Count(); ++i) {
            if (list.GetItem(i)->ProcessID == GetCurrentProcessId()) return i;
        }
        return -1;
    }();
    ASSERT_GE(own, 0);
    const TRavelinProcessInfo& self = *list.GetItem(own);
    EXPECT_EQ(framework::Cp936ToWide(self.FileName), framework::ModuleFileName());
    EXPECT_GE(self.Threads, 1u);
    // Wine's snapshot gives a priority-class index (2) where Windows gives the
    // base priority (8), so the class is checked the PSAPI way only.
    if (GetParam() == TProcessQuery::Psapi) {
        EXPECT_EQ(self.PriorityClass, static_cast<uint32_t>(NORMAL_PRIORITY_CLASS));
        EXPECT_GT(self.Memory, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(BothWays, ProcessesListTest, testing::Values(TProcessQuery::Toolhelp, TProcessQuery::Psapi));

TEST(ProcessPriorityTest, BasePriorityMapsToItsClass) {
    const struct {
        LONG base;
        uint32_t expected;
    } cases[] = {{0, 0},    {4, 64},   {5, 64},   {6, 16384}, {7, 16384}, {8, 32},
                 {9, 32},   {10, 32768}, {12, 32768}, {13, 128}, {23, 128}, {24, 256}, {31, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(BasePriorityToClass(c.base), c.expected);
    }
}

}  // namespace
}  // namespace crashreport
