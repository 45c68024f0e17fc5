#include "framework/Application.h"
#include "installer/CrashReporter.h"
#include "installer/Texts.h"
#include "installer/UfrmZEMB.h"
#include "installer/WizardServices.h"
#include "ziplib/ZipLibrary.h"

#include <windows.h>

namespace {

// Libraries loaded by name come from the system folder only, never from the
// installer's own folder or the current one: the installer is typically run
// from a downloads folder, where anyone may have left a DLL.
void RestrictLibrarySearch() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto setDefaultDllDirectories = reinterpret_cast<decltype(&::SetDefaultDllDirectories)>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    // Systems without it (Windows 7 without its update): at least the
    // current folder leaves the search.
    if (!SetDllDirectoryW(L"")) {
        // Tolerated: the libraries the installer loads itself are named by
        // their full path anyway.
    }
}

int RunInstaller() {
    framework::TApplication& application = framework::Application();
    static installer::SystemWizardServices services;  // as long as the forms
    try {
        application.Initialize();
        application.MainFormOnTaskBar = true;
        application.Title = installer::texts::kApplicationTitle;
        application.CreateForm<installer::TfrmZEMB>(services);
        application.Run();
    } catch (...) {
        application.HandleException(std::current_exception());
        return 1;
    }
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The libraries come up before the main program and go down after it,
    // the crash reporter first, so that it watches the others' start too.
    installer::StartCrashReporter();
    RestrictLibrarySearch();
    int exitCode = 0;
    {
        const ziplib::TZipLibrary zipLibrary;
        exitCode = RunInstaller();
    }
    installer::StopCrashReporter();
    return exitCode;
}
