#include "framework/Resources.h"

#include "framework/Win32Error.h"

#include <string>

namespace framework {

HBITMAP LoadBitmapResource(int id) {
    auto* bitmap = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bitmap) throw Win32Error("LoadImageW", "bitmap resource " + std::to_string(id));
    return bitmap;
}

std::string_view RawResource(int id) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
    if (!found) throw Win32Error("FindResourceW", "resource " + std::to_string(id));
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) throw Win32Error("LoadResource", "resource " + std::to_string(id));
    return {static_cast<const char*>(bytes), SizeofResource(module, found)};
}

}  // namespace framework
