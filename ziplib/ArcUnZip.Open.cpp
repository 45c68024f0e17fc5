// Opening an archive and reading its directory: the central directory when
// the end record is found, else a rebuild from the local headers; split
// archives part by part.
#include "ziplib/ArcUnZip.h"

#include "ziplib/AzFiles.h"
#include "ziplib/AzLib.h"
#include "ziplib/ScopedValue.h"
#include "ziplib/ZipDirectory.h"
#include "ziplib/ZipTexts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace ziplib {
namespace {

// Buffer size passed to each stream opened here: the archive, the ".zfc" file and every split
// part.
constexpr int kInputBufferSize = 8192;
// A self-extracting stub comes first in an ".exe" archive.
constexpr int64_t kSelfExtractorStubSize = 14000;

// Nothing when GetFileTime fails, so SameTime finds a failed read equal only to another failed
// read.
std::optional<FILETIME> LastWriteTime(const TLFNFileStream& stream) {
    FILETIME written;
    if (!GetFileTime(stream.Handle(), nullptr, nullptr, &written)) return std::nullopt;
    return written;
}

// Two missing times count as equal, and one missing beside one present as different; otherwise
// both 32-bit halves must match.
bool SameTime(const std::optional<FILETIME>& a, const std::optional<FILETIME>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return a->dwLowDateTime == b->dwLowDateTime && a->dwHighDateTime == b->dwHighDateTime;
}

// Zero-pads to at least three digits: 7 gives "007", 12 gives "012", 1234 stays "1234"; used both
// for classic part extensions and for the disk labels GetNextDisk expects.
std::string ThreeDigits(int number) {
    char text[16];
    std::snprintf(text, sizeof(text), "%3.3d", number);
    return text;
}

// Compares the last four characters ignoring ASCII case, so "setup.exe" matches too; names shorter
// than four characters never match.
bool EndsWithExe(const std::string& name) { return name.size() >= 4 && SameTextAscii(name.substr(name.size() - 4), ".EXE"); }

}  // namespace

// A stream kept open by KeepZipOpen is reused as it is; a fresh open goes back to the part ZipName
// names. The directory is read again when none is loaded or the file's write time differs from the
// one recorded at the last read, so an archive replaced on disk between calls is picked up.
void TArcUnZip::OpenZip() {
    if (!zipStream_) {
        zipStream_ = std::make_unique<TLFNFileStream>(zipName_, fmOpenRead | fmShareDenyWrite, kInputBufferSize,
                                                      FlushFilesOnClose);
        currentPart_ = zipNamePart_;
    }
    if (!directory_ || !SameTime(LastWriteTime(*zipStream_), zipDate_)) ReadZip();
}

void TArcUnZip::CloseZip() {
    if (!KeepZipOpen) zipStream_.reset();
}

// reading_ stays set for the whole loop, so GetNextDisk names the part equal to numberOfParts_ as
// the last one. With a handler, EIncompleteZip drops the stream and tries again, letting the
// handler make the missing part available or change IncompleteZipMode; any other exception clears
// all archive state before it is rethrown.
void TArcUnZip::ReadZipInfo() {
    TScopedValue reading(reading_, true);
    for (;;) {
        try {
            OpenZip();
            break;
        } catch (const EIncompleteZip&) {
            zipStream_.reset();
            // Without a handler to make the missing part available, the
            // OpenZip of UnZip meets the same condition and raises it.
            if (!OnInCompleteZip) return;
        } catch (...) {
            ClearArchive();
            throw;
        }
    }
    CloseZip();
}

// Brings back the state with no archive loaded; since zipName_ becomes empty, a later SetZipName
// with the former name is no longer skipped as unchanged.
void TArcUnZip::ClearArchive() {
    zipStream_.reset();
    sortedView_.reset();
    directory_.reset();
    endCentral_.Clear();
    zipDate_.reset();
    numberOfParts_ = 1;
    currentPart_ = zipNamePart_ = 0;
    SetMultiMode(TMultiMode::mmNone);
    zipName_.clear();
    zipNameNoExt_.clear();
}

// The view holds pointers into directory_ without owning them, so the directory must outlive it;
// the code here resets the view before it replaces the directory. With ByNone or no directory the
// view stays null and View falls back to directory_.
void TArcUnZip::SetSortMode(TZipSortMode mode) {
    sortedView_.reset();
    if (mode == TZipSortMode::ByNone || !directory_) return;
    sortedView_ = std::make_unique<TSortedZip>(mode);
    sortedView_->OwnsObjects = false;
    // Entries that sort equal (same names) all stay in the view.
    sortedView_->Duplicates = dupAccept;
    for (int i = 0; i < directory_->Count(); ++i) sortedView_->Add(directory_->Entry(i));
}

