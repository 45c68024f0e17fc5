/*
 * Gathers every text the installer shows as wide-character constants, plus a few functions that
 * build messages around a file name, a folder or an error code. The constants are inline
 * constexpr, so every unit that includes the header shares one definition. Multi-line messages
 * break with "\r\n", the Windows line end. The composing functions only join strings: they never
 * check or shorten what they are given.
 */
#pragma once

#include <cstdint>
#include <cwchar>
#include <string>

// Every text the installer shows, in one place.
namespace installer::texts {

inline constexpr wchar_t kApplicationTitle[] = L"src";
inline constexpr wchar_t kWindowCaption[] = L"Aldenfor在线安装";

inline constexpr wchar_t kHintCaption[] = L"提示";
inline constexpr wchar_t kAlreadyRunning[] = L"请不要重复运行本程序";
inline constexpr wchar_t kConfigurationUnreadable[] = L"读取配置文件失败，请重新下载安装包。";

// The wizard.
inline constexpr wchar_t kLicenceLink[] = L"Aldenfor许可协议";
inline constexpr wchar_t kPrepare[] = L"准备安装";
inline constexpr wchar_t kChooseFolder[] = L"选择安装目录";
inline constexpr wchar_t kInstall[] = L"安装";
inline constexpr wchar_t kCancel[] = L"取 消";
inline constexpr wchar_t kTryItNow[] = L"立即体验";
inline constexpr wchar_t kAgree[] = L"我已阅读并同意";
inline constexpr wchar_t kDefaultInstallFolder[] = L"D:\\VELMO";
inline constexpr wchar_t kBrowseFolderCaption[] = L"请选择文件夹:";
inline constexpr wchar_t kNoInstallFolder[] = L"请选择安装目录！";
inline constexpr wchar_t kInvalidInstallFolder[] = L"存储路径不合法！";
inline constexpr wchar_t kUnusableFolderCharacters[] =
    L"安装目录中含有本软件无法使用的字符（如韩文、德文字母），请选择其他安装目录！";
inline constexpr wchar_t kCheckNetwork[] = L"请检查网络是否正常！";
inline constexpr wchar_t kCancelQuestion[] = L"是否要取消？";
inline constexpr wchar_t kLoadingResources[] = L"服务器资源加载中请耐心等待....";

// Download and install progress display.
inline constexpr wchar_t kFileSizeCaption[] = L"文件大小：";
inline constexpr wchar_t kSpeedCaption[] = L"下载速度：";
inline constexpr wchar_t kRemainingCaption[] = L"剩余时间：";
inline constexpr wchar_t kDownloading[] = L"正在下载";
inline constexpr wchar_t kInstallProgressCaption[] = L"安装进度";
inline constexpr wchar_t kInitialSpeed[] = L"0KB/S";
inline constexpr wchar_t kInitialRemaining[] = L"01:00:00";
inline constexpr wchar_t kInstallingFiles[] = L"正在安装文件,请耐心等待...";

// The install step.
inline constexpr wchar_t kDamagedFileBefore[] = L"文件[";
// Closes the message that kDamagedFileBefore opens, and the damaged file's name goes between the
// two.
inline constexpr wchar_t kDamagedFileAfter[] = L"]已损坏，安装失败！";
inline constexpr wchar_t kDamagedPackage[] = L"安装包已损坏！";
inline constexpr wchar_t kDiskFull[] = L"安装目录所在磁盘空间不足，请清理磁盘后重新安装！";
inline constexpr wchar_t kDatabaseFailed[] = L"安装（数据库）失败，请重新安装，或联系客服。";
inline constexpr wchar_t kInstallFailed[] = L"文件已损坏，安装失败！";
// LinkTo puts this description on every shortcut the installer makes.
inline constexpr wchar_t kShortcutDescription[] = L"Heskar软件荣誉出品";
// The trailing space separates the prefix from the name joined after it.
inline constexpr wchar_t kUninstallShortcutPrefix[] = L"卸载 ";

// A file of the installation that another program holds open: the question,
// with Retry and Cancel, and what Cancel leaves behind.
inline std::wstring FileInUseQuestion(const std::wstring& file) {
    // Adjacent literals join at compile time, and the file name is set between the brackets.
    return L"文件[" + file + L"]正在被其他程序使用，无法替换。\r\n"
           L"请关闭正在使用该文件的程序（例如正在运行的本软件），然后点击“重试”。";
}
inline std::wstring InstallStoppedFileInUse(const std::wstring& file) {
    return L"文件[" + file + L"]仍在被其他程序使用，安装未完成。\r\n"
           L"已下载的安装包会保留，请关闭该程序后重新运行安装程序。";
}

// Shortcuts that could not be made, one line each (the shortcut file and
// why); the product is installed all the same.
inline std::wstring ShortcutsNotMade(const std::wstring& lines) {
    // Each line from ShortcutLine already ends in "\r\n", so the closing sentence starts on a line
    // of its own with no separator added here.
    return L"以下快捷方式未能创建：\r\n" + lines + L"软件已安装完成，可以从安装目录直接运行。";
}
inline std::wstring ShortcutLine(const std::wstring& linkFile, const std::wstring& reason) {
    // `reason` is the text of FolderNotMade or ShortcutNotSaved.
    return linkFile + L"（" + reason + L"）\r\n";
}
inline std::wstring FolderNotMade(const std::wstring& folder) { return L"无法创建文件夹[" + folder + L"]"; }
inline std::wstring ShortcutNotSaved(uint32_t code) {
    wchar_t hex[16];
    // "0x" plus eight digits plus the null takes 11 of the 16 places. %08lX pads, so code 5 prints
    // as 0x00000005, and even 0xFFFFFFFF fits.
    swprintf(hex, 16, L"0x%08lX", static_cast<unsigned long>(code));
    return L"保存失败，错误代码 " + std::wstring(hex);
}

// The licence-agreement window.
inline constexpr wchar_t kAgreementCaption[] = L"软件用户许可安装协议";
inline constexpr wchar_t kOk[] = L"确定";

}  // namespace installer::texts
