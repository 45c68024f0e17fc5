#pragma once

#include <string>
#include <utility>
#include <vector>

namespace demo {

// The first row of table AppInfo of a product database, opened through the
// page codec with the product's password: (column, text) pairs in column
// order, the texts UTF-8 as stored. Throws std::runtime_error with the
// engine's message when the database cannot be read.
std::vector<std::pair<std::string, std::string>> ReadAppInfoRow(const std::wstring& databaseFile);

// A value of the configuration as the database stores it (enciphered),
// deciphered to UTF-16.
std::wstring DecipheredValue(const std::string& stored);

}  // namespace demo
