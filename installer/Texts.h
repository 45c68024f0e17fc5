#pragma once

// Every text the installer shows, in one place.
namespace installer::texts {

inline constexpr wchar_t kApplicationTitle[] = L"src";
inline constexpr wchar_t kWindowCaption[] = L"Aldenfor在线安装";

inline constexpr wchar_t kHintCaption[] = L"提示";
inline constexpr wchar_t kAlreadyRunning[] = L"请不要重复运行本程序";
inline constexpr wchar_t kConfigurationUnreadable[] = L"读取配置文件失败，请重新下载安装包。";

// Download and install progress display.
inline constexpr wchar_t kInstall[] = L"安装";
inline constexpr wchar_t kCancel[] = L"取 消";
inline constexpr wchar_t kFileSizeCaption[] = L"文件大小：";
inline constexpr wchar_t kSpeedCaption[] = L"下载速度：";
inline constexpr wchar_t kRemainingCaption[] = L"剩余时间：";
inline constexpr wchar_t kDownloading[] = L"正在下载";
inline constexpr wchar_t kInstallProgressCaption[] = L"安装进度";
inline constexpr wchar_t kInitialSpeed[] = L"0KB/S";
inline constexpr wchar_t kInitialRemaining[] = L"01:00:00";
inline constexpr wchar_t kInstallingFiles[] = L"正在安装文件,请耐心等待...";

}  // namespace installer::texts
