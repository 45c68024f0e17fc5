#include "tests/ziplib/ExtractFixture.h"
#include "ziplib/LegacyMethods.h"

#include <chrono>
#include <cstring>
#include <random>

namespace ziplib {
namespace {

using testing::FixturePath;

// Compressed bytes from memory.
class TMemorySource : public TInputSource {
public:
    explicit TMemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    void Fetch(uint8_t* buffer, size_t count) override {
        ASSERT_LE(position_ + count, bytes_.size());
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
    }
    size_t Size() const { return bytes_.size(); }

private:
    std::string bytes_;
    size_t position_ = 0;
};

// Keeps the output (up to a limit) and refuses more than the entry's size,
// as extraction does.
class TCollectingSink : public TOutputSink {
public:
    explicit TCollectingSink(uint64_t size, size_t keep = SIZE_MAX) : size_(size), keep_(keep) {}
    void FlushOutput(const uint8_t* data, size_t count) override {
        if (count > size_ - written) throw EBiggerThanUncompressed("bigger");
        written += count;
        const size_t kept = std::min(count, keep_ - std::min(keep_, bytes.size()));
        bytes.append(reinterpret_cast<const char*>(data), kept);
    }
    uint64_t written = 0;
    std::string bytes;

private:
    uint64_t size_;
    size_t keep_;
};

// Least-significant-bit-first bit stream, as the decoders read it.
class TBitWriter {
public:
    void Put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (bits_ % 8 == 0) bytes.push_back('\0');
            if (value >> i & 1) bytes.back() = static_cast<char>(bytes.back() | 1 << (bits_ % 8));
            ++bits_;
        }
    }
    // A Shannon-Fano code as sent: complemented, most significant bit first.
    void PutCode(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) Put(~code >> i & 1, 1);
    }
    std::string bytes;

private:
    int bits_ = 0;
};

enum class TMethod { Shrink, Reduce, Implode };

std::string Decode(TMethod method, const std::string& stream, uint64_t size, int parameter = 0) {
    TMemorySource source(stream);
    TEntryInput input(source, stream.size());
    TCollectingSink sink(size);
    switch (method) {
        case TMethod::Shrink: Unshrink(input, sink, size); break;
        case TMethod::Reduce: Unreduce(input, sink, size, parameter); break;
        case TMethod::Implode: Explode(input, sink, size, static_cast<uint16_t>(parameter)); break;
    }
    return sink.bytes;
}

class LegacyMethodsTest : public testing::ExtractFixture {};

TEST_F(LegacyMethodsTest, EncodedArchivesRoundTripInEveryVariant) {
    for (const char* archive : {"legacy-shrink.zip", "legacy-reduce.zip", "legacy-implode.zip"}) {
        SCOPED_TRACE(archive);
        const std::string out = temp / archive;
        const int extracted = ExtractLikeTheInstaller(FixturePath(archive), out);
        EXPECT_EQ(extracted, zip.Count());
        testing::ExpectSameTree(out, FixturePath(std::string(archive) + ".ref"), true);
    }
}

