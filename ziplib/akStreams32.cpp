/*
 * Implements the progress-reporting handle streams: CopyFrom moves bytes between streams in
 * bounded pieces, THandleStream32 forwards each call to the THandleStream it wraps, and
 * TFileStream32 wraps a TFileStream that owns its file.
 */
#include "ziplib/akStreams32.h"

#include "ziplib/AzFiles.h"

#include <algorithm>

namespace ziplib {
namespace {

constexpr int64_t kCopyPiece = 0x20000;

}  // namespace

int64_t TStream32::CopyFrom(TStream& source, int64_t count) {
    // A count of 0 means the whole source from its start; a 300 KiB source is then copied in
    // pieces of 128, 128 and 44 KiB.
    if (count == 0) {
        source.Seek(0, soBeginning);
        count = source.Size();
    }
    // The buffer holds one piece at most, so a 10-byte copy allocates 10 bytes.
    const auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(std::min(count, kCopyPiece)));
    int64_t copied = 0;
    while (copied < count) {
        YieldProcess();
        // Cancel is checked before each piece, so a cancelled copy returns the bytes already
        // written.
        if (Cancel) break;
        const auto piece = static_cast<size_t>(std::min(count - copied, kCopyPiece));
        // A short read or a short write throws rather than returning a partial count.
        if (source.Read(buffer.get(), piece) != piece) throw EStreamError("Stream read error");
        if (Write(buffer.get(), piece) != piece) throw EStreamError("Stream write error");
        copied += static_cast<int64_t>(piece);
    }
    return copied;
}

THandleStream32::THandleStream32(HANDLE handle) : THandleStream32(std::make_unique<THandleStream>(handle)) {}

THandleStream32::THandleStream32(std::unique_ptr<THandleStream> stream) : stream_(std::move(stream)) {}

size_t THandleStream32::Read(void* buffer, size_t count) {
    const size_t got = stream_->Read(buffer, count);
    if (OnProgress) {
        // Taken off only while OnProgress is set, so without a handler RemainingBytes is never
        // changed.
        if (RemainingBytes) *RemainingBytes -= static_cast<int64_t>(got);
        OnProgress(*this);
    }
    return got;
}

size_t THandleStream32::Write(const void* buffer, size_t count) { return stream_->Write(buffer, count); }

int64_t THandleStream32::Seek(int64_t offset, int origin) { return stream_->Seek(offset, origin); }

void THandleStream32::SetSize(int64_t size) { stream_->SetSize(size); }

int64_t THandleStream32::Size() { return stream_->Size(); }

TFileStream32::TFileStream32(const std::string& fileName, unsigned mode)
    : THandleStream32(std::make_unique<TFileStream>(fileName, mode)) {}

}  // namespace ziplib
