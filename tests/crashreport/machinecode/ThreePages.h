#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

namespace crashreport {

// Three pages of reserved address space whose protection a test sets page
// by page.
class ThreePages : public ::testing::Test {
protected:
    void SetUp() override {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 3 * page_, MEM_RESERVE, PAGE_NOACCESS));
        ASSERT_NE(base_, nullptr);
    }
    void TearDown() override { VirtualFree(base_, 0, MEM_RELEASE); }

    uint8_t* Commit(int index, DWORD protection) {
        uint8_t* at = base_ + index * page_;
        EXPECT_NE(VirtualAlloc(at, page_, MEM_COMMIT, protection), nullptr);
        return at;
    }

    uint32_t page_ = 0;
    uint8_t* base_ = nullptr;
};

}  // namespace crashreport
