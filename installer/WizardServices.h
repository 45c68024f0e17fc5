#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace installer {

// What the wizard asks of the user and the system beyond its own window:
// message boxes, the folder browser, the network test and starting a
// program. Tests put scripted answers in its place.
class WizardServices {
public:
    // A message box with `flags` (MB_OK, MB_YESNO | MB_ICONINFORMATION...);
    // returns the button pressed.
    virtual int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT flags) = 0;
    // The shell's folder browser; nothing when the user cancels.
    virtual std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& caption) = 0;
    virtual bool IsInternetConnected() = 0;
    // Starts a program with the shell's "open" verb, no parameters, in a
    // normal window, with `folder` as its working folder; false when the
    // shell could not start it.
    virtual bool OpenProgram(const std::wstring& program, const std::wstring& folder) = 0;

protected:
    ~WizardServices() = default;
};

// The services of a real run; the network test tries the built-in sites.
class SystemWizardServices : public WizardServices {
public:

    int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT flags) override;
    std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& caption) override;
    bool IsInternetConnected() override;
    bool OpenProgram(const std::wstring& program, const std::wstring& folder) override;
};

}  // namespace installer
