#include "framework/FileReplacement.h"

#include "framework/CodePage.h"

namespace framework {
namespace {

// What a move over a file gives when another program has it open: a
// sharing or lock violation, or, for a running program's image or a file
// whose holder shares no deletion, access denied.
bool HeldOpenError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_USER_MAPPED_FILE;
}

}  // namespace

void MoveOverFile(const std::wstring& finished, const std::wstring& target, bool clearReadOnly) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool plainFile = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    const bool readOnly = plainFile && (attributes & FILE_ATTRIBUTE_READONLY);
    // When the attribute cannot be cleared the move fails and says why.
    const bool cleared = readOnly && clearReadOnly &&
                         SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (MoveFileExW(finished.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    const DWORD error = GetLastError();
    // The file stays as it was; should the attribute not come back, the
    // file is only easier to replace later.
    if (cleared) SetFileAttributesW(target.c_str(), attributes);
    // Access denied to a read-only file that kept its attribute says just that.
    if (plainFile && HeldOpenError(error) && !(readOnly && !cleared)) {
        throw FileInUse("MoveFileExW", WideToUtf8(target), error);
    }
    throw Win32Error("MoveFileExW", WideToUtf8(target), error);
}

}  // namespace framework
