#pragma once

// Every text the installer shows, in one place.
namespace installer::texts {

inline constexpr wchar_t kApplicationTitle[] = L"src";
inline constexpr wchar_t kWindowCaption[] = L"Aldenfor在线安装";

inline constexpr wchar_t kHintCaption[] = L"提示";
inline constexpr wchar_t kAlreadyRunning[] = L"请不要重复运行本程序";
inline constexpr wchar_t kConfigurationUnreadable[] = L"读取配置文件失败，请重新下载安装包。";

}  // namespace installer::texts
