#include "framework/Application.h"
#include "installer/Texts.h"
#include "installer/UfrmZEMB.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    framework::TApplication& application = framework::Application();
    try {
        application.Initialize();
        application.MainFormOnTaskBar = true;
        application.Title = installer::texts::kApplicationTitle;
        application.CreateForm<installer::TfrmZEMB>();
        application.Run();
    } catch (...) {
        application.HandleException(std::current_exception());
        return 1;
    }
    return 0;
}
