#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ziplib {

// Where an entry's compressed bytes come from (the archive, deciphered).
class TInputSource {
public:
    // Fills `buffer` with exactly `count` bytes or throws.
    virtual void Fetch(uint8_t* buffer, size_t count) = 0;

protected:
    ~TInputSource() = default;
};

// Where decompressed bytes go (the output file, with its size and CRC
// checks); every decompressor hands over its output in blocks.
class TOutputSink {
public:
    virtual void FlushOutput(const uint8_t* data, size_t count) = 0;

protected:
    ~TOutputSink() = default;
};

inline constexpr size_t kIOBufferSize = 32768;

// The compressed bytes of one entry, fetched in blocks (of 32 KiB), with the
// byte reader and the least-significant-bit-first bit reader that the
// decompressors share.
class TEntryInput {
public:
    // Fetches into a block of its own.
    TEntryInput(TInputSource& source, uint64_t compressedSize);
    // Fetches into `block`, which must outlive it.
    TEntryInput(TInputSource& source, uint64_t compressedSize, std::span<uint8_t> block);

    // 8 with a byte in `byte`, 0 at the end of the entry's data.
    int ReadByte(uint8_t& byte) {
        if (left_ <= 0) {
            --left_;
            return 0;
        }
        --left_;
        if (position_ < filled_) {
            byte = buffer_[position_++];
            return 8;
        }
        return Refill(byte);
    }

    // The unread rest of the block (after fetching the next one when it is
    // used up); empty at the end of the entry's data.
    std::span<const uint8_t> TakeBlock();

    void FillBits();
    uint32_t GetBits(int count);
    // Makes `count` bits available, zeros standing in past the end of the
    // data (a decoder may look ahead further than it then uses).
    void NeedBits(int count);
    void DumpBits(int count);
    uint32_t BitBuffer() const { return bitBuffer_; }
    int BitCount() const { return bitCount_; }

    // No byte arrived at the last FillBits.
    bool InputEnded() const { return ended_; }
    // A decoder used bits beyond the end of the entry's data: the entry is
    // damaged and decoding stops.
    bool Overrun() const { return overrun_; }

private:
    int Refill(uint8_t& byte);
    void Consumed(int count);

    TInputSource& source_;
    std::unique_ptr<uint8_t[]> ownBuffer_;
    uint8_t* buffer_;
    size_t blockSize_;
    size_t position_ = 0;
    size_t filled_ = 0;
    // Bytes not yet delivered (below 0 once reads went past the end) and
    // bytes not yet fetched from the source.
    int64_t left_;
    uint64_t unfetched_;
    uint32_t bitBuffer_ = 0;
    int bitCount_ = 0;
    // Zero bits above the real ones in the bit buffer (NeedBits past the end).
    int paddingBits_ = 0;
    bool ended_ = false;
    bool overrun_ = false;
};

}  // namespace ziplib
