#pragma once

#include "framework/Form.h"
#include "framework/UniqueHandle.h"
#include "framework/XmlDocument.h"
#include "installer/InstallerSettings.h"

namespace installer {

// The installer's borderless main window.
class TfrmZEMB : public framework::TForm {
public:
    TfrmZEMB();

    const InstallerSettings& Settings() const { return settings_; }

    framework::TImage& img1;  // background picture
    framework::TLabel& lbl3;  // product title
    framework::TLabel& lbl19; // status line
    framework::TXMLDocument xmldcmnt1;

protected:
    void FormCreate() override;

private:
    void CheckSingleInstance();
    void ExtractAppInfo();
    // False when the configuration cannot be loaded; the application is then
    // terminating.
    bool ReadAppInfo();
    void ConfigurationUnreadable();
    void CentreTitle();

    InstallerSettings settings_;
    framework::UniqueKernelHandle instanceMutex_;
};

}  // namespace installer
