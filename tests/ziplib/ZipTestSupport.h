#pragma once

#include "tests/support/TestFiles.h"
#include "ziplib/ArcUnZip.h"
#include "ziplib/Streams.h"
#include "ziplib/ZipPrompts.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Helpers of the zip library's tests: fixture paths, scratch folders, file
// trees as the tests compare them, and answers in place of dialogs.
namespace ziplib::testing {

// The Windows path (code page 936) of a file written by the fixture script,
// in the set it wrote in this run's time zone (unzip's reference trees have
// their times in that zone).
std::string FixturePath(const std::string& name);

// A fresh folder in the temp folder, deleted with everything in it.
class TTempFolder {
public:
    TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    ~TTempFolder();

    // Code page 936, without a trailing backslash.
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

using testing_support::DeleteTree;

struct TTreeItem {
    bool folder = false;
    std::string content;
    FILETIME lastWrite = {};
    DWORD attributes = 0;
};

// Every file and folder below `root`, by relative path (UTF-8, "\" separated).
std::map<std::string, TTreeItem> ReadTree(const std::string& root);

// Compares the extracted tree with unzip's: the same folders and files, the
// same bytes, the same modification times within the two seconds of a DOS
// time and, when asked, the same read-only attribute.
void ExpectSameTree(const std::string& actual, const std::string& expected, bool compareAttributes);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// Answers every message with `answer` and cancels every dialog; records
// what it was asked.
class TAnsweringPrompts : public TZipPrompts {
public:
    explicit TAnsweringPrompts(int answer = IDOK) : answer_(answer) {}

    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override;
    std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                        const std::string& initialFolder) override;
    std::optional<std::string> SelectFolder(const std::string& prompt, const std::string& initialFolder) override;

    std::vector<std::string> messages;
    std::optional<std::string> chosen;

private:
    int answer_;
};

// A stream over bytes in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    void SetSize(int64_t size) override;

    const std::string& Bytes() const { return bytes_; }
    int reads = 0;
    int writes = 0;

private:
    std::string bytes_;
    size_t position_ = 0;
};

}  // namespace ziplib::testing
