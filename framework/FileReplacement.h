#pragma once

#include "framework/Win32Error.h"

#include <string>

namespace framework {

// An existing file could not be replaced because another program holds it
// open: a running program's own files, a document open in an editor.
class FileInUse : public Win32Error {
public:
    using Win32Error::Win32Error;
};

// Moves the complete file `finished` over `target`, replacing the file
// there, if any. With `clearReadOnly` a read-only target loses that
// attribute first, as installers do (Windows refuses to replace a read-only
// file), and gets it back when it is not replaced after all. Throws
// FileInUse when another program holds the target, Win32Error for every
// other failure; `finished` then stays where it is.
void MoveOverFile(const std::wstring& finished, const std::wstring& target, bool clearReadOnly);

}  // namespace framework
