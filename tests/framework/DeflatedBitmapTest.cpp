/*
 * Checks CreateBitmapFromDeflatedBmp, which takes a zlib-compressed BMP file and makes a bitmap,
 * against what LoadImageW makes of the same uncompressed file on disk. BmpFile builds a bottom-up,
 * uncompressed BMP with distinct pixel bytes and zero row padding. Deflated compresses it, and
 * SectionOf reads back the DIB section of either bitmap for comparison. A second test alters one
 * header field or the stream at a time, and expects a runtime_error whose message begins with the
 * picture's name.
 */
#include "framework/DeflatedBitmap.h"

#include "framework/UniqueHandle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace framework {
namespace {

// A BMP file of `width` x `height` pixels whose every byte of pixels differs from its neighbours; rows padded with
// zeros, as BMP writers pad them.
std::vector<uint8_t> BmpFile(int width, int height, int bitsPerPixel) {
    // Each row rounds up to a multiple of four bytes: width 3 at 24 bits is 9 bytes, and (9 + 3) &
    // ~3 = 12. Width 1 at 24 bits gives 4, and width 4 at 32 bits gives 16 with no padding.
    const size_t stride = (static_cast<size_t>(width) * bitsPerPixel / 8 + 3) & ~size_t{3};
    const size_t pixels = stride * static_cast<size_t>(height);
    // The 54 bytes are the 14-byte file header and the 40-byte info header, with the pixels right
    // after them and no palette.
    std::vector<uint8_t> file(54 + pixels);
    // Stores `value` little-endian in `size` bytes at offset `at`, which is how BMP header fields
    // are stored.
    auto put = [&](size_t at, uint32_t value, int size) {
        for (int i = 0; i < size; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    // The fields are the file size, then the pixel offset, info header size, width, height, one
    // plane, bits per pixel, pixel-data size and the two resolution fields. Untouched fields stay
    // zero, so compression is none and no colours are listed.
    put(2, static_cast<uint32_t>(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, static_cast<uint32_t>(bitsPerPixel), 2);
    put(34, static_cast<uint32_t>(pixels), 4);
    put(38, 2835, 4);
    put(42, 2835, 4);
    const size_t used = static_cast<size_t>(width) * bitsPerPixel / 8;
    for (size_t i = 54; i < file.size(); ++i) {
        // Only the first `used` bytes of each row get data, and padding keeps its zeros.
        // Consecutive values of i * 7 + 3 differ by 7, so neighbouring bytes never match and a
        // shifted byte shows in the comparison.
        if ((i - 54) % stride < used) file[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return file;
}

std::vector<std::byte> Deflated(const std::vector<uint8_t>& data) {
    // compressBound gives the most that compress2 can write, and compress2 then lowers `size` to
    // what it did write. EXPECT is used rather than ASSERT because ASSERT only works in functions
    // returning void.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::byte> stream(size);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &size, data.data(), static_cast<uLong>(data.size()),
                        9),
              Z_OK);
    stream.resize(size);
    return stream;
}

DIBSECTION SectionOf(HBITMAP bitmap) {
    DIBSECTION section{};
    // GetObjectW fills the whole DIBSECTION only for a DIB section, so the size check also shows
    // the bitmap exposes its pixel bits.
    EXPECT_EQ(GetObjectW(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
    return section;
}

// The bitmap LoadImage makes of the same file, the oracle of the decoder.
UniqueGdiObject LoadedByWindows(const std::vector<uint8_t>& file) {
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"bmp", 0, path);
    UniqueFileHandle out(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    WriteFile(out.get(), file.data(), static_cast<DWORD>(file.size()), &written, nullptr);
    // The handle is closed before loading because it was opened with no sharing, and LoadImageW
    // could not open the file while it stayed open.
    out.reset();
    UniqueGdiObject bitmap(LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    // The temporary file goes right after loading; the bits compared later belong to the bitmap.
    DeleteFileW(path);
    return bitmap;
}

TEST(DeflatedBitmap, MakesTheBitmapLoadImageMakesOfTheFile) {
    struct Case {
        int width, height, bitsPerPixel;
    };
    // Rows padded to four bytes, 32-bit pixels.
    for (const Case c : {Case{3, 2, 24}, Case{5, 3, 24}, Case{4, 3, 32}, Case{1, 1, 24}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bitsPerPixel));
        const std::vector<uint8_t> file = BmpFile(c.width, c.height, c.bitsPerPixel);
        UniqueGdiObject ours(CreateBitmapFromDeflatedBmp(Deflated(file), "test picture"));
        UniqueGdiObject theirs = LoadedByWindows(file);
        ASSERT_TRUE(ours && theirs);
        const DIBSECTION a = SectionOf(static_cast<HBITMAP>(ours.get()));
        const DIBSECTION b = SectionOf(static_cast<HBITMAP>(theirs.get()));
        EXPECT_EQ(a.dsBm.bmWidth, b.dsBm.bmWidth);
        EXPECT_EQ(a.dsBm.bmHeight, b.dsBm.bmHeight);
        EXPECT_EQ(a.dsBm.bmBitsPixel, b.dsBm.bmBitsPixel);
        // A positive biHeight on both sides means bottom-up rows, as in the file.
        EXPECT_EQ(a.dsBmih.biHeight, b.dsBmih.biHeight);
        const size_t pixels = file.size() - 54;
        // The comparison spans the row padding too, so the bitmap must keep the file's row layout
        // byte for byte.
        EXPECT_EQ(std::memcmp(a.dsBm.bmBits, file.data() + 54, pixels), 0);
        EXPECT_EQ(std::memcmp(a.dsBm.bmBits, b.dsBm.bmBits, pixels), 0);
    }
}

TEST(DeflatedBitmap, RefusesWhatIsNoSuchPicture) {
    struct Case {
        const char* name;
        std::function<std::vector<std::byte>()> stream;
    };
    // Makes a case from one change to a valid 3x2, 24-bit file, applied before compression so the
    // zlib stream itself stays well formed.
    auto changed = [](std::function<void(std::vector<uint8_t>&)> change) {
        return [change] {
            std::vector<uint8_t> file = BmpFile(3, 2, 24);
            change(file);
            return Deflated(file);
        };
    };
    // Offsets follow the BMP layout: 10 is the pixel offset, 14 the info header size, 18 the
    // width, 22 the height, 28 bits per pixel, 30 compression and 46 colours used. Height bytes FE
    // FF FF FF make -2, and bytes 01 10 make a width of 0x1001, which is 4097.
    const Case cases[] = {
        {"not BM", changed([](auto& f) { f[0] = 'X'; })},
        {"pixels elsewhere (a palette)", changed([](auto& f) { f[10] = 58; })},
        {"another info header", changed([](auto& f) { f[14] = 108; })},
        {"8 bits a pixel", changed([](auto& f) { f[28] = 8; })},
        {"run-length compressed", changed([](auto& f) { f[30] = 1; })},
        {"no width", changed([](auto& f) { f[18] = 0; })},
        {"no height", changed([](auto& f) { f[22] = 0; })},
        {"top-down rows", changed([](auto& f) { f[22] = 0xFE; f[23] = f[24] = f[25] = 0xFF; })},
        {"wider than 4096", changed([](auto& f) { f[18] = 0x01; f[19] = 0x10; })},
        {"colours used", changed([](auto& f) { f[46] = 1; })},
        {"pixels cut short", changed([](auto& f) { f.resize(f.size() - 1); })},
        {"more than the pixels", changed([](auto& f) { f.push_back(0); })},
        {"headers cut short", changed([](auto& f) { f.resize(30); })},
        {"stream cut short",
         [] {
             std::vector<std::byte> stream = Deflated(BmpFile(3, 2, 24));
             // Dropping six bytes removes the four-byte Adler-32 trailer of the zlib stream and
             // two bytes of the deflate data before it.
             stream.resize(stream.size() - 6);
             return stream;
         }},
        {"damaged stream",
         [] {
             std::vector<std::byte> stream = Deflated(BmpFile(3, 2, 24));
             // Overwrites the first byte of the zlib header.
             stream[0] = std::byte{0x12};
             return stream;
         }},
        {"empty", [] { return std::vector<std::byte>{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // If a bitmap is made, DeleteObject frees it before the case is marked failed. Only a
            // runtime_error counts as a refusal; any other exception leaves the test.
            DeleteObject(CreateBitmapFromDeflatedBmp(c.stream(), "test picture"));
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& error) {
            // rfind from position 0 matches only at the start, so the message must begin with the
            // name passed in, followed by ": ".
            EXPECT_EQ(std::string(error.what()).rfind("test picture: ", 0), 0u) << error.what();
        }
    }
}

}  // namespace
}  // namespace framework
