/*
 * Keeps the archive-writing settings beside the unzip ones and keeps the path-storing flags
 * consistent with each other. Multi-volume mode and disk-label checking live in MultiZipInfo: the
 * overrides write both it and the base field, and the getters read MultiZipInfo, so code in the
 * base class sees the writing side's values.
 */
#include "ziplib/ArcZip.h"

namespace ziplib {

// Sets the read-only and archive bits and clears the hidden and system ones; bits without a setter
// keep their initial value.
TArcZip::TArcZip() {
    SetIncludeReadOnlyFiles(true);
    SetIncludeHiddenFiles(false);
    SetIncludeSysFiles(false);
    SetIncludeArchiveFiles(true);
}

// Fields are copied directly, bypassing the setters, so the path flags arrive exactly as the
// source holds them.
void TArcZip::Assign(const TArcUnZip& source) {
    TArcUnZip::Assign(source);
    const auto* zip = dynamic_cast<const TArcZip*>(&source);
    if (!zip || zip == this) return;
    PackLevel = zip->PackLevel;
    Recurse = zip->Recurse;
    Dispose = zip->Dispose;
    storePaths_ = zip->storePaths_;
    relativePaths_ = zip->relativePaths_;
    storeVolumes_ = zip->storeVolumes_;
    ZipAction = zip->ZipAction;
    MultiZipInfo = zip->MultiZipInfo;
    Store83Names = zip->Store83Names;
    TempPath = zip->TempPath;
    SkipIfArchiveBitNotSet = zip->SkipIfArchiveBitNotSet;
    ResetArchiveBitOnZip = zip->ResetArchiveBitOnZip;
    ExcludeList = zip->ExcludeList;
    NoCompressList = zip->NoCompressList;
    AddDirEntriesOnRecurse = zip->AddDirEntriesOnRecurse;
}

void TArcZip::SetStorePaths(bool value) {
    if (value == storePaths_) return;
    storePaths_ = value;
    if (!value) {
        relativePaths_ = false;
        storeVolumes_ = false;
    }
}

void TArcZip::SetRelativePaths(bool value) {
    if (value == relativePaths_) return;
    relativePaths_ = value;
    if (value) {
        storePaths_ = true;
        Recurse = true;
    }
}

void TArcZip::SetStoreVolumes(bool value) {
    if (value == storeVolumes_) return;
    storeVolumes_ = value;
    if (value) storePaths_ = true;
}

void TArcZip::SetCheckDiskLabels(bool value) {
    MultiZipInfo.CheckDiskLabels = value;
    TArcUnZip::SetCheckDiskLabels(value);
}

void TArcZip::SetMultiMode(TMultiMode value) {
    MultiZipInfo.MultiMode = value;
    TArcUnZip::SetMultiMode(value);
}

// Turns one bit on or off and leaves the rest: a mask of 0x21 with bit 2 set becomes 0x23.
void TArcZip::SetAttributeBit(uint8_t bit, bool value) {
    attributeMask_ = value ? static_cast<uint8_t>(attributeMask_ | bit) : static_cast<uint8_t>(attributeMask_ & ~bit);
}

}  // namespace ziplib
