#pragma once

#include "ziplib/azZipObj.h"

#include <cstdint>
#include <functional>

// Reading an archive's directory from its records, apart from the files
// and windows around it: the central directory where the end record places
// it, or a rebuild from the local headers of an archive without one.
namespace ziplib {

struct TDirectoryReading {
    TOEMConvert OEMConvert = TOEMConvert::oemAlways;
    // The next part of a split archive; empty for an archive in one part.
    TNextDiskCallback NextDisk;
    // Entry comments are read with the directory (a split archive's parts
    // are not at hand later); otherwise they are skipped.
    bool ReadComments = false;
    // Called before each entry (the unzip component handles window
    // messages there).
    std::function<void()> EachEntry;
};

// Reads `total` central headers from the stream's position into
// `directory` (which refuses two entries at one local header). A damaged
// count is bounded by the headers that are really there: false at the first
// position that holds none, or at a duplicate.
bool ReadCentralEntries(TStream*& stream, uint64_t total, const TDirectoryReading& reading, TSortedZip& directory);

// Finds the first local header at or after `position` (its signature and a
// version needed below 10.0) and reads the local headers from there, each
// after the data of the one before, into `directory`. Returns where the last
// one read ended, or nothing when no local header was found.
std::optional<int64_t> RebuildFromLocalEntries(TStream& stream, int64_t position, const TDirectoryReading& reading,
                                               TSortedZip& directory);

}  // namespace ziplib
