/*
 * Writes zip archives with TZipWriter into the shared output folder and records, for each archive,
 * lines telling a separate checking script what it should find. Source writes a file and stamps
 * its last-write time. Add adds the file and records the entry name, the source's relative name
 * and the time, and Expect records the archive, its password ("-" for none) and its entry count.
 * Each writer leaves its inner block before Expect runs, and adds that are meant to fail record
 * nothing.
 */
#include "crashreport/codecs/EZip.h"
#include "tests/crashreport/OutputFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace crashreport {
namespace {

using testing::OutputFolder;

// Sources get this last-write time (local time), which the script expects
// in every entry.
constexpr SYSTEMTIME kSourceTime = {2021, 3, 0, 4, 5, 6, 8, 0};
// Year, month, day, hour, minute and second of kSourceTime, in that order; the day-of-week and
// millisecond fields are left out.
constexpr char kSourceTimeText[] = "20210304.050608";

class ZipWriterTest : public ::testing::Test {
protected:
    OutputFolder& out = OutputFolder::Get();

    std::wstring Source(const std::wstring& name, const std::string& content) {
        const std::wstring path = out.path() + L"\\" + name;
        testing::WriteWholeFile(path, content);
        // EXPECT rather than ASSERT, so a failed time stamp still lets the archive be written and
        // checked.
        EXPECT_TRUE(testing::SetLastWriteTime(path, kSourceTime));
        return path;
    }

    // Adds the source as `entry` and tells the script to expect it.
    void Add(TZipWriter& zip, const std::string& archive, const std::wstring& source, const std::string& entry) {
        // An ASSERT in a helper returns only from Add, so the entry line is skipped while the test
        // goes on. AddFile takes the source path converted to code page 936.
        ASSERT_TRUE(zip.AddFile(framework::WideToCp936(source), entry)) << entry;
        // Cutting the folder path and its backslash leaves the name relative to the folder,
        // written as UTF-8.
        out.AddLine("entry " + archive + " " + entry + " " + framework::WideToUtf8(source.substr(out.path().size() + 1)) +
                    " " + kSourceTimeText);
    }

    void Expect(const std::string& archive, const std::string& password, int entries) {
        out.AddLine("archive " + archive + " " + (password.empty() ? "-" : password) + " " + std::to_string(entries));
    }

    static std::string Data(size_t size) {
        std::string data(size, '\0');
        uint32_t state = 12345;
        for (size_t i = 0; i < size; ++i) {
            // A linear congruential step whose top byte serves as noise.
            state = state * 1103515245 + 12345;
            // Half noise, half runs, so that deflate has work of both kinds.
            data[i] = static_cast<char>(i % 2048 < 1024 ? state >> 24 : i / 2048);
        }
        return data;
    }
};

TEST_F(ZipWriterTest, WritesEntriesWithNamesTimesAndContents) {
    const std::wstring text = Source(L"a.txt", "Crash report\r\nline two\r\n");
    const std::wstring empty = Source(L"empty.txt", "");
    const std::wstring data = Source(L"data.bin", Data(100000));
    const std::wstring locked = Source(L"locked.txt", "locked");
    {
        TZipWriter zip(out.Cp936(L"plain.zip"), "");
        ASSERT_TRUE(zip.IsOpen());
        Add(zip, "plain.zip", text, "a.txt");
        Add(zip, "plain.zip", empty, "empty.txt");
        Add(zip, "plain.zip", data, "folder/data.bin");
        // A repeated name becomes an entry of its own, which makes four entries.
        Add(zip, "plain.zip", text, "a.txt");  // a second entry of that name
        EXPECT_FALSE(zip.AddFile(out.Cp936(L"missing.txt"), "missing.txt"));
        // This handle allows others only to read, and AddFile is expected to fail on a file that
        // another handle holds for writing.
        framework::UniqueFileHandle writer(CreateFileW(locked.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                       OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(writer);
        EXPECT_FALSE(zip.AddFile(framework::WideToCp936(locked), "locked.txt"));
    }
    // Four entries, because the missing and locked files added nothing.
    Expect("plain.zip", "", 4);
}

TEST_F(ZipWriterTest, EncryptsWithAPassword) {
    const std::wstring text = Source(L"secret.txt", "the report text");
    const std::wstring data = Source(L"secret.bin", Data(5000));
    {
        TZipWriter zip(out.Cp936(L"secret.zip"), "pa55word");
        Add(zip, "secret.zip", text, "secret.txt");
        Add(zip, "secret.zip", data, "secret.bin");
    }
    Expect("secret.zip", "pa55word", 2);
}

TEST_F(ZipWriterTest, FinishesAnArchiveWithoutEntries) {
    { TZipWriter zip(out.Cp936(L"empty.zip"), ""); }
    Expect("empty.zip", "", 0);
}

TEST_F(ZipWriterTest, ReplacesAnExistingFileUnderAnyName) {
    const std::wstring name = L"\u62A5\u544A.zip";  // Chinese
    // The old content is no zip, so the archive must replace the file rather than append to it.
    testing::WriteWholeFile(out.path() + L"\\" + name, "old content, no archive");
    const std::wstring text = Source(L"b.txt", "bbb");
    {
        // The name outside ASCII goes to the writer in code page 936 and to the script's lines in
        // UTF-8.
        TZipWriter zip(out.Cp936(name), "");
        Add(zip, framework::WideToUtf8(name), text, "b.txt");
    }
    Expect(framework::WideToUtf8(name), "", 1);
}

TEST_F(ZipWriterTest, AnArchiveThatCannotBeCreatedAddsNothing) {
    // The folder doesn't exist, so creation fails, and AddFile then refuses even a valid source.
    TZipWriter zip(out.Cp936(L"no such folder\\x.zip"), "");
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_FALSE(zip.AddFile(framework::WideToCp936(Source(L"c.txt", "c")), "c.txt"));
}

}  // namespace
}  // namespace crashreport
