#pragma once

#include <cstdint>
#include <optional>
#include <string>

// File, folder and message-queue helpers of the zip library. Paths are 8-bit
// text in code page 936.
namespace ziplib {

bool DirExists(const std::string& path);
// Creates the folder and every missing parent; a failed creation is left for
// the caller's next use of the folder to report.
void ForceDirs(const std::string& path);

bool FileExistsLFN(const std::string& name);

// The process's current folder.
std::string CurrentDir();

// The bytes free for this user on the volume of an existing folder;
// nothing when the system cannot say.
std::optional<uint64_t> VolumeFreeSpace(const std::string& folder);

// True for removable and CD-ROM drives.
bool IsRemovableDrive(const std::string& path);
// The volume label of the drive of `path` ("X:\"); empty when unreadable.
std::string GetVolumeLabel(const std::string& path);

// Handles every message waiting for the calling thread; true when a quit
// message was seen (it is posted again for the caller's message loop).
bool YieldProcess();

}  // namespace ziplib
