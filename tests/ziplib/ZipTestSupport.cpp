/*
 * Provides the Windows helpers that the zip tests share: fixture paths, self-deleting temp
 * folders, reading a folder tree into a map and comparing two trees, whole-file byte I/O, a
 * prompts stub that records what it is asked, and an in-memory stream. Paths arrive as narrow
 * code-page-936 strings and are converted to wide strings for every Win32 call. ReadTree keys
 * items by their UTF-8 relative path, which lets ExpectSameTree compare the extracted tree with
 * its reference name by name.
 */
#include "tests/ziplib/ZipTestSupport.h"

#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/UniqueHandle.h"
#include "tests/support/BuildFiles.h"
#include "tests/support/TestZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ziplib::testing {
namespace {

using framework::Cp936ToWide;

std::wstring Wide(const std::string& path) { return Cp936ToWide(path); }

// Recurses depth-first. An empty relative path stands for the root, and the keys are paths
// relative to the root that are joined with backslashes.
void ReadTreeInto(const std::wstring& root, const std::wstring& relative, std::map<std::string, TTreeItem>& items) {
    WIN32_FIND_DATAW found;
    const std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    framework::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    // A missing or unreadable folder adds nothing, so ReadTree of a missing root returns an empty
    // map.
    if (!find) return;
    do {
        const std::wstring name = found.cFileName;
        // Skipping the "." and ".." entries keeps the recursion from revisiting the same folder or
        // its parent forever.
        if (name == L"." || name == L"..") continue;
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        TTreeItem item;
        item.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        item.lastWrite = found.ftLastWriteTime;
        item.attributes = found.dwFileAttributes;
        if (item.folder) {
            ReadTreeInto(root, path, items);
        } else {
            item.content = ReadFileBytes(framework::WideToCp936(root + L"\\" + path));
        }
        items[framework::WideToUtf8(path)] = std::move(item);
    } while (FindNextFileW(find.get(), &found));
}

// Joins the two FILETIME halves into one count of 100-nanosecond ticks so that times can be
// subtracted.
int64_t Ticks(const FILETIME& time) {
    return static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
}

}  // namespace

// Resolves name under ZIPLIB_FIXTURE_DIR, inside a subfolder named after the current test zone,
// through BuildFile, and returns it in the narrow code page.
std::string FixturePath(const std::string& name) {
    return framework::WideToCp936(testing_support::BuildFile(std::string(ZIPLIB_FIXTURE_DIR) + "/" +
                                                             testing_support::CurrentTestZone().name + "/" + name));
}

TTempFolder::TTempFolder() {
    // The process id, tick count and a process-wide atomic serial together give distinct names to
    // folders created in the same process and tick, for example "ziplib-1234-5678-0" and
    // "ziplib-1234-5678-1".
    static std::atomic<int> serial{0};
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring path = std::wstring(temp) + L"ziplib-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(serial++);
    // Any leftover folder with the same name is removed first, so CreateDirectoryW starts from
    // nothing.
    DeleteTree(path);
    if (!CreateDirectoryW(path.c_str(), nullptr)) throw std::runtime_error("cannot create a temp folder");
    path_ = framework::WideToCp936(path);
}

TTempFolder::~TTempFolder() { DeleteTree(Wide(path_)); }

std::map<std::string, TTreeItem> ReadTree(const std::string& root) {
    std::map<std::string, TTreeItem> items;
    ReadTreeInto(Wide(root), L"", items);
    return items;
}

void ExpectSameTree(const std::string& actual, const std::string& expected, bool compareAttributes) {
    const std::map<std::string, TTreeItem> ours = ReadTree(actual);
    const std::map<std::string, TTreeItem> theirs = ReadTree(expected);
    // Without this check, a missing reference and an empty output would compare as equal.
    ASSERT_FALSE(theirs.empty()) << "no reference tree at " << expected;
    std::vector<std::string> ourNames;
    std::vector<std::string> theirNames;
    for (const auto& [name, item] : ours) ourNames.push_back(name);
    for (const auto& [name, item] : theirs) theirNames.push_back(name);
    // The name lists must match before the loop, which keeps ours.at(name) from throwing.
    ASSERT_EQ(ourNames, theirNames);
    for (const auto& [name, item] : theirs) {
        SCOPED_TRACE(name);
        const TTreeItem& mine = ours.at(name);
        EXPECT_EQ(mine.folder, item.folder);
        if (item.folder) continue;
        EXPECT_TRUE(mine.content == item.content) << "contents differ (" << mine.content.size() << " and "
                                                  << item.content.size() << " bytes)";
        // 20,000,000 ticks of 100 ns is 2 s, the resolution of DOS timestamps stored in zip
        // entries.
        EXPECT_LE(std::abs(Ticks(mine.lastWrite) - Ticks(item.lastWrite)), 20'000'000)
            << "modification times differ by more than 2 s";
        if (compareAttributes) {
            // Only the read-only bit is compared, because other attribute bits can differ between
            // the two trees.
            EXPECT_EQ(mine.attributes & FILE_ATTRIBUTE_READONLY, item.attributes & FILE_ATTRIBUTE_READONLY);
        }
    }
}

std::string ReadFileBytes(const std::string& path) {
    // Sharing read and write lets a file that is still open elsewhere be read.
    framework::File file = framework::File::OpenRead(Wide(path), FILE_SHARE_READ | FILE_SHARE_WRITE);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadExact(bytes.data(), bytes.size());
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    framework::File::Create(Wide(path)).Write(bytes.data(), bytes.size());
}

// True for folders as well as files.
bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

int TAnsweringPrompts::ShowMessage(const std::string& text, const std::string&, unsigned) {
    messages.push_back(text);
    return answer_;
}

std::optional<std::string> TAnsweringPrompts::OpenFile(const std::string& title, const std::string&,
                                                       const std::string&) {
    messages.push_back(title);
    return chosen;
}

std::optional<std::string> TAnsweringPrompts::SelectFolder(const std::string& prompt, const std::string&) {
    messages.push_back(prompt);
    return chosen;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
    ++reads;
    // A position at or past the end yields zero bytes rather than reading out of range.
    const size_t n = position_ < bytes_.size() ? std::min(count, bytes_.size() - position_) : 0;
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    ++writes;
    // Writing past the end grows the buffer first, so the copy stays in bounds.
    if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin) {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? static_cast<int64_t>(position_)
                                                                          : static_cast<int64_t>(bytes_.size());
    // A target before the start is clamped to 0: with 10 bytes, Seek(-15, soEnd) gives 0. Targets
    // past the end are kept.
    position_ = static_cast<size_t>(std::max<int64_t>(0, base + offset));
    return static_cast<int64_t>(position_);
}

// The position moves to the new end, whether the stream grew or shrank.
void TMemoryStream::SetSize(int64_t size) {
    bytes_.resize(static_cast<size_t>(size));
    position_ = bytes_.size();
}

}  // namespace ziplib::testing
