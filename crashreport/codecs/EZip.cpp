#include "crashreport/codecs/EZip.h"

#include "crashreport/codecs/EZipFiles.h"
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/UniqueHandle.h"

#include <windows.h>
#include <zip.h>

#include <vector>

namespace crashreport {
namespace {

constexpr int kCompressionLevel = 9;
constexpr int kMemoryLevel = 8;

// The entry's time: the file's last write in local time, as minizip stores it
// (DOS date and time) and in broken-down form.
bool FileTimeInfo(const FILETIME& lastWrite, zip_fileinfo& info) {
    FILETIME local;
    SYSTEMTIME time;
    WORD dosDate = 0;
    WORD dosTime = 0;
    if (!FileTimeToLocalFileTime(&lastWrite, &local) || !FileTimeToDosDateTime(&local, &dosDate, &dosTime) ||
        !FileTimeToSystemTime(&local, &time)) {
        return false;
    }
    info.dosDate = static_cast<uLong>(dosDate) << 16 | dosTime;
    info.tmz_date.tm_sec = time.wSecond;
    info.tmz_date.tm_min = time.wMinute;
    info.tmz_date.tm_hour = time.wHour;
    info.tmz_date.tm_mday = time.wDay;
    info.tmz_date.tm_mon = time.wMonth - 1;
    info.tmz_date.tm_year = time.wYear;
    return true;
}

}  // namespace

TZipWriter::TZipWriter(const std::string& zipFileName, std::string password) : password_(std::move(password)) {
    // CREATE_ALWAYS replaces the file anyway; deleting first also clears a
    // read-only file that could be deleted but not overwritten.
    DeleteFileW(framework::Cp936ToWide(zipFileName).c_str());
    zlib_filefunc_def files = Win32ZipFileFunctions();
    zip_ = zipOpen2(zipFileName.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
}

TZipWriter::~TZipWriter() {
    if (!zip_) return;
    // Fails harmlessly when no entry is open.
    zipCloseFileInZip(zip_);
    zipClose(zip_, nullptr);
}

bool TZipWriter::AddFile(const std::string& fileName, const std::string& entryName) {
    if (!zip_) return false;
    try {
        const std::wstring name = framework::Cp936ToWide(fileName);
        WIN32_FIND_DATAW found;
        framework::UniqueFindHandle find(FindFirstFileW(name.c_str(), &found));
        if (!find || found.nFileSizeHigh != 0) return false;
        zip_fileinfo info = {};
        if (!FileTimeInfo(found.ftLastWriteTime, info)) return false;

        std::vector<uint8_t> data(found.nFileSizeLow);
        framework::File file = framework::File::OpenRead(name, FILE_SHARE_READ);
        if (file.Read(data.data(), data.size()) != data.size()) return false;

        const char* password = password_.empty() ? nullptr : password_.c_str();
        const uLong crc = password ? crc32(0, data.data(), static_cast<uInt>(data.size())) : 0;
        if (zipOpenNewFileInZip3(zip_, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 kCompressionLevel, 0, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY, password,
                                 crc) != ZIP_OK) {
            return false;
        }
        return zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())) >= 0;
    } catch (const std::exception&) {
        // A file that cannot be opened or read (or memory for it) only
        // leaves its entry out.
        return false;
    }
}

}  // namespace crashreport