TEST_F(LegacyMethodsTest, DamagedLegacyDataFailsItsEntryQuicklyAndLeavesNothing) {
    int badCrcs = 0;
    zip.OnBadCRC = [&badCrcs](TArcUnZip&, uint32_t, uint32_t, int) { ++badCrcs; };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ExtractLikeTheInstaller(FixturePath("legacy-damaged.zip"), temp.Path()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(badCrcs, zip.Count());
    EXPECT_TRUE(testing::ReadTree(temp.Path()).empty());
}

TEST(LegacyMethodsBitsTest, UnshrinkGrowsCodesAndClearsLeavesWhereTheStreamSays) {
    TBitWriter grow;
    grow.Put('a', 9);
    grow.Put(256, 9);
    grow.Put(1, 9);
    grow.Put('b', 10);
    grow.Put(257, 10);
    EXPECT_EQ(Decode(TMethod::Shrink, grow.bytes, 4), "abab");

    // 257 = "ab", 258 = "ba", 259 = "abc"; the clear frees the leaves 258
    // and 259, so "cd" takes 258.
    TBitWriter clear;
    for (uint32_t code : {97u, 98u, 257u, 99u, 256u, 2u, 100u, 258u, 257u}) clear.Put(code, 9);
    EXPECT_EQ(Decode(TMethod::Shrink, clear.bytes, 10), "ababcdcdab");

    // 257 = "ab", 259 = "abc" and 261 = "abcd" (258 and 260 between):
    // the first clear frees 261 and leaves 259 above the lowest free code;
    // the second frees 259, which no code extends any more, and keeps 257.
    TBitWriter twoClears;
    for (uint32_t code : {97u, 98u, 257u, 99u, 259u, 100u, 256u, 2u, 256u, 2u, 257u}) twoClears.Put(code, 9);
    EXPECT_EQ(Decode(TMethod::Shrink, twoClears.bytes, 11), "ababcabcdab");

    TBitWriter kwkwk;
    kwkwk.Put('a', 9);
    kwkwk.Put(257, 9);
    EXPECT_EQ(Decode(TMethod::Shrink, kwkwk.bytes, 3), "aaa");

    // Code 300 is neither defined nor the next one: the decoder stops
    // instead of inventing bytes.
    TBitWriter undefined;
    undefined.Put('a', 9);
    undefined.Put(300, 9);
    undefined.Put('b', 9);
    EXPECT_EQ(Decode(TMethod::Shrink, undefined.bytes, 3), "a");
}

// The unreduce bytes after empty follower sets: each byte is 8 raw bits.
std::string Reduced(const std::vector<uint8_t>& bytes) {
    TBitWriter writer;
    for (int i = 0; i < 256; ++i) writer.Put(0, 6);
    for (uint8_t byte : bytes) writer.Put(byte, 8);
    return writer.bytes;
}

TEST(LegacyMethodsBitsTest, UnreduceFollowsTheEscapeRules) {
    const struct {
        const char* name;
        int factor;
        std::vector<uint8_t> bytes;
        std::string expected;
    } cases[] = {
        {"144 after the escape is a literal", 4, {'A', 144, 0, 'B'}, "A\x90" "B"},
        {"length extension", 1, {'a', 'b', 'c', 144, 127, 10, 2}, "abc" + std::string(140, '\0')},
        {"copy reaching before the start", 2, {144, 1 << 6 | 5, 0, 'Z'}, std::string(8, '\0') + "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected = c.expected;
        if (c.factor == 1) {
            for (size_t i = 3; i < expected.size(); ++i) expected[i] = expected[i - 3];
        }
        EXPECT_EQ(Decode(TMethod::Reduce, Reduced(c.bytes), expected.size(), c.factor), expected);
    }
}

TEST(LegacyMethodsBitsTest, ExplodeLengthCode63TakesEightMoreBits) {
    // Two trees (4K window, minimum match 2), every code 6 bits long.
    TBitWriter stream;
    for (int tree = 0; tree < 2; ++tree) {
        stream.Put(3, 8);
        for (int run = 0; run < 4; ++run) stream.Put(0xF5, 8);
    }
    stream.Put(1, 1);
    stream.Put('A', 8);
    stream.Put(0, 1);
    stream.Put(0, 6);         // distance 1: low bits 0
    stream.PutCode(0, 6);     // high part 0
    stream.PutCode(63, 6);    // length code 63
    stream.Put(10, 8);        // 2 + 63 + 10 = 75
    EXPECT_EQ(Decode(TMethod::Implode, stream.bytes, 76, 0), std::string(76, 'A'));
}

// A seed stream of the fixture script: "<method>-<flags>-<size>.bin".
struct TSeed {
    int method = 0;
    int flags = 0;
    uint64_t size = 0;
    std::string bytes;
};

std::vector<TSeed> Seeds() {
    std::vector<TSeed> seeds;
    for (const char* name : {"1-0", "2-0", "3-0", "4-0", "5-0", "6-0", "6-2", "6-4", "6-6"}) {
        TSeed seed;
        std::sscanf(name, "%d-%d", &seed.method, &seed.flags);
        seed.size = 1300;
        seed.bytes = testing::ReadFileBytes(FixturePath("legacy-seeds\\" + std::string(name) + "-1300.bin"));
        seeds.push_back(seed);
    }
    return seeds;
}

// Counts what a decoder hands out and refuses none of it, so that a test
// sees where the decoder stops by itself.
class TCountingSink : public TOutputSink {
public:
    void FlushOutput(const uint8_t*, size_t count) override { written += count; }
    uint64_t written = 0;
};

void Decode(const TSeed& seed, const std::string& bytes, TOutputSink& sink, uint64_t size) {
    TMemorySource source(bytes);
    TEntryInput input(source, bytes.size());
    if (seed.method == 1) {
        Unshrink(input, sink, size);
    } else if (seed.method <= 5) {
        Unreduce(input, sink, size, seed.method - 1);
    } else {
        Explode(input, sink, size, static_cast<uint16_t>(seed.flags));
    }
}

// The longest run of bytes one step of a decoder writes: an LZW string.
constexpr uint64_t kLongestStep = 8192;

TEST(LegacyMethodsBitsTest, EachDecoderStopsOnceTheClaimedSizeIsProduced) {
    for (const TSeed& seed : Seeds()) {
        SCOPED_TRACE(std::to_string(seed.method) + "-" + std::to_string(seed.flags));
        TCountingSink sink;
        Decode(seed, seed.bytes, sink, 100);
        EXPECT_GE(sink.written, 100u);
        EXPECT_LT(sink.written, seed.size) << "decoded on past the claimed size";
    }
}

TEST(LegacyMethodsBitsTest, MutatedStreamsNeverCrashHangOrOverproduce) {
    std::mt19937 random(20141);
    const std::vector<TSeed> seeds = Seeds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int runs = 0;
    for (; runs < 3000 && std::chrono::steady_clock::now() < deadline; ++runs) {
        const TSeed& seed = seeds[runs % seeds.size()];
        std::string bytes = seed.bytes;
        switch (random() % 4) {
            case 0:
                for (int flips = 1 + random() % 8; flips > 0; --flips) bytes[random() % bytes.size()] ^= 1 << random() % 8;
                break;
            case 1:
                bytes.resize(random() % bytes.size());
                break;
            case 2:
                for (char& c : bytes) c = static_cast<char>(random());
                break;
            default:
                bytes.insert(random() % bytes.size(), std::string(1 + random() % 16, static_cast<char>(random())));
        }
        // Claims from the real size to a gigabyte.
        const uint64_t size = random() % 2 ? seed.size : uint64_t{1} << (10 + random() % 21);
        TCountingSink sink;
        Decode(seed, bytes, sink, size);
        ASSERT_LE(sink.written, size + kLongestStep);
        // Every 14 bits can make at most 320 bytes (explode), 4096 (unshrink).
        ASSERT_LE(sink.written, bytes.size() * 8 * 4096 + 65536);
    }
    EXPECT_GE(runs, 500);
}

}  // namespace
}  // namespace ziplib
