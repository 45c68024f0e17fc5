#pragma once

#include "framework/Form.h"
#include "framework/ProgressBar.h"
#include "framework/StdCtrls.h"
#include "framework/UniqueHandle.h"
#include "framework/XmlDocument.h"
#include "installer/CreatedItems.h"
#include "installer/DownloadWindow.h"
#include "installer/InstallEngine.h"
#include "installer/InstallWindow.h"
#include "installer/InstallerSettings.h"
#include "installer/PackageFiles.h"
#include "installer/UfrmUseXY.h"
#include "installer/WizardPage.h"
#include "installer/WizardServices.h"
#include "ziplib/ArcZip.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace installer {

class TTestThread;

// The installer's borderless main window: a picture with clickable labels
// and images over it that walks through the pages agree, choose folder,
// download, install and finished. Where it stands is its page, which
// decides what each click means; the controls only show it, drawn from it
// in one place (DrawPage). The download worker reaches the window through
// DownloadWindow alone, the install engine through InstallWindow.
class TfrmZEMB : public framework::TForm, public DownloadWindow, public InstallWindow {
public:
    explicit TfrmZEMB(WizardServices& services);

    const InstallerSettings& Settings() const { return settings_; }
    // Written by the creation event and the worker's calls; tests that
    // never create the window fill it themselves.
    InstallerSettings& Settings() { return settings_; }

    // Controls in creation order: later ones lie above earlier ones.
    framework::TImage& img1;   // background; dragging it moves the window
    framework::TLabel& lbl1;   // "Aldenfor许可协议": opens the agreement
    framework::TImage& img2;   // main button
    framework::TLabel& lbl2;   // "准备安装" (prepare)
    framework::TLabel& lbl3;   // product title
    framework::TImage& img3;   // folder button
    framework::TLabel& lbl4;   // "选择安装目录" (choose folder)
    framework::TLabel& lbl5;   // "安装" (install)
    framework::TImage& img4;   // cancel button
    framework::TLabel& lbl6;   // "取 消" (cancel)
    framework::TLabel& lbl7;   // "文件大小："
    framework::TLabel& lbl8;   // "下载速度："
    framework::TLabel& lbl9;   // "剩余时间："
    framework::TLabel& lbl10;  // "正在下载"
    framework::TLabel& lbl11;  // "安装进度"
    framework::TLabel& lbl12;  // "立即体验" (try it now)
    framework::TImage& img5;   // minimise
    framework::TImage& img6;   // close
    framework::TLabel& lbl13;  // fetched/total
    framework::TImage& img7;   // finished picture
    framework::TLabel& lbl14;  // speed
    framework::TLabel& lbl15;  // remaining time
    framework::TLabel& lbl16;  // percentage
    framework::TImage& img8;   // minimise, hovered
    framework::TImage& img11;  // minimise, pressed
    framework::TImage& img9;   // close, hovered
    framework::TImage& img10;  // close, pressed
    framework::TImage& img12;  // hovered button, moved over the button under the mouse
    framework::TLabel& lbl17;  // hover captions: "选择安装目录"
    framework::TLabel& lbl18;  // "取 消"
    framework::TLabel& lbl20;  // "准备安装"
    framework::TLabel& lbl21;  // "安装"
    framework::TLabel& lbl22;  // "立即体验"
    framework::TLabel& lbl19;  // status line
    framework::TCheckBox& chk1;     // "我已阅读并同意"
    framework::TProgressBar& pb1;   // download and install progress
    framework::TEdit& edt1;         // the install folder
    framework::TXMLDocument xmldcmnt1;
    ziplib::TArcZip arczp1;         // unpacks the packages

    // The network test before the download.
    bool IsInternetConnected();
    // Creates the download worker for this window (suspended) and keeps it
    // as the running worker until it ends; the caller sets its OnDownloaded
    // and starts it.
    TTestThread& CreateDownloadThread();
    // Hold and continue the worker, when one is running.
    void PauseDownload();
    void ResumeDownload();

    // The install step (UfrmZEMB.Install.cpp), run on the main thread once
    // every package is in the temp folder: the install engine's work, then
    // its last two stages, each held on screen for a moment, and the
    // finished page.
    void InstallFiles();
    // The worker's word that every package is in place: the install step,
    // at once, or after a No when the cancel question is open.
    void Downloaded();
    // True while the install step runs: the window cannot be closed then.
    bool Installing() const { return page_.Installing; }

    // A question with Yes and No under the caption "提示"; IDYES or IDNO.
    int ConfirmYesNo(const std::wstring& text);

