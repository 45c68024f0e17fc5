/*
 * Wraps Win32 file handles in the library's stream interface. THandleStream reads, writes, seeks
 * and sizes through a handle it is given. TFileStream first opens or creates the file from a code
 * page 936 name, then keeps the handle and names the file in the errors it throws. Each failing
 * system call goes through Fail, which throws framework::Win32Error with the call's name and the
 * stream's subject.
 */
#include "ziplib/Streams.h"

#include "framework/CodePage.h"
#include "framework/Win32Error.h"

#include <algorithm>

namespace ziplib {
namespace {

// ReadFile and WriteFile take 32-bit sizes; larger requests go in pieces.
constexpr size_t kMaxPiece = 64u << 20;

// Maps the low two bits of a mode to an access right; the value 3, which no constant names, falls
// to read access like fmOpenRead.
DWORD AccessOf(unsigned mode) {
    switch (mode & 3) {
        case fmOpenWrite: return GENERIC_WRITE;
        case fmOpenReadWrite: return GENERIC_READ | GENERIC_WRITE;
        default: return GENERIC_READ;
    }
}

// Maps bits 4 to 7 of a mode to the sharing CreateFileW grants others; fmShareDenyNone, and a mode
// with no sharing value at all, share both reading and writing.
DWORD ShareOf(unsigned mode) {
    switch (mode & 0xF0) {
        case fmShareExclusive: return 0;
        case fmShareDenyWrite: return FILE_SHARE_READ;
        case fmShareDenyRead: return FILE_SHARE_WRITE;
        default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

// Opens (or, for fmCreate, creates) a file by its code page 936 name with
// the access and sharing of `mode`; throws framework::Win32Error.
framework::UniqueFileHandle OpenFileHandle(const std::string& fileName, unsigned mode) {
    const std::wstring wide = framework::Cp936ToWide(fileName);
    // fmCreate makes or truncates the file with read and write access and no sharing; any other
    // mode opens a file that must already exist.
    framework::UniqueFileHandle file(
        mode == fmCreate
            ? CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr)
            : CreateFileW(wide.c_str(), AccessOf(mode), ShareOf(mode), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr));
    if (!file) throw framework::Win32Error("CreateFileW", framework::Cp936ToUtf8(fileName));
    return file;
}

}  // namespace

void THandleStream::Fail(const char* call) const { throw framework::Win32Error(call, Subject()); }

// Reads until count bytes arrive or ReadFile returns none, which is the end of the file; a 100 MiB
// request goes as a 64 MiB piece, then a 36 MiB one.
size_t THandleStream::Read(void* buffer, size_t count) {
    auto* out = static_cast<char*>(buffer);
    size_t total = 0;
    while (total < count) {
        const auto piece = static_cast<DWORD>(std::min(count - total, kMaxPiece));
        DWORD got = 0;
        if (!ReadFile(handle_, out + total, piece, &got, nullptr)) Fail("ReadFile");
        if (got == 0) break;
        total += got;
    }
    return total;
}

size_t THandleStream::Write(const void* buffer, size_t count) {
    const auto* in = static_cast<const char*>(buffer);
    size_t total = 0;
    while (total < count) {
        const auto piece = static_cast<DWORD>(std::min(count - total, kMaxPiece));
        DWORD written = 0;
        if (!WriteFile(handle_, in + total, piece, &written, nullptr)) Fail("WriteFile");
        // A write that takes nothing ends the loop, so the caller gets a short count instead of an
        // endless loop.
        if (written == 0) break;
        total += written;
    }
    return total;
}

int64_t THandleStream::Seek(int64_t offset, int origin) {
    static constexpr DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    // The origin is checked before it indexes kMethods, which maps soBeginning, soCurrent and
    // soEnd in that order.
    if (origin < soBeginning || origin > soEnd) throw EStreamError("Invalid seek origin (" + std::to_string(origin) + ")");
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(handle_, distance, &position, kMethods[origin])) Fail("SetFilePointerEx");
    return position.QuadPart;
}

void THandleStream::SetSize(int64_t size) {
    Seek(size, soBeginning);
    if (!SetEndOfFile(handle_)) Fail("SetEndOfFile");
}

// Asks the system for the size, so unlike TStream::Size it leaves the position alone.
int64_t THandleStream::Size() {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) Fail("GetFileSizeEx");
    return size.QuadPart;
}

// OpenFileHandle runs first, so a file that cannot be opened throws before any stream exists.
TFileStream::TFileStream(const std::string& fileName, unsigned mode)
    : TFileStream(fileName, OpenFileHandle(fileName, mode)) {}

TFileStream::TFileStream(const std::string& fileName, framework::UniqueFileHandle file)
    : THandleStream(file.get()), fileName_(fileName), file_(std::move(file)) {}

std::unique_ptr<TFileStream> TFileStream::CreateNew(const std::string& fileName) {
    framework::UniqueFileHandle file(CreateFileW(framework::Cp936ToWide(fileName).c_str(), GENERIC_READ | GENERIC_WRITE,
                                                 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        // A name already in use gives null; every other failure throws with the error code read
        // right after the call.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return nullptr;
        throw framework::Win32Error("CreateFileW", framework::Cp936ToUtf8(fileName), error);
    }
    return std::unique_ptr<TFileStream>(new TFileStream(fileName, std::move(file)));
}

std::string TFileStream::Subject() const { return framework::Cp936ToUtf8(fileName_); }

}  // namespace ziplib
