#pragma once

#include <windows.h>

#include <string_view>

namespace framework {

// Resources linked into the program's own executable.

// The resource type of the program's pictures: BMP files in zlib streams
// (framework/DeflatedBitmap.h).
inline constexpr const wchar_t* kDeflatedBitmapType = L"DEFLATED_BITMAP";

// A picture resource of that type as a device-independent bitmap the caller
// owns.
HBITMAP LoadBitmapResource(int id);
// The bytes of an RCDATA resource; they live as long as the program.
std::string_view RawResource(int id);

}  // namespace framework
