#pragma once

#include "ziplib/Streams.h"

#include <functional>
#include <memory>

namespace ziplib {

// Buffers another stream (not owned) in one block and switches between
// reading and writing at any position. Transfers of a whole block or more
// bypass the buffer, so large reads and writes reach the file as they are.
class TS_BufferStream : public TStream {
public:
    using TBufferEvent = std::function<void(TS_BufferStream& sender)>;

    TS_BufferStream(TStream& stream, int bufferSize);
    // For a stream known to stand at `position`.
    TS_BufferStream(TStream& stream, int bufferSize, int64_t position);
    // Writes what is still buffered; a failure here is lost, so callers that
    // must know call Flush() first.
    ~TS_BufferStream() override;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    // Leaves the position where the underlying stream's SetSize leaves it.
    void SetSize(int64_t size) override;

    // Puts one byte back before the current position of the read-ahead.
    void PutBackChar(uint8_t byte);
    // Writes the buffered bytes; false when the stream took fewer.
    bool Flush();

    // Raised after every fill and every flush of the buffer.
    TBufferEvent OnFillBuffer;
    TBufferEvent OnFlushBuffer;

protected:
    // True when at least one byte was read.
    virtual bool FillBuffer();
    // True when the whole buffer was written.
    virtual bool FlushBuffer();
    virtual void DoFillBuffer();
    virtual void DoFlushBuffer();

    void SetFlushOnClose(bool flush) { flushOnClose_ = flush; }

private:
    enum class TState : uint8_t { Idle, Reading, Writing };

    int64_t LogicalPosition() const;
    void DropReadAhead();
    // Empties the buffer; `position` is where the underlying stream stands.
    void UnderlyingMovedTo(int64_t position);

    TStream& stream_;
    std::unique_ptr<uint8_t[]> buffer_;
    // Read: next byte to deliver, end of valid data. Write: next free byte,
    // end of the block.
    size_t current_ = 0;
    size_t end_ = 0;
    size_t bufferSize_;
    TState state_ = TState::Idle;
    bool flushOnClose_ = false;
    bool written_ = false;
    // Where the underlying stream stands; the buffer is its only user.
    int64_t streamPosition_;
};

namespace detail {
// Holds the file of a TLFNFileStream so that it outlives the buffer above it.
struct TOwnedFileStream {
    std::unique_ptr<TFileStream> file;
};
}  // namespace detail

// A buffered stream over a file it opens by its (long) name.
class TLFNFileStream : private detail::TOwnedFileStream, public TS_BufferStream {
public:
    // The flush-on-close flag takes effect only for modes that write.
    TLFNFileStream(const std::string& fileName, unsigned mode, int bufferSize, bool flushOnClose);
    // Buffers a file just opened with `mode`.
    TLFNFileStream(std::unique_ptr<TFileStream> file, unsigned mode, int bufferSize, bool flushOnClose);

    HANDLE Handle() const { return file->Handle(); }
};

}  // namespace ziplib
