/*
 * Makes a device-independent bitmap from a deflated BMP stream. The reader's constructor checks
 * the headers, the checked header fields are copied into the BITMAPINFO, CreateDIBSection
 * allocates the bits, and the reader then inflates the pixel rows straight into them.
 */
#include "framework/DeflatedBitmap.h"

#include "framework/DeflatedBmpReader.h"
#include "framework/UniqueHandle.h"
#include "framework/Win32Error.h"

namespace framework {

HBITMAP CreateBitmapFromDeflatedBmp(std::span<const std::byte> stream, std::string_view subject) {
    DeflatedBmpReader reader(stream, subject);
    const BmpInfoHeader& file = reader.InfoHeader();
    BITMAPINFO info{};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = file.size;
    header.biWidth = file.width;
    header.biHeight = file.height;
    header.biPlanes = file.planes;
    header.biBitCount = file.bitCount;
    header.biCompression = file.compression;
    header.biSizeImage = file.sizeImage;
    header.biXPelsPerMeter = file.xPelsPerMeter;
    header.biYPelsPerMeter = file.yPelsPerMeter;
    header.biClrUsed = file.clrUsed;
    header.biClrImportant = file.clrImportant;

    void* bits = nullptr;
    // The reader has refused palettes, so DIB_RGB_COLORS with no colour table describes the pixels
    // fully.
    UniqueGdiObject bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) throw Win32Error("CreateDIBSection", subject);
    // A DIB's rows are also padded to four bytes, so PixelBytes() is exactly the size of the bits.
    reader.InflatePixels({static_cast<std::byte*>(bits), reader.PixelBytes()});
    // If InflatePixels throws, the UniqueGdiObject still owns the bitmap. Ownership passes to the
    // caller only after the pixels are in.
    return static_cast<HBITMAP>(bitmap.release());
}

}  // namespace framework
