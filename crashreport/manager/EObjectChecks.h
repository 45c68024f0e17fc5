#pragma once

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <typeinfo>

// Checks on objects of unknown state, such as an exception object the hooks
// caught or a pointer found on a stack: every read is preceded by a
// readability test, so a dangling or corrupt pointer gives false, never a
// fault. Classes are compared by name, because every module that links the
// library has type_info objects of its own.
namespace crashreport {

// The type_info of a polymorphic object: its vtable pointer, the type_info
// slot before the vtable, the type_info's own vtable and its name must be
// readable, and the name a printable mangled name. Null otherwise.
const std::type_info* ObjectTypeInfo(const void* object);
bool IsValidObject(const void* object);

// The readable class name of a type ("crashreport::EAbort").
std::string ClassName(const std::type_info& type);

// The type or one of its bases is named `name` (both trimmed, compared
// without case); a name without "::" also matches the last part of a
// qualified one.
bool TypeInheritsFromName(const std::type_info& type, std::string_view name);
bool ObjectInheritsFromName(const void* object, std::string_view name);
template <typename Class>
bool ObjectInheritsFrom(const void* object) {
    return ObjectInheritsFromName(object, ClassName(typeid(Class)));
}
bool ObjectInheritsFromAny(const void* object, std::initializer_list<std::string_view> names);

// The type of the object an exception_ptr holds; null for none.
const std::type_info* ExceptionType(const std::exception_ptr& error);
bool ExceptionInheritsFromName(const std::exception_ptr& error, std::string_view name);

// A valid object that is no "EAbort" (the silent exception).
bool IsNotAbort(const void* object);
// An exception thrown by the program's code, not a processor fault turned
// into an exception ("EExternal" and its descendants).
bool IsRaisedByCode(const void* object);

}  // namespace crashreport
