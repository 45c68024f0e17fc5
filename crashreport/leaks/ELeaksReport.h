#pragma once

#include "crashreport/leaks/ELeaks.h"
#include "crashreport/leaks/ELeaksList.h"

#include <cstdint>

namespace crashreport {

// The report of the blocks still listed, made at process end with checking
// off. It holds the list's lock throughout and reads every block only after
// a readability test. Groups: blocks of one size allocated at one call site
// are one leak; with loGroupsSonLeaks an object absorbs the blocks allocated
// beneath its own allocation. At most the first 1025 listed blocks are
// considered. Listed blocks keep their header (only their state may become
// "set aside"), so freeing them later still works; with loFreeAllLeaks they
// are given back and the list emptied.
//
// A failing step shows "Error in ELeaks "<step>" section." and ends the
// report.
void ReportLeaks(TAllocatedList& list, uint8_t options, const TLeakCallbacks& callbacks,
                 void (*release)(TBlockHeader* header));

}  // namespace crashreport
