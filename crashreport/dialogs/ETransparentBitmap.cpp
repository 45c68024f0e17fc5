#include "crashreport/dialogs/ETransparentBitmap.h"

#include "framework/UniqueHandle.h"

namespace crashreport {
namespace {

struct MemoryDcTraits {
    using Handle = HDC;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { DeleteDC(h); }
};
using UniqueMemoryDc = framework::UniqueHandle<MemoryDcTraits>;

// A memory DC with `bitmap` selected; the bitmap is put back on release.
class SelectedBitmap {
public:
    SelectedBitmap(HDC compatible, HGDIOBJ bitmap)
        : dc_(CreateCompatibleDC(compatible)), previous_(SelectObject(dc_.get(), bitmap)) {}
    ~SelectedBitmap() { SelectObject(dc_.get(), previous_); }
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;
    HDC dc() const { return dc_.get(); }

private:
    UniqueMemoryDc dc_;
    HGDIOBJ previous_;
};

}  // namespace

void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width, int height) {
    if (!bitmap || width <= 0 || height <= 0) return;
    SelectedBitmap source(dc, bitmap);
    const COLORREF key = GetPixel(source.dc(), 0, 0);

    // The mask is white where the key colour is, black elsewhere.
    framework::UniqueGdiObject maskBitmap(CreateBitmap(width, height, 1, 1, nullptr));
    SelectedBitmap mask(dc, maskBitmap.get());
    const COLORREF oldBackground = SetBkColor(source.dc(), key);
    BitBlt(mask.dc(), 0, 0, width, height, source.dc(), 0, 0, SRCCOPY);
    SetBkColor(source.dc(), oldBackground);

    // A monochrome source gives the target's text colour for 0 and its
    // background colour for 1. The picture: key pixels made black.
    framework::UniqueGdiObject pictureBitmap(CreateCompatibleBitmap(dc, width, height));
    SelectedBitmap picture(dc, pictureBitmap.get());
    BitBlt(picture.dc(), 0, 0, width, height, source.dc(), 0, 0, SRCCOPY);
    SetTextColor(picture.dc(), RGB(255, 255, 255));
    SetBkColor(picture.dc(), RGB(0, 0, 0));
    BitBlt(picture.dc(), 0, 0, width, height, mask.dc(), 0, 0, SRCAND);

    // The target's pixels with the picture's shape cut out black, then the
    // picture laid into the cut.
    framework::UniqueGdiObject resultBitmap(CreateCompatibleBitmap(dc, width, height));
    SelectedBitmap result(dc, resultBitmap.get());
    BitBlt(result.dc(), 0, 0, width, height, dc, x, y, SRCCOPY);
    SetTextColor(result.dc(), RGB(0, 0, 0));
    SetBkColor(result.dc(), RGB(255, 255, 255));
    BitBlt(result.dc(), 0, 0, width, height, mask.dc(), 0, 0, SRCAND);
    BitBlt(result.dc(), 0, 0, width, height, picture.dc(), 0, 0, SRCPAINT);
    BitBlt(dc, x, y, width, height, result.dc(), 0, 0, SRCCOPY);
}

}  // namespace crashreport
