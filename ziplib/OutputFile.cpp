#include "ziplib/OutputFile.h"

#include "framework/CodePage.h"
#include "ziplib/DosFileTimes.h"
#include "framework/FileReplacement.h"
#include "framework/Win32Error.h"

#include <windows.h>

namespace ziplib {
namespace {

constexpr char kTemporarySuffix[] = ".unzip-partial";
// The attribute bits an entry may give a file: read-only, hidden, system,
// archive. Folder and volume bits, and the host's own bits above the low
// byte (Unix modes), are no Windows file attributes.
constexpr uint32_t kFileAttributeMask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                        FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

std::wstring Wide(const std::string& name) { return framework::Cp936ToWide(name); }

}  // namespace

TOutputFile::TOutputFile(const std::string& fileName, int bufferSize, bool flushOnClose) : fileName_(fileName) {
    std::unique_ptr<TFileStream> file = TFileStream::CreateNew(fileName);
    if (!file) {
        temporaryName_ = fileName + kTemporarySuffix;
        file = std::make_unique<TFileStream>(temporaryName_, fmCreate);
    }
    stream_ = std::make_unique<TLFNFileStream>(std::move(file), fmCreate, bufferSize, flushOnClose);
}

TOutputFile::~TOutputFile() {
    if (stream_) Discard();
}

void TOutputFile::Discard() noexcept {
    const std::string written = temporaryName_.empty() ? fileName_ : temporaryName_;
    try {
        stream_.reset();
    } catch (...) {
        // The file is deleted below whatever its last bytes were.
    }
    // A file that cannot be deleted stays behind; the entry has failed
    // already and that is what its caller reports.
    DeleteFileW(Wide(written).c_str());
}

void TOutputFile::Commit(uint32_t dosDateTime, std::optional<uint32_t> attributes, bool replaceReadOnly) {
    const std::string written = temporaryName_.empty() ? fileName_ : temporaryName_;
    FILE_BASIC_INFO info = {};
    if (const std::optional<FILETIME> utc = DosDateTimeToUtc(dosDateTime)) {
        info.LastWriteTime.LowPart = utc->dwLowDateTime;
        info.LastWriteTime.HighPart = static_cast<LONG>(utc->dwHighDateTime);
    }
    if (attributes) {
        const uint32_t kept = *attributes & kFileAttributeMask;
        info.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    }
    if (!stream_->Flush()) throw framework::Win32Error("WriteFile", framework::Cp936ToUtf8(written));
    if ((info.LastWriteTime.QuadPart != 0 || info.FileAttributes != 0) &&
        !SetFileInformationByHandle(stream_->Handle(), FileBasicInfo, &info, sizeof(info))) {
        throw framework::Win32Error("SetFileInformationByHandle", framework::Cp936ToUtf8(written));
    }
    stream_.reset();
    if (temporaryName_.empty()) return;

    try {
        framework::MoveOverFile(Wide(temporaryName_), Wide(fileName_), replaceReadOnly);
    } catch (const framework::Win32Error&) {
        const std::wstring from = Wide(temporaryName_);
        // The temporary file may carry the read-only attribute by now.
        SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(from.c_str());
        throw;
    }
}

}  // namespace ziplib
