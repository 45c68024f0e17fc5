#pragma once

#include "ziplib/ArcUnZip.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ziplib {

enum class TZipAction : uint8_t { zaUpdate, zaReplace, zaFreshen };

// The multi-volume settings of the archive-writing side.
class TMultiZipInfo {
public:
    int64_t BlockSize = 1457600;
    int64_t FirstBlockSize = 0;
    int64_t SaveOnFirstDisk = 0;
    bool SaveZipInfoOnFirstDisk = false;
    TMultiMode MultiMode = TMultiMode::mmNone;
    bool CheckDiskLabels = true;
    bool WriteDiskLabels = true;
};

// The zip component of the installer's window: the unzip component with
// the settings of the archive-writing side, whose operations this program
// does not have.
class TArcZip : public TArcUnZip {
public:
    TArcZip();

    // Copies the unzip settings, and from another TArcZip the writing
    // settings too (not the four Include flags).
    void Assign(const TArcUnZip& source) override;

    int PackLevel = 6;
    bool Recurse = false;
    bool Dispose = false;
    bool StorePaths() const { return storePaths_; }
    // False also clears RelativePaths and StoreVolumes.
    void SetStorePaths(bool value);
    bool RelativePaths() const { return relativePaths_; }
    // True also sets StorePaths and Recurse.
    void SetRelativePaths(bool value);
    bool StoreVolumes() const { return storeVolumes_; }
    // True also sets StorePaths.
    void SetStoreVolumes(bool value);
    TZipAction ZipAction = TZipAction::zaUpdate;
    TMultiZipInfo MultiZipInfo;
    bool Store83Names = false;
    std::string TempPath;
    bool SkipIfArchiveBitNotSet = false;
    bool ResetArchiveBitOnZip = false;
    std::vector<std::string> ExcludeList;
    std::vector<std::string> NoCompressList;
    bool AddDirEntriesOnRecurse = false;

    // Files of which attributes the writing side takes, one mask bit each.
    bool IncludeReadOnlyFiles() const { return (attributeMask_ & kReadOnlyBit) != 0; }
    bool IncludeHiddenFiles() const { return (attributeMask_ & kHiddenBit) != 0; }
    bool IncludeSysFiles() const { return (attributeMask_ & kSysBit) != 0; }
    bool IncludeArchiveFiles() const { return (attributeMask_ & kArchiveBit) != 0; }
    void SetIncludeReadOnlyFiles(bool value) { SetAttributeBit(kReadOnlyBit, value); }
    void SetIncludeHiddenFiles(bool value) { SetAttributeBit(kHiddenBit, value); }
    void SetIncludeSysFiles(bool value) { SetAttributeBit(kSysBit, value); }
    void SetIncludeArchiveFiles(bool value) { SetAttributeBit(kArchiveBit, value); }
    uint8_t AttributeMask() const { return attributeMask_; }

    bool GetCheckDiskLabels() const override { return MultiZipInfo.CheckDiskLabels; }
    void SetCheckDiskLabels(bool value) override;
    TMultiMode GetMultiMode() const override { return MultiZipInfo.MultiMode; }
    void SetMultiMode(TMultiMode value) override;

private:
    static constexpr uint8_t kReadOnlyBit = 1;
    static constexpr uint8_t kHiddenBit = 2;
    static constexpr uint8_t kSysBit = 4;
    static constexpr uint8_t kArchiveBit = 32;

    void SetAttributeBit(uint8_t bit, bool value);

    bool storePaths_ = false;
    bool relativePaths_ = false;
    bool storeVolumes_ = false;
    uint8_t attributeMask_ = 63;
};

}  // namespace ziplib