// The write time is recorded first, so OpenZip can later notice a change. A central-disk number
// above this disk's counts as no end record found; the ".zfc" file under the same base name is
// tried next. If neither has one, OnInCompleteZip may change IncompleteZipMode: izAssumeNotAZip
// throws ENotAZipFile, izAssumeMulti throws EIncompleteZip for ReadZipInfo, and izAssumeBad
// rebuilds from the local headers.
void TArcUnZip::ReadZip() {
    TScopedValue reading(reading_, true);
    zipDate_ = LastWriteTime(*zipStream_);
    sortedView_.reset();
    directory_.reset();

    bool found = endCentral_.ReadFromStream(*zipStream_) && endCentral_.CentralDisk() <= endCentral_.ThisDisk();
    std::unique_ptr<TLFNFileStream> zfc;
    if (!found) {
        const std::string zfcName = zipNameNoExt_ + ".zfc";
        if (FileExistsLFN(zfcName)) {
            zfc = std::make_unique<TLFNFileStream>(zfcName, fmOpenRead | fmShareDenyWrite, kInputBufferSize, false);
            found = endCentral_.ReadFromStream(*zfc);
            // The failed ".zfc" stream is dropped, so the code below reads from the archive
            // itself.
            if (!found) zfc.reset();
        }
    }
    if (!found) {
        endCentral_.Clear();
        if (OnInCompleteZip) OnInCompleteZip(*this, IncompleteZipMode);
        if (IncompleteZipMode == TIncompleteZipMode::izAssumeNotAZip) throw ENotAZipFile(texts::kNotAZipFile);
        if (IncompleteZipMode == TIncompleteZipMode::izAssumeMulti) throw EIncompleteZip(texts::kIncompleteZip);
        if (!RebuildFromLocalHeaders()) {
            ClearArchive();
            throw EBadZipFile(texts::kNotAZipFile);
        }
        FinishDirectory();
        return;
    }

    currentPart_ = zipNamePart_ = zfc ? 0 : static_cast<int>(endCentral_.ThisDisk());
    // A mode the caller already set is kept. Otherwise a name with a drive letter on a removable
    // drive, such as "A:\data.zip", selects spanning, where each part is asked for; any other name
    // selects blocks named by FileNameForSplitPart.
    if (endCentral_.ThisDisk() == 0) {
        SetMultiMode(TMultiMode::mmNone);
    } else if (GetMultiMode() == TMultiMode::mmNone) {
        if (zipName_.size() < 2 || zipName_[1] != ':') {
            SetMultiMode(TMultiMode::mmBlocks);
        } else {
            SetMultiMode(IsRemovableDrive(zipName_) ? TMultiMode::mmSpan : TMultiMode::mmBlocks);
        }
    }
    // ThisDisk is zero-based: ThisDisk 3 means four parts.
    numberOfParts_ = static_cast<int>(endCentral_.ThisDisk()) + 1;
    if (!ReadCentralDirectory(zfc ? zfc.get() : zipStream_.get(), zfc != nullptr)) {
        // A bad central directory is rebuilt from local headers only in a single-part archive;
        // split archives throw EBadZipFile.
        if (Multi() || !RebuildFromLocalHeaders()) {
            ClearArchive();
            throw EBadZipFile(texts::kNotAZipFile);
        }
    }
    // The end record and its comment sit in the last part, so the stream moves there (GetNextDisk
    // takes a 1-based number) unless it already reads it or the ".zfc" holds it. A short read
    // leaves a shorter comment.
    if (Multi() && endCentral_.HasComment()) {
        if (!zfc && currentPart_ != numberOfParts_ - 1) GetNextDisk(numberOfParts_);
        TStream& holder = zfc ? static_cast<TStream&>(*zfc) : *zipStream_;
        holder.Seek(endCentral_.ZipCommentPosition, soBeginning);
        std::string comment(endCentral_.CommentLength, '\0');
        comment.resize(holder.Read(comment.data(), comment.size()));
        endCentral_.ZipComment = std::move(comment);
    }
    FinishDirectory();
}

void TArcUnZip::FinishDirectory() { SetSortMode(SortMode); }

TDirectoryReading TArcUnZip::DirectoryReading(TNextDiskCallback nextDisk) {
    TDirectoryReading reading;
    reading.OEMConvert = OEMConvert;
    reading.NextDisk = std::move(nextDisk);
    reading.ReadComments = Multi();
    reading.EachEntry = [this] { ProcessMessages(); };
    return reading;
}