    // The event handlers, public so that tests can act as the controls do.
    void chk1Click();
    void lbl1Click();
    void lbl2Click();
    void lbl4Click();
    void lbl5Click();
    void lbl6Click();
    void lbl12Click();
    void img2Click();
    void img3Click();
    void img4Click();
    void img5Click();
    void img6Click();
    void img1MouseDown();
    void img2MouseMove();
    void img3MouseMove();
    void img4MouseMove();
    void img12MouseLeave();
    void img12Click();
    void lbl17Click();
    void lbl18Click();
    void lbl20Click();
    void lbl21Click();
    void lbl22Click();
    void img8MouseMove();
    void img8MouseLeave();
    void img11MouseDown();
    void img11MouseUp();
    void img9MouseMove();
    void img9MouseLeave();
    void img10MouseDown();
    void img10MouseUp();

    // The download page, the install display and the finished page, as the
    // install action, the download's 100% and the install step show them;
    // public so that tests can reach a page without the download or the
    // install step behind it.
    void ShowDownloadPage();
    void ShowInstallDisplay();
    void ShowFinishedPage();

protected:
    void FormCreate() override;
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    // Layout of the controls (UfrmZEMB.Layout.cpp).
    void LayOutControls();
    void BindHandlers();
    // Shows, hides, places and enables every control after the page
    // (UfrmZEMB.Page.cpp); called after each change of the page.
    void DrawPage();
    // The left edge that centres `width` on the background picture.
    int CentredLeft(int width) const;

    void CheckSingleInstance();
    // Copies the appended configuration into the temp folder; false when
    // the executable carries none. Throws when it cannot be copied.
    bool ExtractAppInfo();
    // False when the configuration cannot be loaded; the application is then
    // terminating.
    bool ReadAppInfo();
    void ConfigurationUnreadable();
    void CentreTitle();

    // The install folder: the folder box's text.
    std::wstring InstallFolder() const { return edt1.Text(); }
    std::wstring ProductFolderName() const;
    void ShowMessage(const std::wstring& text);
    void RunButtonAction(ButtonAction action);
    // The hover picture over the button that offers `action`, with that
    // action's caption; the page remembers what it offers.
    void ShowHover(ButtonAction action);
    void HideHoverButton();
    // Cancel is no longer offered: its caption and picture are disabled.
    void WithdrawCancel();
    void StartDownload();
    // Stops the worker before the window goes; false when the close is
    // refused (during the install step).
    bool CloseQuery();

    // The download and install progress display (UfrmZEMB.Download.cpp).
    bool HandleDownloadMessage(UINT message, LPARAM lParam);
    void WMSetProgress(int32_t value);
    void WMShowSpeed(int32_t value);
    void WMInstallProgress(int32_t value);
    void SetPackageSizes(const PackageSizes& sizes, int64_t total) override;
    void ShowDownloadDisplay() override;
    void SetProgressMax(int64_t max) override;
    void ShowTransferTexts(const std::wstring& sizeText, const std::wstring& remainingText) override;
    void HandlePendingProgress() override;
    void ShowDownloadFailure(const std::wstring& fileName, const std::wstring& errorText) override;

    // The install step's side of the window (UfrmZEMB.Install.cpp).
    void ShowInstallBegun() override;
    void ShowInstallStage(InstallStage stage) override;
    void AdvanceProgress(int64_t bytes) override;
    // Asks the user to close the program that holds `file`: true for Retry.
    bool AskToRetryFileInUse(const std::wstring& file) override;
    void ShowInstallFailure(InstallFailure failure, const std::wstring& file) override;
    // The parts of the install step after the engine's: each of the last
    // two stages is held on screen for a moment, the window answering the
    // user meanwhile; then the finished page.
    using InstallPart = void (TfrmZEMB::*)();
    void ShowRecordedStage();
    void FinishInstallStep();
    // Runs `part` once `milliseconds` have passed (at once when the window
    // cannot wait so); its failure ends the step as the engine's do.
    void ContinueInstallAfter(UINT milliseconds, InstallPart part);
    static constexpr UINT_PTR kHeldPartTimer = 1;
    void RunHeldPart();
    void RunInstallPart(InstallPart part);
    void EndInstallStep();

    WizardServices& services_;
    InstallerSettings settings_;
    WizardPage page_;
    framework::UniqueKernelHandle instanceMutex_;
    std::vector<std::unique_ptr<TfrmUseXY>> agreementWindows_;
    // What this run made in the install folder: a failed install takes
    // away only this.
    CreatedItems createdItems_;
    InstallEngine engine_;
    // The part of the install step that waits for its timer.
    InstallPart heldPart_ = nullptr;
    // The running worker; it frees itself, and clears this as it ends.
    TTestThread* DownloadThread = nullptr;
};

}  // namespace installer
