#pragma once

#include <windows.h>

#include <string_view>

namespace framework {

// Resources linked into the program's own executable.

// A bitmap resource as a device-independent bitmap the caller owns.
HBITMAP LoadBitmapResource(int id);
// The bytes of an RCDATA resource; they live as long as the program.
std::string_view RawResource(int id);

}  // namespace framework
