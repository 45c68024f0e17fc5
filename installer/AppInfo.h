#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace installer {

// Children of the configuration document's root element `AppInfo`, in order.
inline constexpr std::array<std::wstring_view, 26> kAppInfoElements = {
    L"AppInfoID", L"AppName",  L"AppEName", L"AppVersion", L"DbVersion",  L"AgentVersion", L"RegUrl",
    L"RegInfoUrl", L"UserInfoUrl", L"ErrinfoUrl", L"VelmoDllUrl", L"Author", L"QQ", L"Email",
    L"Tel",       L"HomePage", L"BBS",      L"Price",      L"Bank",       L"IsGP",         L"SNRegUrl",
    L"ShowMcTest", L"serveQQ", L"Tburl",    L"Zfburl",     L"remark"};

// The first 22 elements carry enciphered values; the installer reads only these.
inline constexpr size_t kAppInfoValueCount = 22;

// Slots of `AppInfoValues`.
enum AppInfoField : size_t {
    AppInfoID,
    AppName,
    AppEName,
    AppVersion,
    DbVersion,
    AgentVersion,
    RegUrl,
    RegInfoUrl,
    UserInfoUrl,
    ErrinfoUrl,
    VelmoDllUrl,
    Author,
    QQ,
    Email,
    Tel,
    HomePage,
    BBS,
    Price,
    Bank,
    IsGP,
    SNRegUrl,
    ShowMcTest,
};

// The deciphered values, 8-bit text in code page 936.
using AppInfoTexts = std::array<std::string, kAppInfoValueCount>;

}  // namespace installer
