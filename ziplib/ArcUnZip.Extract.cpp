// The unzip driver: selects entries and extracts each into DestDir.
#include "ziplib/ArcUnZip.h"

#include "framework/ByteReader.h"
#include "framework/CodePage.h"
#include "framework/FileReplacement.h"
#include "framework/Win32Error.h"
#include "ziplib/ArcUnZip.EntryData.h"
#include "ziplib/AzFiles.h"
#include "ziplib/AzLib.h"
#include "ziplib/DecompressorMemory.h"
#include "ziplib/DosFileTimes.h"
#include "ziplib/EntryBounds.h"
#include "ziplib/azMatch.h"
#include "ziplib/ScopedValue.h"
#include "ziplib/ZipPaths.h"
#include "ziplib/ZipTexts.h"

#include <algorithm>
#include <array>

namespace ziplib {
namespace {

constexpr int kOutputBufferSize = 8192;
// Folder entries may carry read-only, hidden, system and archive bits.
constexpr uint32_t kFolderAttributeMask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                          FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                          FILE_ATTRIBUTE_ARCHIVE;

// The size of the plain file at `path`; nothing when there is none (a
// folder is none, and a link frees nothing when it is replaced).
std::optional<uint64_t> ExistingFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(framework::Cp936ToWide(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// What ExtractEntry needs of an entry's local header.
struct TLocalHeader {
    uint16_t time = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
};

}  // namespace

int TArcUnZip::UnZip() {
    if (destDir_ == "?") return 0;
    ReadZipInfo();
    OpenZip();
    const int count = UnZipSelected();
    CloseZip();
    return count;
}

int TArcUnZip::UnZipSelected() {
    TScopedValue reading(reading_, true);
    TScopedValue keepOpen(KeepZipOpen, true);
    int count = 0;
    const TZipSortMode sortMode = SortMode;
    const bool archiveOrder = endCentral_.ThisDisk() != 0 && SortMode != TZipSortMode::ByNone;
    auto finish = [&] {
        FilesList.clear();
        if (archiveOrder) SetSortMode(sortMode);
        if (OnUnZipComplete) OnUnZipComplete(*this, count);
    };
    try {
        if (!destDir_.empty() && !DirExists(destDir_)) ForceDirs(destDir_);
        // The parts of a split archive are read in order.
        if (archiveOrder) SetSortMode(TZipSortMode::ByNone);
        totalBytes_ = 0;
        bytesDone_ = 0;
        knownFolder_.clear();
        entrySpans_.Clear();
        numFiles_ = Count();
        TSortedZip& view = View();
        for (int i = 0; i < view.Count(); ++i) {
            ProcessMessages();
            TZipHeaderInfo& entry = *view.Entry(i);
            entry.Selected = DoAll;
            if (entry.FileName().empty() && !RecreateDirs) {
                entry.Selected = false;
                --numFiles_;
                continue;
            }
            if (!DoAll) {
                const std::string name = AsciiLowerCase(entry.FullName());
                for (const std::string& mask : FilesList) {
                    if (IsMatch(AsciiLowerCase(mask), name)) {
                        entry.Selected = true;
                        break;
                    }
                }
            }
            if (entry.Selected) {
                totalBytes_ += static_cast<int64_t>(entry.UncompressedSize());
            } else {
                --numFiles_;
            }
        }
        CheckFreeSpace();
        bool stopNow = false;
        if (OnStartUnZipInfo) OnStartUnZipInfo(*this, numFiles_, totalBytes_, stopNow);
        if (numFiles_ > 0 && !stopNow) {
            TDecompressorMemory memory;
            for (int i = 0; i < View().Count(); ++i) {
                if (!View().Entry(i)->Selected) continue;
                bool again = true;
                while (again) again = ExtractEntry(i, count, memory);
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return count;
}

void TArcUnZip::CheckFreeSpace() const {
    // What the extraction adds to the volume: a new file in full, a file it
    // replaces by its growth, and room for the largest replaced file's new
    // data, which is written beside the old file until it is complete.
    uint64_t growth = 0;
    uint64_t besideOld = 0;
    const TSortedZip& view = View();
    for (int i = 0; i < view.Count(); ++i) {
        const TZipHeaderInfo& entry = *view.Entry(i);
        if (!entry.Selected || entry.FileName().empty()) continue;
        const uint64_t size = entry.UncompressedSize();
        const std::optional<std::string> folder = OutputFolder(entry);
        const std::optional<uint64_t> old = folder ? ExistingFileSize(*folder + entry.FileName()) : std::nullopt;
        const uint64_t added = old ? size - std::min(size, *old) : size;
        // Saturates: declared sizes are the archive's word only.
        growth = added > UINT64_MAX - growth ? UINT64_MAX : growth + added;
        if (old) besideOld = std::max(besideOld, std::min(size, *old));
    }
    const uint64_t needed = besideOld > UINT64_MAX - growth ? UINT64_MAX : growth + besideOld;
    if (needed == 0) return;
    const std::optional<uint64_t> free = FreeSpace(destDir_.empty() ? std::string(".") : destDir_);
    // A volume that does not say how much it holds is left to the writes.
    if (free && needed > *free) throw ENotEnoughDiskSpace(texts::kNotEnoughDiskSpace);
}

std::optional<std::string> TArcUnZip::OutputFolder(const TZipHeaderInfo& entry) const {
    return ResolveOutputFolder(destDir_, entry.Directory(), RecreateDirs, RelativePathList);
}

void TArcUnZip::EnsureFolder(const std::string& folder) {
    if (folder.empty() || folder == knownFolder_) return;
    ForceDirs(folder);
    knownFolder_ = folder;
}

bool TArcUnZip::SkipEntry(TSkipReason reason, const std::string& fName, int index) {
    bool retry = false;
    if (OnSkippingFile) OnSkippingFile(*this, reason, fName, index, retry);
    // Only a file that another program held can be written on a second
    // try: its handler may have had it let go.
    if (retry && reason == TSkipReason::srFileOpenError) return true;
    totalBytes_ -= static_cast<int64_t>(workHeader_.UncompressedSize());
    --numFiles_;
    return false;
}

bool TArcUnZip::CanOverwrite(int index, std::string& fName) {
    if (OverwriteMode == TUZOverwriteMode::Always || !FileExistsLFN(fName)) return true;
    const uint32_t entryDate = CheckDosDateTime(workHeader_.DateTime);
    switch (OverwriteMode) {
        case TUZOverwriteMode::Never:
            return false;
        case TUZOverwriteMode::ifNewer: {
            const std::optional<uint32_t> fileDate = FileDosDateTime(fName);
            return fileDate && entryDate > *fileDate;
        }
        case TUZOverwriteMode::ifOlder: {
            const std::optional<uint32_t> fileDate = FileDosDateTime(fName);
            return fileDate && entryDate < *fileDate;
        }
        default: {
            if (OnPromptForOverwrite) {
                bool overwrite = false;
                OnPromptForOverwrite(*this, overwrite, index, fName);
                return overwrite;
            }
            const std::string text = texts::kReplaceExisting + workHeader_.FileName() + "?";
            return DoHandleMessage(texts::kReplaceExistingMessage, text, texts::kFileExistsAlert, MB_YESNO) == IDYES;
        }
    }
}

bool TArcUnZip::ExtractEntry(int index, int& count, TDecompressorMemory& memory) {
    workHeader_.Assign(*View().Entry(index));
    TZipHeaderInfo& entry = workHeader_;
    const bool isFile = !entry.FileName().empty();

    TLocalHeader local;
    int64_t dataStart = 0;
    if (isFile) {
        if (Multi() && static_cast<int>(entry.DiskNumberStart()) != currentPart_) {
            GetNextDisk(static_cast<int>(entry.DiskNumberStart()) + 1);
        }
        zipStream_->Seek(static_cast<int64_t>(entry.RelativeOffset()), soBeginning);
        std::array<std::byte, kLocalHeaderSize> raw;
        framework::ByteReader header(raw);
        if (ReadArchive(raw.data(), raw.size()) != raw.size() || header.u32() != kZipSignatures.Local) {
            throw EBadZipFile(texts::kNotAZipFile);
        }
        header.skip(6);
        local.time = header.u16();
        header.skip(14);
        local.nameLength = header.u16();
        local.extraLength = header.u16();
        dataStart = zipStream_->Seek(local.nameLength + local.extraLength, soCurrent);
    }

    const std::optional<std::string> folder = OutputFolder(entry);
    const bool ownBytes =
        !isFile || entrySpans_.Claim(index, static_cast<int>(entry.DiskNumberStart()), entry.RelativeOffset(),
                                     static_cast<uint64_t>(dataStart) + entry.CompressedSize());
    if (!folder || (isFile && !IsPlainFileName(entry.FileName())) || !ownBytes) {
        // A path that would lead outside DestDir or onto a device, or data
        // that another entry expands too: nothing is written.
        SkipEntry(TSkipReason::srCreateError, entry.FullName(), index);
        return false;
    }

    if (!isFile) {
        if (RecreateDirs && !DirExists(*folder)) ForceDirs(*folder);
        if (!DirExists(*folder)) {
            --numFiles_;
            return false;
        }
        if (RetainAttributes) {
            // Attributes are a courtesy for folders: the folder exists.
            SetFileAttributesW(framework::Cp936ToWide(StripBackslash(*folder)).c_str(),
                               (entry.ExternalAttributes & kFolderAttributeMask) | FILE_ATTRIBUTE_DIRECTORY);
        }
        ++count;
        return false;
    }

    std::string fName = *folder + entry.FileName();
    if (OnStartUnZip) {
        bool skip = false;
        OnStartUnZip(*this, index, fName, skip);
        if (skip) return false;
    }
    EnsureFolder(ExtractFileDir(fName));

    uint64_t compressedSize = entry.CompressedSize();
    if (entry.Encrypted()) {
        const uint8_t checkByte = entry.HasDescriptor() ? static_cast<uint8_t>(local.time >> 8)
                                                        : static_cast<uint8_t>(entry.CRC32 >> 24);
        while (CheckPassword(password_) != checkByte) {
            std::string newPassword = password_;
            if (OnBadPassword) OnBadPassword(*this, index, newPassword);
            if (newPassword == password_) {
                SkipEntry(TSkipReason::srBadPassword, fName, index);
                return false;
            }
            password_ = newPassword;
            zipStream_->Seek(-static_cast<int64_t>(kEncryptionHeaderSize), soCurrent);
        }
        // Once, however many passwords were tried.
        compressedSize = compressedSize > kEncryptionHeaderSize ? compressedSize - kEncryptionHeaderSize : 0;
    }

    if (!CanOverwrite(index, fName)) {
        SkipEntry(TSkipReason::srNoOverwrite, fName, index);
        return false;
    }

    const uint64_t size = entry.UncompressedSize();
    std::unique_ptr<TOutputFile> output;
    try {
        output = std::make_unique<TOutputFile>(fName, kOutputBufferSize, FlushFilesOnClose);
        // Sized up front so that the system can keep a large file in one
        // piece; a file written in one block needs no such help. No more is
        // reserved than the data can give: the declared size is the
        // archive's word only.
        const uint64_t reserved =
            std::min(size, MaximumOutput(entry.CompressionMethod, compressedSize).value_or(0));
        if (reserved > memory.OutputBlock().size()) {
            output->Stream().SetSize(static_cast<int64_t>(reserved));
            output->Stream().SetPosition(0);
        }
    } catch (const framework::Win32Error&) {
        output.reset();
        SkipEntry(TSkipReason::srCreateError, fName, index);
        return false;
    }

    crc_ = kCrcRegisterStart;
    zipStream_->Seek(dataStart + (entry.Encrypted() ? static_cast<int64_t>(kEncryptionHeaderSize) : 0), soBeginning);
    TEntryData data(*this, *output, size);
    bool complete = false;
    try {
        Decompress(data, compressedSize, memory);
        complete = true;
    } catch (const EBiggerThanUncompressed&) {
        // The entry fails below; the data read so far says nothing more.
    } catch (const EZCompressionError&) {
        // A wrong password passes the one-byte check of one header in 256
        // and deciphers the data to noise, which inflate may refuse before
        // the CRC could: the password path below, as for a CRC that differs.
        if (!entry.Encrypted()) throw;
    }
    const uint32_t crc = ~crc_;
    if (complete && data.Written() == size && crc == entry.CRC32) {
        try {
            output->Commit(CheckDosDateTime(entry.DateTime),
                           RetainAttributes ? std::optional<uint32_t>(entry.ExternalAttributes) : std::nullopt,
                           ReplaceReadOnly);
        } catch (const framework::FileInUse&) {
            // The old file stays as it was.
            return SkipEntry(TSkipReason::srFileOpenError, fName, index);
        } catch (const framework::Win32Error&) {
            SkipEntry(TSkipReason::srCreateError, fName, index);
            return false;
        }
        if (OnEndUnZip) OnEndUnZip(*this, index, fName);
        ++count;
        return false;
    }

    // Damaged or deciphered with a wrong password: the file goes.
    output.reset();
    bool retry = false;
    if (!entry.Encrypted()) {
        if (OnBadCRC) OnBadCRC(*this, crc, entry.CRC32, index);
    } else {
        std::string newPassword = password_;
        if (OnBadPassword) OnBadPassword(*this, index, newPassword);
        if (newPassword != password_) {
            password_ = newPassword;
            retry = true;
        } else if (OnSkippingFile) {
            bool unused = false;
            OnSkippingFile(*this, TSkipReason::srBadPassword, entry.FullName(), index, unused);
        }
    }
    if (!retry) --numFiles_;
    return retry;
}

}  // namespace ziplib
