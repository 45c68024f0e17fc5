#pragma once

#include "ziplib/ArcZipErrors.h"
#include "ziplib/AzFiles.h"
#include "ziplib/EntryBounds.h"
#include "ziplib/azSStrm.h"
#include "ziplib/azZipObj.h"
#include "ziplib/ZipCrypt.h"
#include "ziplib/ZipDirectory.h"
#include "ziplib/ZipPrompts.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ziplib {

enum class TUZOverwriteMode : uint8_t { Prompt, Always, Never, ifNewer, ifOlder };
enum class TIncompleteZipMode : uint8_t { izAssumeMulti, izAssumeBad, izAssumeNotAZip };
enum class TBlockMode : uint8_t { bmStandard, bmClassic };
enum class TMultiMode : uint8_t { mmNone, mmSpan, mmBlocks };
enum class TSkipReason : uint8_t {
    srBadPassword,
    srNoOverwrite,
    // Extraction: an existing file in the way is held open by another
    // program; OnSkippingFile may answer Retry.
    srFileOpenError,
    srCreateError,
    srExcludeList,
    srArchiveBitNotSet,
    srNoFileToFreshen,
    srSkippedInStartZip
};
enum class TSplitPartType : uint8_t { spFirst, spMiddle, spLast };

class TArcUnZip;
struct TDecompressorMemory;

using TStartUnZipInfoEvent =
    std::function<void(TArcUnZip& sender, int numFiles, int64_t totalBytes, bool& stopNow)>;
using TPercentDoneEvent = std::function<void(TArcUnZip& sender, int percent)>;
using TStartUnZipEvent = std::function<void(TArcUnZip& sender, int fileIndex, std::string& fName, bool& skip)>;
using TEndUnZipEvent = std::function<void(TArcUnZip& sender, int fileIndex, const std::string& fName)>;
using TPromptForOverwriteEvent =
    std::function<void(TArcUnZip& sender, bool& overWriteIt, int fileIndex, std::string& fName)>;
using TSkippingFileEvent = std::function<void(TArcUnZip& sender, TSkipReason reason, const std::string& fName,
                                              int fileIndex, bool& retry)>;
using TBadPasswordEvent = std::function<void(TArcUnZip& sender, int fileIndex, std::string& newPassword)>;
using TBadCRCEvent = std::function<void(TArcUnZip& sender, uint32_t calcCRC, uint32_t storedCRC, int fileIndex)>;
using TInCompleteZipEvent = std::function<void(TArcUnZip& sender, TIncompleteZipMode& incompleteMode)>;
using TGetNextDiskEvent = std::function<void(TArcUnZip& sender, int nextDisk, std::string& fName)>;
using TUnZipCompleteEvent = std::function<void(TArcUnZip& sender, int fileCount)>;
using TDecryptEvent =
    std::function<void(TArcUnZip& sender, uint8_t* buffer, int length, const std::string& password)>;
using TFileNameForSplitPartEvent =
    std::function<void(TArcUnZip& sender, std::string& fName, int partNum, TSplitPartType splitType)>;
using THandleMessageEvent = std::function<void(TArcUnZip& sender, int messageId, const std::string& msg1,
                                               const std::string& msg2, uint32_t flags, int& result)>;

// The zip component: reads an archive's directory and extracts its entries
// into a folder. Used from one thread; with DoProcessMessages it handles
// that thread's window messages between entries and input blocks. Paths
// and names are 8-bit text in code page 936. Every failure is an
// exception; questions go through OnHandleMessage or Prompts.
class TArcUnZip {
public:
    TArcUnZip();
    TArcUnZip(const TArcUnZip&) = delete;
    TArcUnZip& operator=(const TArcUnZip&) = delete;
    virtual ~TArcUnZip();

    // Copies the settings and event handlers (not OnDecrypt, OnHandleMessage,
    // FlushFilesOnClose, BlockMode or OEMConvert).
    virtual void Assign(const TArcUnZip& source);

    int ThisVersion() const { return 310; }
    int ThisBuild() const { return 1; }

    const std::string& ZipName() const { return zipName_; }
    // A different name (ignoring the case of A-Z) discards the loaded
    // directory; a name ending in "?" asks for the archive with the
    // open-file dialog (EUserCanceled when cancelled).
    virtual void SetZipName(const std::string& value);
    const std::string& DestDir() const { return destDir_; }
    // Stored without one trailing "\"; "?" asks for the folder (EUserCanceled
    // when cancelled).
    void SetDestDir(const std::string& value);
    const std::string& RootDir() const { return rootDir_; }
    // Stored with a trailing "\"; RelativePathList then holds just it.
    void SetRootDir(const std::string& value);

    // Folder prefixes removed from stored paths.
    std::vector<std::string> RelativePathList;
    // The order of extraction; takes effect when the directory is next read.
    TZipSortMode SortMode = TZipSortMode::ByNone;
    bool RecreateDirs = false;
    TUZOverwriteMode OverwriteMode = TUZOverwriteMode::Prompt;
    // Wildcard masks selecting entries; emptied by every UnZip.
    std::vector<std::string> FilesList;
    bool DoAll = false;
    TIncompleteZipMode IncompleteZipMode = TIncompleteZipMode::izAssumeMulti;
    bool KeepZipOpen = false;
    bool DoProcessMessages = true;
    bool RetainAttributes = true;
    // A read-only file in the way loses that attribute before it is
    // replaced; otherwise it is skipped (srCreateError).
    bool ReplaceReadOnly = false;
    bool FlushFilesOnClose = false;
    TBlockMode BlockMode = TBlockMode::bmStandard;
    TOEMConvert OEMConvert = TOEMConvert::oemAlways;
    // Never null; not owned.
    TZipPrompts* Prompts = &SystemZipPrompts();
    // The bytes free for the caller on the volume of a folder (code page
    // 936); nothing when unknown. UnZip refuses to start when the selected
    // entries would add more, by their declared sizes: new files in full,
    // files they replace by their growth, and the largest replaced file once
    // more, as its new data is written beside it (ENotEnoughDiskSpace).
    std::function<std::optional<uint64_t>(const std::string& folder)> FreeSpace = VolumeFreeSpace;

