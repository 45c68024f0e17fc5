/*
 * Buffering over another stream in one block that can switch between reading and writing. state_
 * decides what the buffer holds: in Reading it is read-ahead from current_ to end_, with
 * streamPosition_ just past it; in Writing it is current_ pending bytes that belong at
 * streamPosition_. LogicalPosition turns this into the caller's position. Read flushes pending
 * writes first, Write first seeks the underlying stream back over any read-ahead, and Seek stays
 * inside the buffer when it can. TLFNFileStream adds an owned file underneath, built before the
 * buffer and destroyed after it because its holder is the first base.
 */
#include "ziplib/azSStrm.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ziplib {

TS_BufferStream::TS_BufferStream(TStream& stream, int bufferSize)
    : TS_BufferStream(stream, bufferSize, stream.Position()) {}

TS_BufferStream::TS_BufferStream(TStream& stream, int bufferSize, int64_t position)
    : stream_(stream),
      buffer_(new uint8_t[static_cast<size_t>(std::max(bufferSize, 1))]),
      bufferSize_(static_cast<size_t>(std::max(bufferSize, 1))),
      streamPosition_(position) {}

TS_BufferStream::~TS_BufferStream() {
    // Pending bytes go out before the flush-on-close step, so that step covers them.
    if (state_ == TState::Writing) {
        try {
            FlushBuffer();
        } catch (const std::exception&) {
            // A destructor cannot report it; writers that need to know call
            // Flush() before letting the stream go.
        }
    }
    // Runs only when something was written and the wrapped stream is a THandleStream; the result
    // of FlushFileBuffers is ignored.
    if (flushOnClose_ && written_) {
        if (auto* handleStream = dynamic_cast<THandleStream*>(&stream_)) {
            // Best effort: the data is already with the system.
            FlushFileBuffers(handleStream->Handle());
        }
    }
}

// Example: after filling 4096 bytes from 0, streamPosition_ is 4096, and with current_ at 10 the
// caller stands at 10. Writing at 100 with 5 pending bytes gives 105.
int64_t TS_BufferStream::LogicalPosition() const {
    switch (state_) {
        case TState::Reading: return streamPosition_ - static_cast<int64_t>(end_ - current_);
        case TState::Writing: return streamPosition_ + static_cast<int64_t>(current_);
        default: return streamPosition_;
    }
}

void TS_BufferStream::UnderlyingMovedTo(int64_t position) {
    current_ = end_ = 0;
    state_ = TState::Idle;
    streamPosition_ = position;
}

bool TS_BufferStream::FillBuffer() {
    const size_t got = stream_.Read(buffer_.get(), bufferSize_);
    streamPosition_ += static_cast<int64_t>(got);
    current_ = 0;
    end_ = got;
    // A read of zero bytes leaves state_ Idle, which Read takes as the end of the data.
    state_ = got > 0 ? TState::Reading : TState::Idle;
    DoFillBuffer();
    return got > 0;
}

// Returns false when the stream took fewer than current_ bytes; the buffer is emptied either way
// and streamPosition_ moves only by what was written.
bool TS_BufferStream::FlushBuffer() {
    const size_t pending = current_;
    const size_t written = pending > 0 ? stream_.Write(buffer_.get(), pending) : 0;
    streamPosition_ += static_cast<int64_t>(written);
    current_ = end_ = 0;
    state_ = TState::Idle;
    DoFlushBuffer();
    return written == pending;
}

void TS_BufferStream::DoFillBuffer() {
    if (OnFillBuffer) OnFillBuffer(*this);
}

void TS_BufferStream::DoFlushBuffer() {
    if (OnFlushBuffer) OnFlushBuffer(*this);
}

bool TS_BufferStream::Flush() { return state_ != TState::Writing || FlushBuffer(); }

size_t TS_BufferStream::Read(void* buffer, size_t count) {
    if (count == 0) return 0;
    // Pending writes must reach the stream before anything is read from the position after them.
    if (state_ == TState::Writing) FlushBuffer();
    auto* out = static_cast<uint8_t*>(buffer);
    size_t copied = 0;
    while (copied < count) {
        if (state_ == TState::Reading && current_ < end_) {
            const size_t n = std::min(end_ - current_, count - copied);
            std::memcpy(out + copied, buffer_.get() + current_, n);
            current_ += n;
            copied += n;
            continue;
        }
        const size_t wanted = count - copied;
        // Reached only once the read-ahead is used up. A request of a whole block or more then
        // goes straight into the caller's memory and ends the loop even if short. Example: with
        // 100 bytes buffered, a request of 10000 with 4096-byte blocks copies 100 and reads 9900
        // directly.
        if (wanted >= bufferSize_) {
            const size_t got = stream_.Read(out + copied, wanted);
            UnderlyingMovedTo(streamPosition_ + static_cast<int64_t>(got));
            copied += got;
            break;
        }
        if (!FillBuffer()) break;
    }
    return copied;
}