// An archive with no entries succeeds with an empty directory. When the directory starts on
// another part, CentralDisk + 1 turns the zero-based disk into GetNextDisk's 1-based number. The
// callback likewise asks for currentPart_ + 2: on the first part, index 0, it opens part 2; it is
// left empty for a ".zfc" file.
bool TArcUnZip::ReadCentralDirectory(TStream* stream, bool fromZfc) {
    directory_ = std::make_unique<TSortedZip>(TZipSortMode::ByNone);
    // Two entries at one local header make the central directory suspect.
    directory_->Duplicates = dupError;
    const uint64_t total = endCentral_.TotalEntries();
    if (total == 0) return true;
    if (!fromZfc && Multi() && static_cast<int>(endCentral_.CentralDisk()) != currentPart_) {
        GetNextDisk(static_cast<int>(endCentral_.CentralDisk()) + 1);
        stream = zipStream_.get();
    }
    stream->Seek(static_cast<int64_t>(endCentral_.CentralOffset()), soBeginning);
    TNextDiskCallback nextDisk;
    if (Multi() && !fromZfc) {
        nextDisk = [this]() -> TStream* {
            GetNextDisk(currentPart_ + 2);
            return zipStream_.get();
        };
    }
    return ReadCentralEntries(stream, total, DirectoryReading(std::move(nextDisk)), *directory_);
}

bool TArcUnZip::RebuildFromLocalHeaders() {
    if (rebuilding_) return false;
    TScopedValue rebuilding(rebuilding_, true);
    sortedView_.reset();
    directory_ = std::make_unique<TSortedZip>(TZipSortMode::ByNone);
    directory_->Duplicates = dupError;
    const int64_t position = EndsWithExe(zipName_) ? kSelfExtractorStubSize : 0;
    const std::optional<int64_t> end = RebuildFromLocalEntries(*zipStream_, position, DirectoryReading({}), *directory_);
    if (!end || directory_->Count() == 0) {
        directory_.reset();
        return false;
    }
    endCentral_.EntriesThisDisk = static_cast<uint16_t>(std::min(directory_->Count(), 0xFFFF));
    endCentral_.SetTotalEntries(static_cast<uint64_t>(directory_->Count()));
    endCentral_.SetCentralOffset(static_cast<uint64_t>(*end));
    endCentral_.CentralSize = 0;
    return true;
}

// A handler replaces all naming. Classic: base "data", part 2 gives "data.002". Standard: the last
// part is "data.zip", and the others use two digits, so part 1 gives "data.zip.z01".
void TArcUnZip::FileNameForSplitPart(std::string& name, int partNumber, TSplitPartType splitType) {
    if (OnFileNameForSplitPart) {
        OnFileNameForSplitPart(*this, name, partNumber, splitType);
        return;
    }
    if (BlockMode == TBlockMode::bmClassic) {
        name += "." + ThreeDigits(partNumber);
    } else if (splitType == TSplitPartType::spLast) {
        name += ".zip";
    } else {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), ".zip.z%2.2d", partNumber);
        name += suffix;
    }
}

// partNumber is 1-based. For blocks, spLast is chosen only while reading_ is set; otherwise part 1
// is spFirst and any other is spMiddle. For other modes the loop asks again until the file exists;
// a cancelled prompt or an empty name from the handler throws EUserCanceled, and with label checks
// part 3 needs the label "003". Updating zipName_ and zipDate_ keeps OpenZip from rereading the
// directory on this part.
void TArcUnZip::GetNextDisk(int partNumber) {
    zipStream_.reset();
    std::string name;
    if (GetMultiMode() == TMultiMode::mmBlocks) {
        const TSplitPartType type = reading_ && partNumber == numberOfParts_ ? TSplitPartType::spLast
                                    : partNumber == 1                          ? TSplitPartType::spFirst
                                                                               : TSplitPartType::spMiddle;
        name = zipNameNoExt_;
        FileNameForSplitPart(name, partNumber, type);
    } else {
        name = zipName_;
        for (;;) {
            if (OnGetNextDisk) {
                OnGetNextDisk(*this, partNumber, name);
            } else if (GetMultiMode() == TMultiMode::mmSpan) {
                const std::string text = texts::kInsertDisk + std::to_string(partNumber) + texts::kOfMultiDiskSet;
                if (DoHandleMessage(texts::kInsertDiskMessage, text, "", MB_OKCANCEL) != IDOK) name.clear();
            }
            if (name.empty()) break;
            if (GetCheckDiskLabels() && GetVolumeLabel(name) != ThreeDigits(partNumber)) continue;
            if (FileExistsLFN(name)) break;
        }
        if (name.empty()) throw EUserCanceled(texts::kCanceledNewDisk);
    }
    zipStream_ = std::make_unique<TLFNFileStream>(name, fmOpenRead | fmShareDenyNone, kInputBufferSize,
                                                  FlushFilesOnClose);
    currentPart_ = zipNamePart_ = partNumber - 1;
    zipDate_ = LastWriteTime(*zipStream_);
    zipName_ = name;
}

// A short read moves on while parts remain. For example, when 100 bytes are wanted and 30 are left
// on the second of four parts, it reads 30, opens part 3 and reads 70. Less than count comes back
// only at the end of the last part or of a single-part archive.
size_t TArcUnZip::ReadArchive(void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t got = zipStream_->Read(out, count);
    while (got < count && Multi() && currentPart_ + 1 < numberOfParts_) {
        GetNextDisk(currentPart_ + 2);
        got += zipStream_->Read(out + got, count - got);
    }
    return got;
}

}  // namespace ziplib
