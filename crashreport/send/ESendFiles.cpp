/*
 * Reads a file to send in one piece and gives the name it travels under; paths are code page 936.
 */
#include "crashreport/send/ESendFiles.h"

#include "framework/CodePage.h"
#include "framework/File.h"

#include <windows.h>

namespace crashreport {

bool ReadSendFile(const std::string& path, std::string& bytes) {
    if (path.empty()) return false;
    const std::wstring wide = framework::Cp936ToWide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // A missing path or a folder is refused before any open.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    try {
        // Sharing read and write lets a file still open for writing elsewhere be read.
        framework::File file = framework::File::OpenRead(wide, FILE_SHARE_READ | FILE_SHARE_WRITE);
        std::string content(static_cast<size_t>(file.Size()), '\0');
        // An empty file skips the read and still returns true with empty bytes.
        if (!content.empty()) file.ReadExact(content.data(), content.size());
        bytes = std::move(content);
        return true;
    } catch (const std::exception&) {
        // A file that vanished or is locked is sent as a missing one.
        return false;
    }
}

std::string AttachmentName(const TAttachmentNamer& namer, const std::string& path) {
    if (namer) return namer(path);
    // Both separators count: "C:\a/b.zip" gives "b.zip"; a path with neither comes back whole.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace crashreport
