// The main window's handlers on a window that is never created: the
// controls keep their state without it, and scripted services stand in for
// the user's answers, the folder browser, the network and the shell.
#include "framework/Application.h"
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "installer/UfrmZEMB.h"
#include "tests/support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace installer {
namespace {

using ::testing::ElementsAre;

// Stands in for the window's services: every message box is recorded and answered with answer, a
// folder browse returns chosenFolder, with no value meaning the browse was cancelled, the
// connection check returns online, and every program start is recorded and reported as done.
struct ScriptedServices : WizardServices {
    struct Box {
        std::wstring text;
        std::wstring caption;
        UINT flags;
        int depth;  // 2 for a box shown while another is open
    };
    std::vector<Box> boxes;
    int answer = IDOK;
    std::vector<std::wstring> browseCaptions;
    std::optional<std::wstring> chosenFolder;
    bool online = true;
    std::vector<std::pair<std::wstring, std::wstring>> opened;  // program, folder

    int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT flags) override {
        // The count is raised before recording, so an outermost box gets depth 1 and a box shown
        // from whileShown gets 2.
        boxes.push_back({text, caption, flags, ++openBoxes});
        // What happens while the box is open (a worker's synchronised call).
        if (whileShown) whileShown(text);
        // Lowered only after whileShown returns, so a box shown from inside it still sees this one
        // open.
        --openBoxes;
        return answer;
    }
    int openBoxes = 0;
    // Set by a test to act while a box is open, for example a worker's call arriving during the
    // cancel question.
    std::function<void(const std::wstring& text)> whileShown;
    std::optional<std::wstring> BrowseForFolder(HWND, const std::wstring& caption) override {
        browseCaptions.push_back(caption);
        return chosenFolder;
    }
    bool IsInternetConnected() override { return online; }
    bool OpenProgram(const std::wstring& program, const std::wstring& folder) override {
        opened.emplace_back(program, folder);
        return true;
    }
};

// The window's XML document component is a COM object of the thread's
// apartment.
struct ComApartment {
    ComApartment() {
        // Already entered by an earlier test: the apartment stays.
        const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // S_FALSE, returned when the thread is already in the apartment, also passes SUCCEEDED;
        // nothing calls CoUninitialize, so the apartment stays for later tests.
        EXPECT_TRUE(SUCCEEDED(entered));
    }
};

class WizardPagesTest : public ::testing::Test {
protected:
    WizardPagesTest() : window(services) {
        // Boxes are expected to carry this title as their caption.
        framework::Application().Title = L"src";
        // The product folder name "X" is what preparing appends to the install folder, as in
        // D:\...\X below.
        window.Settings().AppInfoValues[AppEName] = std::string(1, 'X');
    }

    // The texts in the order their boxes were shown.
    std::vector<std::wstring> BoxTexts() const {
        std::vector<std::wstring> texts;
        for (const auto& box : services.boxes) texts.push_back(box.text);
        return texts;
    }

    // Members are built in this order and destroyed in reverse: the apartment exists before the
    // window, and the services the window holds outlive it.
    ComApartment apartment;
    ScriptedServices services;
    TfrmZEMB window;
};

// chk1 starts checked, and unchecking it disables both the main button's label and its picture.
TEST_F(WizardPagesTest, AgreementBoxEnablesPrepareExactlyWhenChecked) {
    EXPECT_TRUE(window.chk1.Checked());
    EXPECT_TRUE(window.lbl2.Enabled());
    window.chk1.SetChecked(false);
    EXPECT_FALSE(window.lbl2.Enabled());
    EXPECT_FALSE(window.img2.Enabled());
    window.chk1.SetChecked(true);
    EXPECT_TRUE(window.lbl2.Enabled());
    EXPECT_TRUE(window.img2.Enabled());
}

TEST_F(WizardPagesTest, PrepareAppendsTheProductFolderAndShowsTheFolderPage) {
    EXPECT_EQ(window.edt1.Text(), L"D:\\VELMO");
    // Preparing appends "\X" to the default folder and switches to the folder page.
    window.lbl2Click();
    EXPECT_EQ(window.edt1.Text(), L"D:\\VELMO\\X");
    for (framework::TControl* shown : std::initializer_list<framework::TControl*>{
             &window.edt1, &window.img3, &window.lbl4, &window.lbl5}) {
        EXPECT_TRUE(shown->Visible());
    }
    for (framework::TControl* hidden :
         std::initializer_list<framework::TControl*>{&window.lbl2, &window.chk1, &window.lbl1}) {
        EXPECT_FALSE(hidden->Visible());
    }
}

