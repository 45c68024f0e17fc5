/*
 * Bytes come from the source one block at a time, into the caller's block or a 32 KiB buffer of
 * its own. They are handed out by byte, by block, or as a bit stream read least-significant bit
 * first. left_ keeps falling past the end so that reads beyond the data stay visible. unfetched_
 * limits what Refill asks the source for.
 */
#include "ziplib/EntryInput.h"

#include <algorithm>
#include <limits>

namespace ziplib {
namespace {

// Shifting 1u by 32 is undefined, so a count of 32 or more takes the full mask.
uint32_t Mask(int count) { return count >= 32 ? 0xFFFFFFFF : (1u << count) - 1; }

}  // namespace

TEntryInput::TEntryInput(TInputSource& source, uint64_t compressedSize)
    : TEntryInput(source, compressedSize, {}) {}

TEntryInput::TEntryInput(TInputSource& source, uint64_t compressedSize, std::span<uint8_t> block)
    : source_(source),
      ownBuffer_(block.empty() ? new uint8_t[kIOBufferSize] : nullptr),
      buffer_(block.empty() ? ownBuffer_.get() : block.data()),
      blockSize_(block.empty() ? kIOBufferSize : block.size()),
      left_(static_cast<int64_t>(std::min<uint64_t>(compressedSize, std::numeric_limits<int64_t>::max()))),
      unfetched_(compressedSize) {}

int TEntryInput::Refill(uint8_t& byte) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(blockSize_, unfetched_));
    unfetched_ -= count;
    source_.Fetch(buffer_, count);
    filled_ = count;
    position_ = 0;
    if (count == 0) return 0;
    byte = buffer_[position_++];
    return 8;
}

std::span<const uint8_t> TEntryInput::TakeBlock() {
    uint8_t first = 0;
    if (position_ >= filled_) {
        if (ReadByte(first) == 0) return {};
        --position_;
        ++left_;
    }
    const std::span<const uint8_t> block(buffer_ + position_, filled_ - position_);
    left_ -= static_cast<int64_t>(block.size());
    // The span points into the reused buffer, so the caller must finish with it before the next
    // read.
    position_ = filled_;
    return block;
}

void TEntryInput::FillBits() {
    ended_ = true;
    uint8_t byte = 0;
    // Stops at 25 bits or more, so adding a byte never goes past 32. Once padding exists, no real
    // byte is read, because it would land above the zeros.
    while (bitCount_ < 25 && paddingBits_ == 0 && ReadByte(byte) == 8) {
        bitBuffer_ |= static_cast<uint32_t>(byte) << bitCount_;
        bitCount_ += 8;
        ended_ = false;
    }
}

uint32_t TEntryInput::GetBits(int count) {
    if (count > bitCount_) FillBits();
    const uint32_t value = bitBuffer_ & Mask(count);
    Consumed(count);
    return value;
}

void TEntryInput::NeedBits(int count) {
    uint8_t byte = 0;
    while (bitCount_ < count) {
        // With 3 real bits left at the end, NeedBits(16) adds two zero bytes, giving bitCount_ 19
        // and paddingBits_ 16.
        if (paddingBits_ == 0 && ReadByte(byte) == 8) {
            bitBuffer_ |= static_cast<uint32_t>(byte) << bitCount_;
        } else {
            paddingBits_ += 8;
        }
        bitCount_ += 8;
    }
}

void TEntryInput::DumpBits(int count) { Consumed(count); }

void TEntryInput::Consumed(int count) {
    bitBuffer_ = count >= 32 ? 0 : bitBuffer_ >> count;
    bitCount_ -= count;
    // Fewer bits left than padding means real decoding used zeros. Continuing the example,
    // Consumed(5) leaves 14, below 16, so the overrun flag is set, and the padding is cut to 14.
    if (bitCount_ < paddingBits_) {
        overrun_ = true;
        bitCount_ = std::max(bitCount_, 0);
        paddingBits_ = bitCount_;
    }
}

}  // namespace ziplib
