#pragma once

#include <string>

namespace tools {

// Creates a product database like the one the product ships: table AppInfo
// with AppInfoID and the 21 text columns that the installer writes, holding
// one row of empty texts, every page encrypted with `password`. path and
// password are 8-bit text in code page 936; an existing file is replaced.
void CreateProductDatabase(const std::string& path, const std::string& password);

}  // namespace tools
