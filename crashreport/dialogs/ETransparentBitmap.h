#pragma once

#include <windows.h>

namespace crashreport {

// Draws `bitmap` at (x, y) in `width` x `height`, leaving out every pixel of
// the colour of its top-left pixel (the pictures are drawn over a key colour).
void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, int x, int y, int width, int height);

}  // namespace crashreport
