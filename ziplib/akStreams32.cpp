#include "ziplib/akStreams32.h"

#include "ziplib/AzFiles.h"

#include <algorithm>
#include <memory>

namespace ziplib {
namespace {

constexpr int64_t kCopyPiece = 0x20000;

}  // namespace

int64_t TStream32::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.Seek(0, soBeginning);
        count = source.Size();
    }
    const auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(std::min(count, kCopyPiece)));
    int64_t copied = 0;
    while (copied < count) {
        YieldProcess();
        if (Cancel) break;
        const auto piece = static_cast<size_t>(std::min(count - copied, kCopyPiece));
        if (source.Read(buffer.get(), piece) != piece) throw EStreamError("Stream read error");
        if (Write(buffer.get(), piece) != piece) throw EStreamError("Stream write error");
        copied += static_cast<int64_t>(piece);
    }
    return copied;
}

size_t THandleStream32::Read(void* buffer, size_t count) {
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(std::min<size_t>(count, MAXDWORD)), &got, nullptr)) got = 0;
    if (OnProgress) {
        if (RemainingBytes) *RemainingBytes -= got;
        OnProgress(*this);
    }
    return got;
}

size_t THandleStream32::Write(const void* buffer, size_t count) {
    DWORD written = 0;
    if (!WriteFile(handle_, buffer, static_cast<DWORD>(std::min<size_t>(count, MAXDWORD)), &written, nullptr)) {
        written = 0;
    }
    return written;
}

int64_t THandleStream32::Seek(int64_t offset, int origin) {
    static constexpr DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (origin < soBeginning || origin > soEnd) return -1;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(handle_, distance, &position, kMethods[origin])) return -1;
    return position.QuadPart;
}

void THandleStream32::SetSize(int64_t size) {
    Seek(size, soBeginning);
    // The size stays as it was when the handle refuses; the stream's next
    // read or write says so.
    SetEndOfFile(handle_);
}

TFileStream32::TFileStream32(const std::string& fileName, unsigned mode)
    : THandleStream32(INVALID_HANDLE_VALUE), file_(OpenFileHandle(fileName, mode)) {
    SetHandle(file_.get());
}

}  // namespace ziplib
