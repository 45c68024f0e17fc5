#pragma once

#include "crashreport/manager/EFileVersion.h"

#include <string>

// The version texts of files, kept for the life of the process: a file's
// version resource cannot change while its size and last write time stay
// the same, so its texts are read again only when either differs from when
// they were read. A file whose size and time cannot be read is read each
// time.
//
// Any thread may ask, and none ever waits for another: while another thread
// looks up or stores texts, the file is read as if it were not kept. A
// thread held while it stores texts therefore never keeps a report from
// reading them.
namespace crashreport {

// What GetFileVersionText(`fileName`) gives, read at most once for each size
// and write time of the file.
TFileVersionText GetCachedFileVersionText(const std::string& fileName);

// Frees the texts kept so far, at the reporter's shutdown: the leak checker
// counts what is still allocated after it. Texts asked later are kept
// afresh.
void ForgetFileVersionTexts();

}  // namespace crashreport
