/*
 * Sets up the component's names and folders and answers questions about the loaded directory. A
 * new archive name drops the stream, the views and the end record, so the next OpenZip reads the
 * directory afresh; index lookups go through the sorted view when there is one. Comments not yet
 * read are fetched lazily: the archive is opened, the bytes at the recorded position are read and
 * cached in the entry or the end record, and the archive is closed again. Messages go to
 * OnHandleMessage when it is set, and otherwise to Prompts.
 */
#include "ziplib/ArcUnZip.h"

#include "ziplib/AzFiles.h"
#include "ziplib/AzLib.h"
#include "ziplib/ZipPaths.h"
#include "ziplib/ZipTexts.h"

namespace ziplib {
namespace {

// Puts the number where the pattern's first "%d" stands, so "Item %d" with 5 gives "Item 5".
std::string Format(const char* pattern, int value) {
    std::string text = pattern;
    text.replace(text.find("%d"), 2, std::to_string(value));
    return text;
}

}  // namespace

// OEMConvert is declared before workHeader_, so it already holds its default here; reordering the
// members would break that.
TArcUnZip::TArcUnZip() : workHeader_(OEMConvert) {}

TArcUnZip::~TArcUnZip() = default;

// Taking the name through SetZipName applies the caller's rules: a name that differs drops this
// object's loaded directory.
void TArcUnZip::Assign(const TArcUnZip& source) {
    if (&source == this) return;
    SetZipName(source.zipName_);
    destDir_ = source.destDir_;
    rootDir_ = source.rootDir_;
    SortMode = source.SortMode;
    RecreateDirs = source.RecreateDirs;
    OverwriteMode = source.OverwriteMode;
    FilesList = source.FilesList;
    RelativePathList = source.RelativePathList;
    DoAll = source.DoAll;
    IncompleteZipMode = source.IncompleteZipMode;
    KeepZipOpen = source.KeepZipOpen;
    DoProcessMessages = source.DoProcessMessages;
    RetainAttributes = source.RetainAttributes;
    ReplaceReadOnly = source.ReplaceReadOnly;
    FreeSpace = source.FreeSpace;
    OnStartUnZipInfo = source.OnStartUnZipInfo;
    OnFilePercentDone = source.OnFilePercentDone;
    OnTotalPercentDone = source.OnTotalPercentDone;
    OnStartUnZip = source.OnStartUnZip;
    OnEndUnZip = source.OnEndUnZip;
    OnPromptForOverwrite = source.OnPromptForOverwrite;
    OnSkippingFile = source.OnSkippingFile;
    OnBadPassword = source.OnBadPassword;
    OnBadCRC = source.OnBadCRC;
    OnInCompleteZip = source.OnInCompleteZip;
    OnGetNextDisk = source.OnGetNextDisk;
    OnUnZipComplete = source.OnUnZipComplete;
    OnFileNameForSplitPart = source.OnFileNameForSplitPart;
}

// The prompt starts in the folder of the name without its "?" when that folder exists, and
// otherwise in "C:\". The base name is cut at the first dot of the file part:
// "C:\dir\data.part.zip" gives "C:\dir\data", and a name without a dot is kept whole.
void TArcUnZip::SetZipName(const std::string& value) {
    if (SameTextAscii(value, zipName_)) return;
    std::string name = value;
    if (!value.empty() && value.back() == '?') {
        const std::string folder = ExtractFileDir(value.substr(0, value.size() - 1));
        const std::optional<std::string> chosen =
            Prompts->OpenFile(texts::kOpenZipFile, texts::kZipFileFilter,
                              !folder.empty() && DirExists(folder) ? folder : std::string("C:\\"));
        if (!chosen) throw EUserCanceled(texts::kCanceledZipName);
        name = *chosen;
    }
    zipName_ = name;
    const std::string folder = ExtractFileDir(name);
    const std::string file = name.substr(folder.size());
    zipNameNoExt_ = folder + file.substr(0, file.find('.'));

    zipStream_.reset();
    sortedView_.reset();
    directory_.reset();
    endCentral_.Clear();
    zipDate_.reset();
}

// The "?" prompt starts in the current destination when that folder exists, and otherwise in the
// current directory.
void TArcUnZip::SetDestDir(const std::string& value) {
    std::string folder = value;
    if (value == "?") {
        const std::string start = DirExists(destDir_ + "\\") ? destDir_ : CurrentDir();
        const std::optional<std::string> chosen = Prompts->SelectFolder(texts::kSelectDestDir, start);
        if (!chosen) throw EUserCanceled(texts::kCanceledDestDir);
        folder = *chosen;
    }
    destDir_ = StripBackslash(folder);
}

// Replaces RelativePathList entirely; an empty value leaves it holding one empty string.
void TArcUnZip::SetRootDir(const std::string& value) {
    rootDir_ = value;
    if (!rootDir_.empty() && !EndsWithBackslash(rootDir_)) rootDir_ += '\\';
    RelativePathList = {rootDir_};
}

int TArcUnZip::Count() const { return directory_ ? directory_->Count() : 0; }

// Callers check Count first, since with no directory loaded there is nothing to return.
TSortedZip& TArcUnZip::View() const { return sortedView_ ? *sortedView_ : *directory_; }

std::string TArcUnZip::Filename(int index) const {
    if (index < 0 || index >= Count()) throw EListError(Format(texts::kIndexOutOfRange, index));
    return View().Entry(index)->FullName();
}

// A cached comment is returned without opening the archive. The comment follows the central
// header's fixed part, the name and the extra field.
std::string TArcUnZip::FileComment(int index) {
    if (index < 0 || index >= Count()) throw EListError(Format(texts::kIndexOutOfRange, index));
    if (!View().Entry(index)->FileComment) {
        OpenZip();
        // Opening may have read a changed directory again.
        if (index >= Count()) throw EListError(Format(texts::kIndexOutOfRange, index));
        // Looked up again, because a reread replaces the entry objects an earlier lookup returned.
        TZipHeaderInfo& entry = *View().Entry(index);
        if (!entry.FileComment) {
            entry.FileComment = entry.HasComment()
                                    ? ReadArchiveText(entry.CentralHeaderPosition + kCentralHeaderSize +
                                                          entry.FileNameLength + entry.CentralExtraLength,
                                                      entry.FileCommentLength)
                                    : std::string();
        }
        CloseZip();
    }
    return *View().Entry(index)->FileComment;
}

// Same lazy pattern as FileComment: an end record without a comment caches an empty string.
std::string TArcUnZip::ZipComment() {
    if (!endCentral_.ZipComment) {
        OpenZip();
        if (!endCentral_.ZipComment) {
            endCentral_.ZipComment = endCentral_.HasComment()
                                         ? ReadArchiveText(endCentral_.ZipCommentPosition, endCentral_.CommentLength)
                                         : std::string();
        }
        CloseZip();
    }
    return *endCentral_.ZipComment;
}

// Reads only from the current part; a short read gives a shorter string instead of trailing zeros.
std::string TArcUnZip::ReadArchiveText(int64_t position, size_t length) {
    zipStream_->Seek(position, soBeginning);
    std::string text(length, '\0');
    text.resize(zipStream_->Read(text.data(), text.size()));
    return text;
}

// The first call always pumps, since lastPump_ starts empty. The unsigned subtraction stays
// correct when GetTickCount wraps around.
void TArcUnZip::ProcessMessages() {
    // Between entries and input blocks, but not more often: under Wine each
    // look at the queue is a round trip to the server that costs more than
    // extracting a small file, and 50 times a second keeps a window alive.
    constexpr DWORD kInterval = 20;
    if (!DoProcessMessages) return;
    const DWORD now = GetTickCount();
    if (lastPump_ && now - *lastPump_ < kInterval) return;
    lastPump_ = now;
    YieldProcess();
}

// The result starts at 0, so a handler that never sets it answers 0; the id reaches only the
// handler.
int TArcUnZip::DoHandleMessage(int id, const std::string& text, const std::string& caption, unsigned flags) {
    if (OnHandleMessage) {
        int result = 0;
        OnHandleMessage(*this, id, text, caption, flags, result);
        return result;
    }
    return Prompts->ShowMessage(text, caption, flags);
}

}  // namespace ziplib
