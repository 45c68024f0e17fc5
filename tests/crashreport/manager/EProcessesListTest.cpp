#include "crashreport/manager/EProcessesList.h"

#include "crashreport/core/ECoreText.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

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

// Other tests start and end processes meanwhile: the list is compared with a
// Toolhelp snapshot that stayed the same across the refresh.
std::map<DWORD, std::wstring> RefreshWhileStable(TRavelinProcessesList& list, TProcessQuery query) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::map<DWORD, std::wstring> before = ToolhelpProcesses();
        RefreshProcessesList(list, query);
        if (ToolhelpProcesses() == before) return before;
        Sleep(50);
    }
    ADD_FAILURE() << "the set of processes never held still";
    return {};
}

class ProcessesListTest : public testing::TestWithParam<TProcessQuery> {};

TEST_P(ProcessesListTest, EqualsToolhelpSortedById) {
    TRavelinProcessesList list;
    const std::map<DWORD, std::wstring> expected = RefreshWhileStable(list, GetParam());

    ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
    auto next = expected.begin();
    for (const auto& record : list) {
        SCOPED_TRACE(record->FileName);
        EXPECT_EQ(record->ProcessID, next->first);
        // The snapshot names the file; the record may hold its full path.
        EXPECT_EQ(ExtractFileName(record->FileName), Trim(framework::WideToCp936(next->second)));
        ++next;
    }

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
