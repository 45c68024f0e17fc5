#include "ziplib/LegacyMethods.h"
#include "ziplib/SlidingWindow.h"

#include <vector>

namespace ziplib {
namespace {

constexpr int kFirstCodeSize = 9;
constexpr int kLastCodeSize = 13;
constexpr uint32_t kTableSize = 8192;
constexpr uint32_t kControlCode = 256;
constexpr uint32_t kFirstFreeCode = 257;
constexpr uint16_t kFree = 0xFFFF;
constexpr size_t kOutputBlock = 32768;

class TUnshrinker {
public:
    TUnshrinker(TEntryInput& input, TOutputSink& output, uint64_t size)
        : input_(input), window_(output, kOutputBlock), size_(size), prefix_(kTableSize, kFree),
          suffix_(kTableSize), stack_(kTableSize) {
        for (uint32_t code = 0; code < kControlCode; ++code) {
            prefix_[code] = 0;
            suffix_[code] = static_cast<uint8_t>(code);
        }
    }

    void Run() {
        const uint32_t first = input_.GetBits(codeSize_);
        if (input_.Overrun() || first >= kControlCode) return;
        window_.Put(static_cast<uint8_t>(first));
        lastChar_ = static_cast<uint8_t>(first);
        previous_ = first;
        while (window_.Total() < size_) {
            const uint32_t code = input_.GetBits(codeSize_);
            if (input_.Overrun()) break;
            if (code == kControlCode) {
                if (!Control()) break;
                continue;
            }
            if (!Decode(code)) break;
            AddCode();
            previous_ = code;
        }
        window_.Flush();
    }

private:
    bool Control() {
        const uint32_t control = input_.GetBits(codeSize_);
        if (input_.Overrun()) return false;
        if (control == 1) {
            if (codeSize_ == kLastCodeSize) return false;
            ++codeSize_;
        } else if (control == 2) {
            PartialClear();
        }
        return true;
    }

    bool Push(uint8_t byte) {
        if (depth_ == stack_.size()) return false;
        stack_[depth_++] = byte;
        return true;
    }

    // Writes the string of `code`; false for a code the table cannot explain.
    bool Decode(uint32_t code) {
        depth_ = 0;
        // The code about to be defined is the previous string plus its own
        // first character (the KwKwK case); any other undefined code is
        // damage.
        if (prefix_[code] == kFree) {
            if (code != nextFree_ || !Push(lastChar_)) return false;
            code = previous_;
        }
        while (code >= kFirstFreeCode) {
            if (prefix_[code] == kFree) {
                if (!Push(lastChar_)) return false;
                code = previous_;
            } else {
                if (!Push(suffix_[code])) return false;
                code = prefix_[code];
            }
        }
        if (code == kControlCode || !Push(static_cast<uint8_t>(code))) return false;
        lastChar_ = static_cast<uint8_t>(code);
        while (depth_ > 0) window_.Put(stack_[--depth_]);
        return true;
    }

    void AddCode() {
        if (nextFree_ >= kTableSize) return;
        prefix_[nextFree_] = static_cast<uint16_t>(previous_);
        suffix_[nextFree_] = lastChar_;
        do {
            ++nextFree_;
        } while (nextFree_ < kTableSize && prefix_[nextFree_] != kFree);
    }

    // Frees every code in use that is no other code's prefix. After an
    // earlier clear, codes in use lie above the next free one too.
    void PartialClear() {
        std::vector<bool> leaf(kTableSize, false);
        for (uint32_t code = kFirstFreeCode; code < kTableSize; ++code) leaf[code] = prefix_[code] != kFree;
        for (uint32_t code = kFirstFreeCode; code < kTableSize; ++code) {
            const uint16_t parent = prefix_[code];
            if (parent != kFree && parent >= kFirstFreeCode) leaf[parent] = false;
        }
        for (uint32_t code = kFirstFreeCode; code < kTableSize; ++code) {
            if (leaf[code]) prefix_[code] = kFree;
        }
        nextFree_ = kFirstFreeCode;
        while (nextFree_ < kTableSize && prefix_[nextFree_] != kFree) ++nextFree_;
    }

    TEntryInput& input_;
    TSlidingWindow window_;
    uint64_t size_;
    // Per code: the code of its string without the last character, and
    // that character.
    std::vector<uint16_t> prefix_;
    std::vector<uint8_t> suffix_;
    // A string's characters, last first.
    std::vector<uint8_t> stack_;
    size_t depth_ = 0;
    int codeSize_ = kFirstCodeSize;
    uint32_t nextFree_ = kFirstFreeCode;
    uint32_t previous_ = 0;
    uint8_t lastChar_ = 0;
};

}  // namespace

void Unshrink(TEntryInput& input, TOutputSink& output, uint64_t uncompressedSize) {
    TUnshrinker(input, output, uncompressedSize).Run();
}

}  // namespace ziplib