TEST_F(WizardPagesTest, ChosenFolderGetsTheProductFolderAndCancelKeepsTheText) {
    window.lbl2Click();
    services.chosenFolder = L"E:\\Soft";
    // Each chosen folder gets the product folder appended to it.
    window.lbl4Click();
    EXPECT_EQ(window.edt1.Text(), L"E:\\Soft\\X");
    services.chosenFolder.reset();
    // A cancelled browse leaves the text as it was.
    window.lbl4Click();
    EXPECT_EQ(window.edt1.Text(), L"E:\\Soft\\X");
    EXPECT_THAT(services.browseCaptions, ElementsAre(L"请选择文件夹:", L"请选择文件夹:"));
}

// Folders whose names hold characters that code page 936 cannot represent are refused with one
// box; folders of Chinese or plain Latin characters pass.
TEST_F(WizardPagesTest, AFolderThatCodePage936CannotHoldIsRefusedWhenChosenOrTyped) {
    const wchar_t* const kRefusal = L"安装目录中含有本软件无法使用的字符（如韩文、德文字母），请选择其他安装目录！";
    const struct {
        const wchar_t* folder;
        bool refused;
    } cases[] = {
        {L"E:\\Jörg", true},
        {L"E:\\게임", true},
        {L"E:\\Ünïcode\\软件", true},
        {L"E:\\软件", false},
        {L"E:\\Soft", false},
    };
    window.lbl2Click();
    for (const auto& c : cases) {
        SCOPED_TRACE(framework::WideToUtf8(c.folder));
        services.boxes.clear();
        // Reset for each case, since an accepted folder replaces the text.
        window.edt1.SetText(L"D:\\VELMO\\X");
        services.chosenFolder = c.folder;
        window.lbl4Click();
        EXPECT_EQ(window.edt1.Text(), c.refused ? std::wstring(L"D:\\VELMO\\X") : std::wstring(c.folder) + L"\\X");
        EXPECT_EQ(BoxTexts(), c.refused ? std::vector<std::wstring>{kRefusal} : std::vector<std::wstring>{});

        // Typed into the box: refused before anything is made.
        if (!c.refused) continue;
        services.boxes.clear();
        window.edt1.SetText(std::wstring(c.folder) + L"\\X");
        window.lbl5Click();
        EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{kRefusal});
        EXPECT_TRUE(window.edt1.Visible()) << "left the folder page";
    }
}

// Works in a per-process scratch folder under the temp folder, so parallel test runs do not
// collide, and starts on the folder page.
class InstallFolderTest : public WizardPagesTest {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        scratch_ = std::wstring(temp) + L"aldenfor-wizard-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(framework::ForceDirectories(scratch_));
        window.lbl2Click();
    }
    void TearDown() override {
        // Deleted deepest first, since RemoveDirectoryW removes only empty folders; calls for
        // items a test never made simply fail.
        DeleteFileW((scratch_ + L"\\file").c_str());
        RemoveDirectoryW((scratch_ + L"\\new\\folder").c_str());
        RemoveDirectoryW((scratch_ + L"\\new").c_str());
        RemoveDirectoryW(scratch_.c_str());
    }
    std::wstring scratch_;
};

TEST_F(InstallFolderTest, BlankFolderIsRefused) {
    // Spaces and a tab count as blank.
    window.edt1.SetText(L" \t ");
    window.lbl5Click();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, L"请选择安装目录！");
    EXPECT_EQ(services.boxes[0].caption, L"src");
    // MB_OK alone: a plain box with no icon flag.
    EXPECT_EQ(services.boxes[0].flags, static_cast<UINT>(MB_OK));
    EXPECT_TRUE(window.edt1.Visible()) << "left the folder page";
}

