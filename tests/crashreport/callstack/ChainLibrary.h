#pragma once

#include "tests/crashreport/callstack/Chain.h"

extern "C" {
// In callstack_chain.dll: calls chain::LevelB2 through the callback the
// program registered.
__declspec(dllimport) int LibraryLevel(int depth, chain::Probe probe);
__declspec(dllimport) void SetLibraryCallback(int (*next)(int, chain::Probe));
}
