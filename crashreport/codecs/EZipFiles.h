#pragma once

#include <ioapi.h>

namespace crashreport {

// minizip's file functions over the Win32 file API. File names reach them as
// code page 936 text and are opened by their UTF-16 form, so archives can be
// written under any name whatever the machine's code page.
zlib_filefunc_def Win32ZipFileFunctions();

}  // namespace crashreport