TEST_F(InstallFolderTest, FolderThatCannotBeMadeIsRefusedAndPrepareRunsAgain) {
    // A file named "file" makes "file\product" impossible to create as a folder.
    HANDLE file = CreateFileW((scratch_ + L"\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    window.edt1.SetText(scratch_ + L"\\file\\product");
    window.lbl5Click();
    EXPECT_THAT(BoxTexts(), ElementsAre(L"存储路径不合法！"));
    // After the refusal preparing runs again, so the typed text gains "\X".
    EXPECT_EQ(window.edt1.Text(), scratch_ + L"\\file\\product\\X");
}

// The folder is created before the network is checked, and the window stays on the folder page.
TEST_F(InstallFolderTest, OfflineIsRefusedAfterTheFolderIsMade) {
    services.online = false;
    window.edt1.SetText(scratch_ + L"\\new\\folder");
    window.lbl5Click();
    EXPECT_THAT(BoxTexts(), ElementsAre(L"请检查网络是否正常！"));
    EXPECT_TRUE(framework::DirectoryExists(scratch_ + L"\\new\\folder"));
    EXPECT_TRUE(window.edt1.Visible()) << "left the folder page";
}

// Every control of the main window by name.
std::vector<std::pair<std::string, const framework::TControl*>> NamedControls(const TfrmZEMB& w) {
    // The order here is the order VisibleControls reports, which the tests call creation order.
    return {{"img1", &w.img1},   {"lbl1", &w.lbl1},   {"img2", &w.img2},   {"lbl2", &w.lbl2},   {"lbl3", &w.lbl3},
            {"img3", &w.img3},   {"lbl4", &w.lbl4},   {"lbl5", &w.lbl5},   {"img4", &w.img4},   {"lbl6", &w.lbl6},
            {"lbl7", &w.lbl7},   {"lbl8", &w.lbl8},   {"lbl9", &w.lbl9},   {"lbl10", &w.lbl10}, {"lbl11", &w.lbl11},
            {"lbl12", &w.lbl12}, {"img5", &w.img5},   {"img6", &w.img6},   {"lbl13", &w.lbl13}, {"img7", &w.img7},
            {"lbl14", &w.lbl14}, {"lbl15", &w.lbl15}, {"lbl16", &w.lbl16}, {"img8", &w.img8},   {"img11", &w.img11},
            {"img9", &w.img9},   {"img10", &w.img10}, {"img12", &w.img12}, {"lbl17", &w.lbl17}, {"lbl18", &w.lbl18},
            {"lbl20", &w.lbl20}, {"lbl21", &w.lbl21}, {"lbl22", &w.lbl22}, {"lbl19", &w.lbl19}, {"chk1", &w.chk1},
            {"pb1", &w.pb1},     {"edt1", &w.edt1}};
}

// Filters NamedControls by visibility, keeping its order, so expected lists must follow that
// order.
std::vector<std::string> VisibleControls(const TfrmZEMB& w) {
    std::vector<std::string> visible;
    for (const auto& [name, control] : NamedControls(w)) {
        if (control->Visible()) visible.push_back(name);
    }
    return visible;
}

TEST_F(WizardPagesTest, EachPageShowsItsOwnControls) {
    // Reaches the download page by way of the folder page.
    const auto toDownload = [](TfrmZEMB& w) {
        w.lbl2Click();
        w.ShowDownloadPage();
    };
    const auto toFigures = [=](TfrmZEMB& w) {
        toDownload(w);
        // Called through the DownloadWindow base, as the download worker calls it once sizes are
        // known.
        static_cast<DownloadWindow&>(w).ShowDownloadDisplay();
    };
    const struct {
        const char* page;
        std::function<void(TfrmZEMB&)> reach;
        std::vector<std::string> visible;  // in creation order
    } rows[] = {
        {"agree", [](TfrmZEMB&) {}, {"img1", "lbl1", "img2", "lbl2", "lbl3", "img5", "img6", "chk1"}},
        {"folder", [](TfrmZEMB& w) { w.lbl2Click(); },
         {"img1", "img2", "lbl3", "img3", "lbl4", "lbl5", "img5", "img6", "edt1"}},
        {"download, sizes not yet known", toDownload,
         {"img1", "lbl3", "img4", "lbl6", "lbl7", "lbl8", "lbl9", "img5", "img6", "lbl19", "pb1"}},
        {"download", toFigures,
         {"img1", "lbl3", "img4", "lbl6", "lbl7", "lbl8", "lbl9", "lbl10", "img5", "img6", "lbl13", "lbl14", "lbl15",
          "lbl16", "pb1"}},
        {"install",
         [=](TfrmZEMB& w) {
             // Install follows the download display, as in a real run.
             toFigures(w);
             w.ShowInstallDisplay();
         },
         {"img1", "lbl3", "img4", "lbl6", "lbl9", "lbl11", "img5", "img6", "lbl15", "lbl16", "lbl19", "pb1"}},
        {"finished",
         [=](TfrmZEMB& w) {
             toFigures(w);
             w.ShowInstallDisplay();
             w.ShowFinishedPage();
         },
         {"img1", "img2", "lbl3", "lbl12", "img5", "img6", "img7"}},
        // Every package was in the temp folder already: no percentage came,
        // and the download display gives way to the finished page at once.
        {"finished without a download",
         [=](TfrmZEMB& w) {
             toFigures(w);
             w.ShowFinishedPage();
         },
         {"img1", "img2", "lbl3", "lbl12", "img5", "img6", "img7"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        // A fresh window and services per row, so no page's state carries into another; the
        // fixture's window is not used.
        ScriptedServices services;
        TfrmZEMB fresh(services);
        row.reach(fresh);
        // Compares whole lists, so a control left visible from an earlier page fails the row.
        EXPECT_EQ(VisibleControls(fresh), row.visible);
    }
}

TEST_F(WizardPagesTest, TheMovingControlsStandWhereTheirPageWantsThem) {
    window.lbl2Click();
    window.ShowDownloadPage();
    // The status line and the bar centred on the 640-pixel window, cancel
    // over the main button's place.
    const int statusLeft = 320 - window.lbl19.Width() / 2;
    EXPECT_EQ(window.lbl19.Caption(), L"服务器资源加载中请耐心等待....");
    EXPECT_EQ(window.lbl19.Left(), statusLeft);
    EXPECT_EQ(window.lbl19.Top(), 312);
    EXPECT_EQ(window.pb1.Left(), 12);
    EXPECT_EQ(window.img4.Left(), 504);
    EXPECT_EQ(window.img4.Top(), 345);
    EXPECT_EQ(window.lbl6.Left(), 545);
    EXPECT_EQ(window.lbl6.Top(), 353);
    EXPECT_TRUE(window.img4.Enabled());

    // The remaining time ends 36 pixels from the right edge, and stays
    // there as its text changes; its caption moves up to it.
    static_cast<DownloadWindow&>(window).ShowDownloadDisplay();
    // Right-aligned: a label 60 pixels wide gives 640 - 60 - 36 = 544.
    const int remainingLeft = 640 - window.lbl15.Width() - 36;
    EXPECT_EQ(window.lbl15.Left(), remainingLeft);
    // The caption's right edge stays at 545 + 14 = 559 whatever its width.
    EXPECT_EQ(window.lbl9.Left(), 545 - window.lbl9.Width() + 14);
    static_cast<DownloadWindow&>(window).ShowTransferTexts(L"1.00MB/2.00MB", L"00:00:40");
    // Hovering over cancel must not move the remaining time either.
    window.img4MouseMove();
    EXPECT_EQ(window.lbl15.Left(), remainingLeft);

    // The install display's status line keeps the loading text's place.
    window.ShowInstallDisplay();
    EXPECT_EQ(window.lbl19.Caption(), L"正在安装文件,请耐心等待...");
    // Same left as the loading text, but higher on the window.
    EXPECT_EQ(window.lbl19.Left(), statusLeft);
    EXPECT_EQ(window.lbl19.Top(), 267);
    EXPECT_EQ(window.lbl11.Left(), 286);
    EXPECT_FALSE(window.img4.Enabled()) << "cancel's picture still takes clicks";
    EXPECT_TRUE(window.lbl6.Enabled()) << "cancel is offered until the install step begins";

    window.ShowFinishedPage();
    // The finished page's positions are fixed numbers, independent of the earlier pages.
    EXPECT_EQ(window.img7.Left(), 257);
    EXPECT_EQ(window.img7.Top(), 267);
    EXPECT_EQ(window.lbl12.Left(), 530);
    EXPECT_EQ(window.lbl12.Top(), 354);
}

// Minimise and close each have a plain, a hovered and a pressed picture; the rows check which of
// the six are visible after each mouse sequence.
TEST_F(WizardPagesTest, MinimiseAndCloseShowTheirHoveredAndPressedPictures) {
    const struct {
        const char* name;
        std::function<void(TfrmZEMB&)> act;
        std::vector<std::string> shown;  // of the minimise and close pictures
    } rows[] = {
        {"plain", [](TfrmZEMB&) {}, {"img5", "img6"}},
        {"minimise hovered", [](TfrmZEMB& w) { w.img8MouseMove(); }, {"img6", "img8"}},
        {"minimise pressed",
         [](TfrmZEMB& w) {
             w.img8MouseMove();
             w.img11MouseDown();
         },
         {"img6", "img8", "img11"}},
        // The pressed picture covers the hovered one, which the mouse
        // leaves for it.
        {"minimise pressed, hovered left",
         [](TfrmZEMB& w) {
             w.img8MouseMove();
             w.img11MouseDown();
             w.img8MouseLeave();
         },
         {"img5", "img6", "img11"}},
        {"minimise released",
         [](TfrmZEMB& w) {
             w.img8MouseMove();
             w.img11MouseDown();
             // Releasing the press brings back both plain pictures.
             w.img11MouseUp();
         },
         {"img5", "img6"}},
        {"close hovered", [](TfrmZEMB& w) { w.img9MouseMove(); }, {"img5", "img9"}},
        {"close pressed",
         [](TfrmZEMB& w) {
             w.img9MouseMove();
             w.img10MouseDown();
         },
         {"img5", "img9", "img10"}},
        {"close left", [](TfrmZEMB& w) {
             w.img9MouseMove();
             w.img9MouseLeave();
         },
         {"img5", "img6"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServices services;
        TfrmZEMB fresh(services);
        row.act(fresh);
        std::vector<std::string> shown;
        // Keeps only the six pictures, in VisibleControls order.
        for (const std::string& name : VisibleControls(fresh)) {
            if (name == "img5" || name == "img6" || name == "img8" || name == "img9" || name == "img10" ||
                name == "img11") {
                shown.push_back(name);
            }
        }
        EXPECT_EQ(shown, row.shown);
    }
}

// On every page the main button's hover shows the shared hover picture, img12, at one place, with
// a caption label chosen by the page at a page-specific place; leaving the picture hides both.
TEST_F(WizardPagesTest, HoverOverTheMainButtonShowsTheCaptionOfItsAction) {
    const struct {
        const char* page;
        std::function<void(TfrmZEMB&)> reach;
        std::function<framework::TLabel&(TfrmZEMB&)> caption;
        POINT at;
    } rows[] = {
        {"agree", [](TfrmZEMB&) {}, [](TfrmZEMB& w) -> framework::TLabel& { return w.lbl20; }, {530, 354}},
        {"folder", [](TfrmZEMB& w) { w.lbl2Click(); }, [](TfrmZEMB& w) -> framework::TLabel& { return w.lbl21; }, {545, 353}},
        {"finished", [](TfrmZEMB& w) { w.ShowFinishedPage(); }, [](TfrmZEMB& w) -> framework::TLabel& { return w.lbl22; }, {530, 354}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        ScriptedServices services;
        TfrmZEMB fresh(services);
        row.reach(fresh);
        // Moving over the main button's picture is what brings up the hover picture.
        fresh.img2MouseMove();
        EXPECT_TRUE(fresh.img12.Visible());
        EXPECT_EQ(fresh.img12.Left(), 504);
        EXPECT_EQ(fresh.img12.Top(), 345);
        const framework::TLabel& caption = row.caption(fresh);
        EXPECT_TRUE(caption.Visible());
        EXPECT_EQ(caption.Left(), row.at.x);
        EXPECT_EQ(caption.Top(), row.at.y);
        fresh.img12MouseLeave();
        EXPECT_FALSE(fresh.img12.Visible());
        EXPECT_FALSE(caption.Visible());
    }
}

TEST_F(WizardPagesTest, ClickOnTheHoverPictureRunsTheActionOnOffer) {
    window.lbl2Click();
    services.chosenFolder = L"E:\\Soft";

    // Over the folder button: choose folder.
    window.img3MouseMove();
    // Hovering over the folder button puts its caption at 376.
    EXPECT_EQ(window.lbl17.Left(), 376);
    // The click runs the folder choice and hides the hover picture and its caption.
    window.img12Click();
    EXPECT_FALSE(window.img12.Visible());
    EXPECT_FALSE(window.lbl17.Visible());
    EXPECT_EQ(window.edt1.Text(), L"E:\\Soft\\X");

    // Over the main button on the folder page: install, here refused for
    // a blank folder.
    window.edt1.SetText(L"");
    // The main button's hover on the folder page now offers install.
    window.img2MouseMove();
    window.img12Click();
    EXPECT_FALSE(window.lbl21.Visible());
    EXPECT_THAT(BoxTexts(), ElementsAre(L"请选择安装目录！"));
}

TEST_F(WizardPagesTest, ClickOnTheHoverPictureOnTheAgreePagePrepares) {
    window.img2MouseMove();
    // On the agree page the hover picture's click prepares, as the agree label's click does.
    window.img12Click();
    EXPECT_EQ(window.edt1.Text(), L"D:\\VELMO\\X");
    EXPECT_FALSE(window.lbl20.Visible());
}

TEST_F(WizardPagesTest, CancelAsksAndNoCarriesOn) {
    window.ShowDownloadPage();
    EXPECT_TRUE(window.lbl6.Visible());
    window.img4MouseMove();
    // Hovering over cancel puts its caption at the cancel label's left.
    EXPECT_EQ(window.lbl18.Left(), 545);
    services.answer = IDNO;
    window.img12Click();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, L"是否要取消？");
    EXPECT_EQ(services.boxes[0].caption, L"提示");
    // 68 is MB_YESNO together with MB_ICONQUESTION.
    EXPECT_EQ(services.boxes[0].flags, 68u);

    // A download that failed offers cancel no more, on its picture either.
    DownloadWindow& asTheWorkerSeesIt = window;
    // The failure box shows the file in brackets before the message, with the title as caption.
    asTheWorkerSeesIt.ShowDownloadFailure(L"setup.zip", L"error");
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[1].text, L"[setup.zip]error");
    EXPECT_EQ(services.boxes[1].caption, L"src");
    EXPECT_FALSE(window.lbl6.Enabled());
    EXPECT_FALSE(window.img4.Enabled());
    // Neither the cancel picture's click nor its hover picture shows the question again, so the
    // count stays at 2.
    window.img4Click();
    window.img4MouseMove();
    window.img12Click();
    EXPECT_EQ(services.boxes.size(), 2u);
}

// Downloaded arrives while the cancel question is open; with No the install step runs after the
// question closes, with Yes it never runs.
TEST_F(WizardPagesTest, TheDownloadEndingWhileTheCancelQuestionIsOpenInstallsOnlyAfterNo) {
    // No packages in the temp folder: the install step's first act, its size
    // check, shows that it ran.
    window.Settings().TempDir = L"C:\\no-such-aldenfor-temp";
    // A size is expected for setup.zip, which the missing temp folder cannot have, so the install
    // step fails at once with its damaged-file box.
    window.Settings().FileSizes[SetupZip] = 1;
    const struct {
        int answer;
        bool installs;
    } cases[] = {{IDNO, true}, {IDYES, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        services.boxes.clear();
        services.answer = c.answer;
        // Stays true when no second box appears; it is checked only in the installing case.
        bool closedDuringStep = true;
        services.whileShown = [&](const std::wstring& text) {
            if (text == L"是否要取消？") {
                window.Downloaded();
            } else {
                // During the install step's box, the window must be installing with the minimise
                // and close pictures disabled.
                closedDuringStep = window.Installing() && !window.img6.Enabled() && !window.img9.Enabled() &&
                                   !window.img10.Enabled();
            }
        };
        window.lbl6Click();
        services.whileShown = nullptr;
        ASSERT_EQ(services.boxes.size(), c.installs ? 2u : 1u);
        EXPECT_EQ(services.boxes[0].text, L"是否要取消？");
        if (!c.installs) continue;
        EXPECT_EQ(services.boxes[1].text, L"文件[C:\\no-such-aldenfor-temp\\setup.zip]已损坏，安装失败！");
        EXPECT_EQ(services.boxes[1].depth, 1) << "the install step ran inside the question";
        EXPECT_TRUE(closedDuringStep) << "the window could be closed during the install step";
        // After the failure the install step has ended and minimising works again.
        EXPECT_FALSE(window.Installing());
        EXPECT_TRUE(window.img6.Enabled());
    }
}

// A zip archive of one stored file, "hello.txt" holding "hello".
std::string OneFileArchive() {
    // Little-endian encoders: u16(20) gives the bytes 0x14 0x00, and u32 is two u16 halves, low
    // first.
    const auto u16 = [](uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    const auto u32 = [&](uint32_t v) { return u16(v) + u16(v >> 16); };
    const std::string name = "hello.txt";
    const std::string data = "hello";
    const uint32_t crc = 0x3610A686;
    // The local header, then the name and the five stored bytes; compressed and uncompressed sizes
    // are both 5, the length of data.
    const std::string local = u32(0x04034B50) + u16(20) + u16(0) + u16(0) + u32(0) + u32(crc) + u32(5) + u32(5) +
                              u16(static_cast<uint32_t>(name.size())) + u16(0) + name + data;
    // The central directory entry for the same file, with its local header at offset 0.
    const std::string central = u32(0x02014B50) + u16(20) + u16(20) + u16(0) + u16(0) + u32(0) + u32(crc) + u32(5) +
                                u32(5) + u16(static_cast<uint32_t>(name.size())) + u16(0) + u16(0) + u16(0) +
                                u16(0) + u32(0x20) + u32(0) + name;
    // The end record: one entry on this disk and in all, the central directory's size, and its
    // offset, which is local.size() because it follows the local part directly.
    return local + central + u32(0x06054B50) + u16(0) + u16(0) + u16(1) + u16(1) +
           u32(static_cast<uint32_t>(central.size())) + u32(static_cast<uint32_t>(local.size())) + u16(0);
}

TEST_F(WizardPagesTest, AnInstallFolderOnAFullDiskSaysSo) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring scratch = std::wstring(temp) + L"aldenfor-full-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring tempDir = scratch + L"\\temp";
    ASSERT_TRUE(framework::ForceDirectories(tempDir));
    const std::string archive = OneFileArchive();
    // Each package is the same archive, and its expected size is the archive's length, so the size
    // check passes.
    for (PackageFile file : {SetupZip, TestFlashZip, MaindbDb}) {
        framework::File::Create(tempDir + L"\\" + std::wstring(kPackageFileNames[file])).Write(archive.data(),
                                                                                               archive.size());
        window.Settings().FileSizes[file] = static_cast<int32_t>(archive.size());
    }
    window.Settings().TempDir = tempDir;
    window.edt1.SetText(scratch + L"\\product");
    // The volume has less free than the archive's five bytes.
    window.arczp1.FreeSpace = [](const std::string&) { return std::optional<uint64_t>(4); };
    window.InstallFiles();
    // Only the full-disk box is shown, and nothing was extracted.
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"安装目录所在磁盘空间不足，请清理磁盘后重新安装！"});
    EXPECT_FALSE(framework::FileExists(scratch + L"\\product\\hello.txt"));
    EXPECT_FALSE(window.lbl6.Enabled());

    testing_support::DeleteTree(scratch);
}

TEST_F(WizardPagesTest, TryItNowStartsEachProgramThatIsThere) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"aldenfor-try-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(framework::ForceDirectories(folder));
    window.edt1.SetText(folder);

    // With neither program in the folder, nothing is started.
    window.lbl12Click();
    EXPECT_TRUE(services.opened.empty());

    for (const wchar_t* name : {L"\\Lorvantes.exe", L"\\Darmo.exe"}) {
        CloseHandle(CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    window.lbl12Click();
    using Opened = std::pair<std::wstring, std::wstring>;
    // Each program found is started with the install folder as its folder, in the order checked.
    EXPECT_THAT(services.opened,
                ElementsAre(Opened{folder + L"\\Lorvantes.exe", folder}, Opened{folder + L"\\Darmo.exe", folder}));
    for (const wchar_t* name : {L"\\Lorvantes.exe", L"\\Darmo.exe"}) DeleteFileW((folder + name).c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace installer
