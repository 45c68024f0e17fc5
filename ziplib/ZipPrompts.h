#pragma once

#include <optional>
#include <string>

namespace ziplib {

// Everything the zip component asks of the user, in one replaceable place:
// the message boxes of its questions and errors and the two dialogs its
// "?" values open. Texts are code page 936; the default shows the real
// Windows dialogs, and tests put an answering object in its place.
class TZipPrompts {
public:
    virtual ~TZipPrompts() = default;

    // A message box with MB_* flags; returns the button pressed (IDOK...).
    virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // A file-open dialog with a filter of "name|pattern|..." pairs; nothing
    // when cancelled.
    virtual std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                                const std::string& initialFolder) = 0;
    // A folder dialog that lets the user make a new folder; nothing when
    // cancelled.
    virtual std::optional<std::string> SelectFolder(const std::string& prompt, const std::string& initialFolder) = 0;
};

// The Windows dialogs, owned by the active window of the calling thread.
TZipPrompts& SystemZipPrompts();

}  // namespace ziplib
