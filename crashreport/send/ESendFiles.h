#pragma once

#include <functional>
#include <string>

// The files a report sends (archive, screenshot, logs), named in code page
// 936 as the options and the attachment list hold them.
namespace crashreport {

// The whole file; false when `path` is empty or names no readable file.
bool ReadSendFile(const std::string& path, std::string& bytes);

// The name a file travels under (a report's names carry the computer and the
// time when the options ask for it).
using TAttachmentNamer = std::function<std::string(const std::string& path)>;
// `namer` of `path`, or the bare file name when `namer` is empty.
std::string AttachmentName(const TAttachmentNamer& namer, const std::string& path);

}  // namespace crashreport