// The underlying stream stands past the read-ahead, so it is moved back to the logical position
// before a write or resize.
void TS_BufferStream::DropReadAhead() {
    if (state_ != TState::Reading) return;
    const int64_t logical = LogicalPosition();
    streamPosition_ = stream_.Seek(logical, soBeginning);
    current_ = end_ = 0;
    state_ = TState::Idle;
}

size_t TS_BufferStream::Write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    DropReadAhead();
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        // Idle means an empty buffer; end_ becomes the block end so the whole block can fill.
        if (state_ == TState::Idle) {
            current_ = 0;
            end_ = bufferSize_;
        }
        const size_t wanted = count - done;
        // The buffer is bypassed only when nothing is pending, so buffered bytes are never
        // overtaken by a direct write.
        if (current_ == 0 && wanted >= bufferSize_) {
            const size_t written = stream_.Write(in + done, wanted);
            UnderlyingMovedTo(streamPosition_ + static_cast<int64_t>(written));
            done += written;
            if (written < wanted) break;
            continue;
        }
        const size_t n = std::min(end_ - current_, wanted);
        std::memcpy(buffer_.get() + current_, in + done, n);
        current_ += n;
        done += n;
        state_ = TState::Writing;
        // A full block goes out at once; a short write stops the loop and the returned count tells
        // the caller.
        if (current_ == end_ && !FlushBuffer()) break;
    }
    if (done > 0) written_ = true;
    return done;
}

int64_t TS_BufferStream::Seek(int64_t offset, int origin) {
    const int64_t logical = LogicalPosition();
    int64_t target = 0;
    switch (origin) {
        case soBeginning: target = offset; break;
        case soCurrent: target = logical + offset; break;
        // The offset's sign is ignored and it counts back from the larger of the stream size and
        // the logical position, which covers writes still pending past the end. Example: size
        // 1000, logical 1050, Seek(-10, soEnd) gives 1040.
        case soEnd: target = std::max(stream_.Size(), logical) - std::abs(offset); break;
        default: throw EStreamError("Invalid seek origin (" + std::to_string(origin) + ")");
    }
    if (target == logical) return target;
    // A target inside the read-ahead only moves within it.
    const int64_t bufferStart = streamPosition_ - static_cast<int64_t>(end_);
    // The range includes streamPosition_, the end of the read-ahead, where current_ becomes end_.
    if (state_ == TState::Reading && target >= bufferStart && target <= streamPosition_) {
        current_ = static_cast<size_t>(target - bufferStart);
        return target;
    }
    if (state_ == TState::Writing && !FlushBuffer()) throw EStreamError("\nSeek error");
    UnderlyingMovedTo(stream_.Seek(target, soBeginning));
    return target;
}

void TS_BufferStream::SetSize(int64_t size) {
    // Pending writes and read-ahead are settled before the size changes; afterwards the position
    // is taken from the stream.
    if (!Flush()) throw EStreamError("\nSeek error");
    DropReadAhead();
    stream_.SetSize(size);
    UnderlyingMovedTo(stream_.Position());
}

void TS_BufferStream::PutBackChar(uint8_t byte) {
    // Only a byte already delivered from the current read-ahead can be replaced, and the next Read
    // returns it; the underlying stream is not touched.
    if (state_ != TState::Reading || current_ == 0) throw EStreamError("Putback overflow");
    buffer_[--current_] = byte;
}

TLFNFileStream::TLFNFileStream(const std::string& fileName, unsigned mode, int bufferSize, bool flushOnClose)
    : TLFNFileStream(std::make_unique<TFileStream>(fileName, mode), mode, bufferSize, flushOnClose) {}

TLFNFileStream::TLFNFileStream(std::unique_ptr<TFileStream> owned, unsigned mode, int bufferSize, bool flushOnClose)
    : detail::TOwnedFileStream{std::move(owned)}, TS_BufferStream(*file, bufferSize, 0) {
    // The flag is kept only when the mode's low two bits are not both zero.
    SetFlushOnClose(flushOnClose && (mode & 3) != 0);
}

}  // namespace ziplib