    TStartUnZipInfoEvent OnStartUnZipInfo;
    TPercentDoneEvent OnFilePercentDone;
    TPercentDoneEvent OnTotalPercentDone;
    TStartUnZipEvent OnStartUnZip;
    TEndUnZipEvent OnEndUnZip;
    TPromptForOverwriteEvent OnPromptForOverwrite;
    TSkippingFileEvent OnSkippingFile;
    TBadPasswordEvent OnBadPassword;
    TBadCRCEvent OnBadCRC;
    TInCompleteZipEvent OnInCompleteZip;
    TGetNextDiskEvent OnGetNextDisk;
    TUnZipCompleteEvent OnUnZipComplete;
    TDecryptEvent OnDecrypt;
    TFileNameForSplitPartEvent OnFileNameForSplitPart;
    THandleMessageEvent OnHandleMessage;

    virtual bool GetCheckDiskLabels() const { return checkDiskLabels_; }
    virtual void SetCheckDiskLabels(bool value) { checkDiskLabels_ = value; }
    virtual TMultiMode GetMultiMode() const { return multiMode_; }
    virtual void SetMultiMode(TMultiMode value) { multiMode_ = value; }

    // Extracts the selected entries into DestDir; the number extracted,
    // folder entries included (0 when DestDir is "?").
    int UnZip();

    // Entries of the loaded directory (0 when none is loaded).
    int Count() const;
    // An entry of the sorted view: its folder and name, and its comment.
    std::string Filename(int index) const;
    std::string FileComment(int index);
    std::string ZipComment();

private:
    class TEntryData;
    friend class TEntryData;

    // Opening the archive and reading its directory.
    void OpenZip();
    void CloseZip();
    void ReadZipInfo();
    void ClearArchive();
    void ReadZip();
    bool ReadCentralDirectory(TStream* stream, bool fromZfc);
    bool RebuildFromLocalHeaders();
    // How the directory's records are read here: with this component's
    // name conversion and message pump.
    TDirectoryReading DirectoryReading(TNextDiskCallback nextDisk);
    void FinishDirectory();
    // Builds the sorted view for `mode` (the SortMode property only stores).
    void SetSortMode(TZipSortMode mode);
    void GetNextDisk(int partNumber);
    void FileNameForSplitPart(std::string& name, int partNumber, TSplitPartType splitType);
    int DoHandleMessage(int id, const std::string& text, const std::string& caption, unsigned flags);
    TSortedZip& View() const;
    // Handles window messages when DoProcessMessages, at most every 20 ms.
    void ProcessMessages();
    bool Multi() const { return GetMultiMode() != TMultiMode::mmNone; }
    size_t ReadArchive(void* buffer, size_t count);
    std::string ReadArchiveText(int64_t position, size_t length);

    // Extraction.
    int UnZipSelected();
    // True when the entry is to be extracted again (a new password).
    bool ExtractEntry(int index, int& count, TDecompressorMemory& memory);
    std::optional<std::string> OutputFolder(const TZipHeaderInfo& entry) const;
    void CheckFreeSpace() const;
    // Creates the folder of an output file unless the previous file's
    // folder was the same.
    void EnsureFolder(const std::string& folder);
    bool CanOverwrite(int index, std::string& fName);
    // Tells OnSkippingFile and takes the entry out of the counts; true, with
    // the counts kept, when the entry is to be tried again: for an existing
    // file held by another program (srFileOpenError) whose handler answers
    // Retry.
    bool SkipEntry(TSkipReason reason, const std::string& fName, int index);
    uint8_t CheckPassword(const std::string& password);
    void Decompress(TEntryData& data, uint64_t compressedSize, TDecompressorMemory& memory);

    std::string zipName_;
    // The archive's path up to the first "." of its file name: the base of
    // the names of split parts.
    std::string zipNameNoExt_;
    std::string destDir_;
    std::string rootDir_;
    int numberOfParts_ = 1;
    bool reading_ = false;
    bool rebuilding_ = false;
    bool checkDiskLabels_ = true;
    TMultiMode multiMode_ = TMultiMode::mmNone;
    std::unique_ptr<TLFNFileStream> zipStream_;
    // The part the open stream reads, and the part ZipName names.
    int currentPart_ = 0;
    int zipNamePart_ = 0;
    std::unique_ptr<TSortedZip> directory_;
    // Null when the view is the directory itself (ByNone).
    std::unique_ptr<TSortedZip> sortedView_;
    TEndCentral endCentral_;
    std::optional<FILETIME> zipDate_;
    TZipHeaderInfo workHeader_;
    // Tried on encrypted entries; OnBadPassword may supply another.
    std::string password_;
    TZipKeys keys_;
    uint32_t crc_ = kCrcRegisterStart;
    std::string knownFolder_;
    TEntrySpans entrySpans_;
    std::optional<DWORD> lastPump_;
    int numFiles_ = 0;
    int64_t totalBytes_ = 0;
    int64_t bytesDone_ = 0;
};

}  // namespace ziplib
