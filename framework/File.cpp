/*
 * Wraps a Win32 file handle together with the path it was opened by. The factories all go through
 * Open with different access and disposition. Reads and writes loop in pieces that fit ReadFile's
 * and WriteFile's 32-bit sizes. Every failing call goes to Fail, which throws naming the call and
 * the path in UTF-8.
 */
#include "framework/File.h"

#include "framework/CodePage.h"
#include "framework/Win32Error.h"

#include <algorithm>

namespace framework {
namespace {

// ReadFile and WriteFile take 32-bit sizes; larger requests go in pieces.
constexpr size_t kMaxChunk = 64u << 20;

}  // namespace

// Private: files are made only through the factories, which check the handle first.
File::File(UniqueFileHandle handle, std::wstring path)
    : handle_(std::move(handle)), path_(std::move(path)) {}

File File::Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
    UniqueFileHandle handle(CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
    // The path is converted to UTF-8 for the error's message.
    if (!handle) throw Win32Error("CreateFileW", WideToUtf8(path));
    return File(std::move(handle), path);
}

File File::OpenRead(const std::wstring& path, DWORD share) {
    return Open(path, GENERIC_READ, share, OPEN_EXISTING);
}

File File::Create(const std::wstring& path) {
    return Open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
}

File File::OpenAppend(const std::wstring& path) {
    File file = Open(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    // OPEN_ALWAYS leaves an existing file's pointer at 0, so it is moved to the end before the
    // first write.
    file.Seek(0, FILE_END);
    return file;
}

void File::Fail(const char* call) const { throw Win32Error(call, WideToUtf8(path_)); }

size_t File::Read(void* buffer, size_t size) {
    auto* out = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < size) {
        // A 100 MB request goes as 64 MB and then 36 MB.
        DWORD piece = static_cast<DWORD>(std::min(size - total, kMaxChunk));
        DWORD got = 0;
        if (!ReadFile(handle_.get(), out + total, piece, &got, nullptr)) Fail("ReadFile");
        // ReadFile succeeding with 0 bytes means the end of the file, so the count returned falls
        // short of `size`.
        if (got == 0) break;
        total += got;
    }
    return total;
}

void File::ReadExact(void* buffer, size_t size) {
    // A short count, meaning the file ended early, throws like a failed call.
    if (Read(buffer, size) != size) Fail("ReadFile (unexpected end of file)");
}

void File::Write(const void* buffer, size_t size) {
    const auto* in = static_cast<const char*>(buffer);
    size_t total = 0;
    while (total < size) {
        DWORD piece = static_cast<DWORD>(std::min(size - total, kMaxChunk));
        DWORD written = 0;
        if (!WriteFile(handle_.get(), in + total, piece, &written, nullptr)) Fail("WriteFile");
        // A piece only partly written is continued from where WriteFile stopped.
        total += written;
    }
}

uint64_t File::Size() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.get(), &size)) Fail("GetFileSizeEx");
    return static_cast<uint64_t>(size.QuadPart);
}

uint64_t File::Seek(int64_t offset, DWORD origin) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(handle_.get(), distance, &position, origin)) Fail("SetFilePointerEx");
    // The new position from the start of the file, whatever `origin` was.
    return static_cast<uint64_t>(position.QuadPart);
}

void File::Flush() {
    // Pushes the data cached for this file by the system to the disk.
    if (!FlushFileBuffers(handle_.get())) Fail("FlushFileBuffers");
}

void File::SetEnd() {
    if (!SetEndOfFile(handle_.get())) Fail("SetEndOfFile");
}

}  // namespace framework
