/*
 * Finds the type_info of an object of unknown state by following its vtable pointer to the slot
 * before the vtable, testing readability before each read. Classes are then compared by name
 * through the type_info base chains, not by identity. Name checks trim the wanted name, demangle
 * each class name, and recurse through single and multiple bases down to a fixed depth.
 */
#include "crashreport/manager/EObjectChecks.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/machinecode/ECoreMemory.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace crashreport {
namespace {

// The longest name scanned for its terminating zero; a longer name does not count as printable.
constexpr uint32_t kMaxNameLength = 1024;
// Deeper class trees than this are taken as corrupt data.
constexpr int kMaxBaseDepth = 64;

template <typename T>
bool CanRead(const T* address, uint32_t count = 1) {
    // The whole span of count objects is tested at once.
    return IsValidBlockAddr(address, static_cast<uint32_t>(sizeof(T) * count));
}

bool IsPrintableName(const char* name) {
    // The name needs a zero within the readable first 1024 bytes and at least one character before
    // it, with every character in 32..126. An empty name, or one holding a byte such as 0x80,
    // fails.
    const std::span<const uint8_t> bytes = ReadableBytes(name, kMaxNameLength);
    const auto end = std::find(bytes.begin(), bytes.end(), 0);
    if (end == bytes.end() || end == bytes.begin()) return false;
    return std::all_of(bytes.begin(), end, [](uint8_t c) { return c >= 32 && c < 127; });
}

// The type_info of a type_info: its vtable pointer and name pointer are the
// two words every type_info starts with.
bool IsReadableTypeInfo(const void* typeInfo) {
    const auto* words = static_cast<const void* const*>(typeInfo);
    if (!CanRead(words, 2)) return false;
    const auto* vtable = static_cast<const void* const*>(words[0]);
    // Tests three words starting two before the vtable: the offset to top, the type_info pointer
    // and the first virtual slot.
    return CanRead(vtable - 2, 3) && IsPrintableName(static_cast<const char*>(words[1]));
}

bool NameMatches(std::string_view className, std::string_view wanted) {
    const auto equalNoCase = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    if (equalNoCase(className, wanted)) return true;
    // A qualified wanted name must match in full. An unqualified one also matches the part after
    // the last "::", so "eabort" matches "crashreport::EAbort".
    if (wanted.find("::") != std::string_view::npos) return false;
    const size_t last = className.rfind("::");
    return last != std::string_view::npos && equalNoCase(className.substr(last + 2), wanted);
}

bool InheritsFromName(const std::type_info& type, std::string_view wanted, int depth) {
    // The depth cap keeps a cycle in corrupt base data from recursing without end.
    if (depth > kMaxBaseDepth || !IsValidObject(&type)) return false;
    if (NameMatches(ClassName(type), wanted)) return true;
    // Single inheritance has one base pointer, which is checked readable and non-null before
    // descending.
    if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type)) {
        return CanRead(&single->__base_type) && single->__base_type &&
               InheritsFromName(*single->__base_type, wanted, depth + 1);
    }
    if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
        // The count is read first; then the whole base array is tested before any entry is used.
        if (!CanRead(&multiple->__base_count) ||
            !CanRead(multiple->__base_info, multiple->__base_count)) {
            return false;
        }
        for (unsigned i = 0; i < multiple->__base_count; ++i) {
            const auto* base = multiple->__base_info[i].__base_type;
            if (base && InheritsFromName(*base, wanted, depth + 1)) return true;
        }
    }
    return false;
}

}  // namespace

const std::type_info* ObjectTypeInfo(const void* object) {
    const auto* vtablePointer = static_cast<const void* const*>(object);
    if (!object || !CanRead(vtablePointer)) return nullptr;
    const auto* vtable = static_cast<const void* const*>(*vtablePointer);
    // The vtable is preceded by the offset to the complete object and the
    // type_info pointer.
    if (!vtable || !CanRead(vtable - 2, 2)) return nullptr;
    // Under the Itanium C++ ABI, the word just before the vtable's first slot points to the
    // type_info.
    const void* typeInfo = vtable[-1];
    if (!typeInfo || !IsReadableTypeInfo(typeInfo)) return nullptr;
    return static_cast<const std::type_info*>(typeInfo);
}

bool IsValidObject(const void* object) { return ObjectTypeInfo(object) != nullptr; }

std::string ClassName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    // A name the demangler rejects is returned in its mangled form.
    return status == 0 && demangled ? demangled.get() : type.name();
}

bool TypeInheritsFromName(const std::type_info& type, std::string_view name) {
    const std::string wanted = Trim(name);
    // An empty or blank name matches nothing.
    return !wanted.empty() && IsReadableTypeInfo(&type) && InheritsFromName(type, wanted, 0);
}

bool ObjectInheritsFromName(const void* object, std::string_view name) {
    const std::type_info* type = ObjectTypeInfo(object);
    return type && TypeInheritsFromName(*type, name);
}

bool ObjectInheritsFromAny(const void* object, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return ObjectInheritsFromName(object, name); });
}

const std::type_info* ExceptionType(const std::exception_ptr& error) {
    // The libstdc++ accessor gives the thrown type without rethrowing.
    return error ? error.__cxa_exception_type() : nullptr;
}

bool ExceptionInheritsFromName(const std::exception_ptr& error, std::string_view name) {
    const std::type_info* type = ExceptionType(error);
    return type && TypeInheritsFromName(*type, name);
}

bool IsNotAbort(const void* object) { return IsValidObject(object) && !ObjectInheritsFromName(object, "EAbort"); }

// An unreadable object is never found to inherit from EExternal, so it counts as raised by code.
bool IsRaisedByCode(const void* object) { return !ObjectInheritsFromName(object, "EExternal"); }

}  // namespace crashreport
