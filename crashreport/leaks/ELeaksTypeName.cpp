/*
 * Recovers the dynamic type name of a leaked block by walking C++ ABI structures, reading each
 * word only after TReadableTest allows it. PolymorphicTypeName takes the block's first word as a
 * vtable pointer. It then requires a zero offset-to-top, so the block starts a complete object,
 * and a type_info whose own type is one of the class type_info kinds. Finally it demangles the
 * name.
 */
#include "crashreport/leaks/ELeaksTypeName.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace crashreport {
namespace {

constexpr uint32_t kMaxNameLength = 512;

bool ReadWord(uint32_t address, TReadableTest& memory, uint32_t& word) {
    if (!memory.IsReadable(address, 4)) return false;
    std::memcpy(&word, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), 4);
    return true;
}

// The zero-terminated text at `address`, "" when it is unreadable or longer
// than any type name we expect.
std::string_view ReadName(uint32_t address, TReadableTest& memory) {
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(address));
    for (uint32_t length = 0; length < kMaxNameLength; ++length) {
        // Each byte is tested on its own, so a name that runs into an unreadable page yields ""
        // instead of a fault.
        if (!memory.IsReadable(address + length, 1)) return {};
        if (text[length] == 0) return {text, length};
    }
    return {};
}

// The mangled name of the type_info object at `typeInfo`: its second word.
std::string_view TypeInfoName(uint32_t typeInfo, TReadableTest& memory) {
    uint32_t name;
    return ReadWord(typeInfo + 4, memory, name) ? ReadName(name, memory) : std::string_view{};
}

bool IsClassTypeInfo(uint32_t typeInfo, TReadableTest& memory) {
    uint32_t vtable, metaTypeInfo;
    // A type_info object's own vtable pointer points just past its type_info slot. The word before
    // that slot names the type_info's class, such as __si_class_type_info for single inheritance.
    if (!ReadWord(typeInfo, memory, vtable) || !ReadWord(vtable - 4, memory, metaTypeInfo)) return false;
    const std::string_view meta = TypeInfoName(metaTypeInfo, memory);
    return meta == "N10__cxxabiv117__class_type_infoE" || meta == "N10__cxxabiv120__si_class_type_infoE" ||
           meta == "N10__cxxabiv121__vmi_class_type_infoE";
}

}  // namespace

std::string PolymorphicTypeName(const void* block, uint32_t size, TReadableTest& memory) {
    const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
    uint32_t vtable, offsetToTop, typeInfo;
    // Vtables below 8 are rejected, so reading the two words before them cannot wrap around
    // address zero.
    if (size < 4 || !ReadWord(at, memory, vtable) || vtable < 8) return "";
    if (!ReadWord(vtable - 8, memory, offsetToTop) || offsetToTop != 0) return "";
    if (!ReadWord(vtable - 4, memory, typeInfo) || !IsClassTypeInfo(typeInfo, memory)) return "";
    std::string_view name = TypeInfoName(typeInfo, memory);
    // GCC marks the names of types with internal linkage with a leading '*'.
    if (name.starts_with('*')) name.remove_prefix(1);
    if (name.empty()) return "";
    const std::string mangled(name);
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    // When demangling fails, the mangled name is reported as it is.
    std::string result = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return result;
}

}  // namespace crashreport
