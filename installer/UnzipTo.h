#pragma once

#include "installer/CreatedItems.h"
#include "installer/FileInUse.h"
#include "ziplib/ArcZip.h"

#include <string>

namespace installer {

// Unpacks one archive with the window's zip component, set up as the install
// step sets it: every entry, stored folders recreated, existing files
// replaced, read-only ones too. Archive and folder are 8-bit text in code
// page 936. Every file and folder that unpacking makes is recorded in
// `created` before it is made. An existing file that another program holds
// is asked about (`retryInUse`) until it is let go; FileStillInUse is thrown
// when the answer is no (at once without `retryInUse`). Throws (English message) when the archive cannot be read or any
// entry was not extracted, so a damaged package never counts as installed;
// ziplib::ENotEnoughDiskSpace when the folder's volume cannot hold it.
void UnzipTo(ziplib::TArcZip& arczp1, const std::string& archive, const std::string& destFolder,
             CreatedItems& created, const RetryFileInUse& retryInUse = {});

}  // namespace installer
