#pragma once

#include "crashreport/leaks/ELeaksCallSites.h"

#include <cstdint>
#include <string>

namespace crashreport {

// The demangled type name of the polymorphic C++ object at the start of a
// block of `size` bytes, or "" when the block holds none. An object is
// recognised by its first word: it points into a virtual table whose
// offset-to-top is 0 and whose type information is an object of one of the
// run time's three class-type-information classes, compared by name so
// that objects made in another module count too. Every word is tested for
// readability before it is read.
std::string PolymorphicTypeName(const void* block, uint32_t size, TReadableTest& memory);

}  // namespace crashreport
