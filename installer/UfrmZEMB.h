#pragma once

#include "framework/Form.h"
#include "framework/ProgressBar.h"
#include "framework/UniqueHandle.h"
#include "framework/XmlDocument.h"
#include "installer/DownloadWindow.h"
#include "installer/InstallerSettings.h"

#include <cstdint>

namespace installer {

class TTestThread;

// The installer's borderless main window.
class TfrmZEMB : public framework::TForm, private DownloadWindow {
public:
    TfrmZEMB();

    const InstallerSettings& Settings() const { return settings_; }

    // Controls in creation order: later ones lie above earlier ones.
    framework::TImage& img1;     // background picture
    framework::TLabel& lbl3;     // product title
    framework::TLabel& lbl5;     // "安装" (install)
    framework::TImage& img4;     // picture of the cancel button
    framework::TLabel& lbl6;     // "取 消" (cancel)
    framework::TLabel& lbl7;     // "文件大小："
    framework::TLabel& lbl8;     // "下载速度："
    framework::TLabel& lbl9;     // "剩余时间："
    framework::TLabel& lbl10;    // "正在下载"
    framework::TLabel& lbl11;    // "安装进度"
    framework::TLabel& lbl13;    // fetched/total
    framework::TLabel& lbl14;    // speed
    framework::TLabel& lbl15;    // remaining time
    framework::TLabel& lbl16;    // percentage
    framework::TLabel& lbl19;    // status line
    framework::TProgressBar& pb1;  // download and install progress
    framework::TXMLDocument xmldcmnt1;

    // The network test before the download.
    bool IsInternetConnected();

    // Creates the download worker for this window (suspended) and keeps it
    // as the running worker until it ends; the caller sets its OnDownloaded
    // and starts it.
    TTestThread& CreateDownloadThread();
    // Hold and continue the worker, when one is running.
    void PauseDownload();
    void ResumeDownload();

protected:
    void FormCreate() override;
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void CheckSingleInstance();
    void ExtractAppInfo();
    // False when the configuration cannot be loaded; the application is then
    // terminating.
    bool ReadAppInfo();
    void ConfigurationUnreadable();
    void CentreTitle();

    // The download and install progress display (UfrmZEMB.Download.cpp).
    void SetUpDownloadControls();
    bool HandleDownloadMessage(UINT message, LPARAM lParam);
    void WMSetProgress(int32_t value);
    void WMShowSpeed(int32_t value);
    void WMInstallProgress(int32_t value);
    void ShowInstallDisplay();
    void ShowDownloadDisplay() override;
    void SetProgressMax(int32_t max) override;
    void ShowTransferTexts(const std::wstring& sizeText, const std::wstring& remainingText) override;
    void HandlePendingProgress() override;
    void ShowDownloadFailure(const std::wstring& fileName, const std::wstring& errorText) override;

    InstallerSettings settings_;
    framework::UniqueKernelHandle instanceMutex_;
    // The running worker; it frees itself, and clears this as it ends.
    TTestThread* DownloadThread = nullptr;
};

}  // namespace installer
