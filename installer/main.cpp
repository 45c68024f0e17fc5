#include "framework/Application.h"
#include "installer/Texts.h"
#include "installer/UfrmZEMB.h"
#include "installer/WizardServices.h"
#include "ziplib/ZipLibrary.h"

#include <windows.h>

namespace {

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
    // The libraries come up before the main program and go down after it.
    ziplib::InitializeZipLibrary();
    const int exitCode = RunInstaller();
    ziplib::FinalizeZipLibrary();
    return exitCode;
}
