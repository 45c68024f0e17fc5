#pragma once

#include <windows.h>

namespace testing_support {

// True when `comctl32` (a loaded comctl32.dll) is the common controls of
// version 6, which a program gets through its manifest. Windows' says so in
// DllGetVersion; Wine's says 5.81 for both and shows it by the folder it is
// loaded from, that of the side-by-side assembly.
bool IsCommonControls6(HMODULE comctl32);

}  // namespace testing_support
