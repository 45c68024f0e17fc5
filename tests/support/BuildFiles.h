#pragma once

#include <string>

namespace testing_support {

// The Windows path of a file of the build folder, given by its path inside
// that folder with "/" between names (aldenfor_build_files in
// cmake/AldenforTest.cmake defines such paths). The build folder is the
// nearest folder above the running program that holds the build's
// CMakeCache.txt: a test program carries no path of the machine that
// built it, and runs wherever its build folder is. Throws
// std::runtime_error when no folder above the program is a build folder.
std::wstring BuildFile(const std::string& pathInBuild);

}  // namespace testing_support
