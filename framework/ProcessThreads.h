#pragma once

#include <windows.h>

#include <vector>

namespace framework {

// The identifiers of this process's threads other than the calling one, as
// a snapshot: any of them may have ended by the time the caller opens it.
std::vector<DWORD> OtherThreadIds();

}  // namespace framework
