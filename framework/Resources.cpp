/*
 * Finds resources in the executable's own module and hands out their bytes, which stay mapped with
 * the module, so nothing is freed. A missing or unloadable resource throws Win32Error naming it,
 * e.g. "bitmap resource 7".
 */
#include "framework/Resources.h"

#include "framework/DeflatedBitmap.h"
#include "framework/Win32Error.h"

#include <string>

namespace framework {
namespace {

std::span<const std::byte> ResourceBytes(int id, const wchar_t* type, const std::string& subject) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) throw Win32Error("FindResourceW", subject);
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) throw Win32Error("LoadResource", subject);
    return {static_cast<const std::byte*>(bytes), SizeofResource(module, found)};
}

}  // namespace

HBITMAP LoadBitmapResource(int id) {
    const std::string subject = "bitmap resource " + std::to_string(id);
    // CreateBitmapFromDeflatedBmp decodes the bytes and gets the same subject for its errors.
    return CreateBitmapFromDeflatedBmp(ResourceBytes(id, kDeflatedBitmapType, subject), subject);
}

std::string_view RawResource(int id) {
    const std::span<const std::byte> bytes = ResourceBytes(id, RT_RCDATA, "resource " + std::to_string(id));
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace framework
