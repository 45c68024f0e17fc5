#pragma once

#include <string>

// The files a report sends (archive, screenshot, logs), named in code page
// 936 as the options and the attachment list hold them.
namespace crashreport {

// The whole file; false when `path` is empty or names no readable file.
bool ReadSendFile(const std::string& path, std::string& bytes);

}  // namespace crashreport
