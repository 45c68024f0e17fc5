#pragma once

#include "framework/XmlDocument.h"
#include "installer/AppInfo.h"

#include <string>

namespace installer {

// The product database's password, built into the installer.
inline constexpr char kProductDatabasePassword[] = "qwmtvbhrd1987_plgnx";

// The statement that writes the product identity into every row of table
// AppInfo: the 21 columns AppName to ShowMcTest, each set to the text of the
// configuration element of the same name as stored (still enciphered),
// except IsGP, set to its deciphered value. Quotes in values are doubled,
// so every value is stored exactly as given.
std::wstring BuildAppInfoUpdate(const framework::TXMLDocument& configuration, const AppInfoTexts& values);

// Runs that statement on installFolder\data\Maindb.db, opened with the
// built-in password, after passing it through code page 936 (characters the
// code page lacks become '?'). installFolder is 8-bit text in code page 936.
// False when anything fails; the caller reports it.
bool UpdateAppInfoTable(const std::string& installFolder, const framework::TXMLDocument& configuration,
                        const AppInfoTexts& values);

}  // namespace installer
