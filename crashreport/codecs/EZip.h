#pragma once

#include <string>

namespace crashreport {

// The report's zip archive: each file added whole as one entry, deflated at
// level 9 and, with a password, under traditional PKWARE encryption. Names
// are code page 936 text; entry names are stored as they are.
class TZipWriter {
public:
    // Replaces any file of that name by a new, empty archive. An empty
    // password means no encryption.
    TZipWriter(const std::string& zipFileName, std::string password);
    // Finishes the archive, also when no entry was added.
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    // False when the archive could not be created.
    bool IsOpen() const { return zip_ != nullptr; }

    // Adds the file as `entryName` with its last-write time (local time).
    // A file that cannot be read (missing, locked for writing) adds nothing
    // and gives false; adding never throws.
    bool AddFile(const std::string& fileName, const std::string& entryName);

private:
    void* zip_ = nullptr;
    std::string password_;
};

}  // namespace crashreport
