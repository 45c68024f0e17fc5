#pragma once

#include "framework/UniqueHandle.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace framework {

// A file opened through the Win32 API. Every failure throws Win32Error
// naming the call and the file.
class File {
public:
    // Opens an existing file for reading; `share` is the FILE_SHARE_* mask
    // granted to others meanwhile.
    static File OpenRead(const std::wstring& path, DWORD share = FILE_SHARE_READ);
    // Creates or truncates a file for writing.
    static File Create(const std::wstring& path);
    // Opens a file for writing at its end, creating it when missing.
    static File OpenAppend(const std::wstring& path);
    static File Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags = FILE_ATTRIBUTE_NORMAL);

    File(File&&) = default;
    File& operator=(File&&) = default;

    // Reads up to `size` bytes; fewer only at the end of the file.
    size_t Read(void* buffer, size_t size);
    // Reads exactly `size` bytes or throws.
    void ReadExact(void* buffer, size_t size);
    void Write(const void* buffer, size_t size);
    uint64_t Size() const;
    uint64_t Seek(int64_t offset, DWORD origin = FILE_BEGIN);
    uint64_t Position() { return Seek(0, FILE_CURRENT); }
    void Flush();
    void SetEnd();

    HANDLE handle() const { return handle_.get(); }
    const std::wstring& path() const { return path_; }

private:
    File(UniqueFileHandle handle, std::wstring path);
    [[noreturn]] void Fail(const char* call) const;

    UniqueFileHandle handle_;
    std::wstring path_;
};

}  // namespace framework
