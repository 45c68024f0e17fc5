/*
 * Adapts minizip's file callbacks to Win32 handles. Open returns the HANDLE that minizip then
 * passes back as the stream to every other callback. Each callback signals failure the way minizip
 * expects (a null handle, 0 bytes or -1) instead of throwing.
 */
#include "crashreport/codecs/EZipFiles.h"

#include "framework/CodePage.h"

#include <windows.h>

#include <climits>

namespace crashreport {
namespace {

// minizip is C: nothing may throw through these callbacks.

voidpf ZCALLBACK Open(voidpf, const char* fileName, int mode) {
    if (!fileName) return nullptr;
    DWORD access = 0;
    DWORD disposition = OPEN_EXISTING;
    // While the file is open, other processes may read it but not write to it or delete it.
    DWORD share = FILE_SHARE_READ;
    // A read-only mode opens for reading, an existing-file mode for reading and writing, and a
    // create mode replaces or makes the file; any other mode fails.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        access = GENERIC_READ;
    } else if (mode & ZLIB_FILEFUNC_MODE_EXISTING) {
        access = GENERIC_READ | GENERIC_WRITE;
    } else if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    } else {
        return nullptr;
    }
    std::wstring name;
    try {
        // The conversion may throw, and that must not cross into minizip's C code.
        name = framework::Cp936ToWide(fileName);
    } catch (...) {
        return nullptr;
    }
    HANDLE file = CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
    DWORD done = 0;
    return ReadFile(static_cast<HANDLE>(stream), buffer, size, &done, nullptr) ? done : 0;
}

uLong ZCALLBACK Write(voidpf, voidpf stream, const void* buffer, uLong size) {
    DWORD done = 0;
    return WriteFile(static_cast<HANDLE>(stream), buffer, size, &done, nullptr) ? done : 0;
}

long ZCALLBACK Tell(voidpf, voidpf stream) {
    LARGE_INTEGER position;
    if (!SetFilePointerEx(static_cast<HANDLE>(stream), LARGE_INTEGER{}, &position, FILE_CURRENT) ||
        position.QuadPart > LONG_MAX) {
        return -1;
    }
    return static_cast<long>(position.QuadPart);
}

long ZCALLBACK Seek(voidpf, voidpf stream, uLong offset, int origin) {
    DWORD method = FILE_BEGIN;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) method = FILE_CURRENT;
    if (origin == ZLIB_FILEFUNC_SEEK_END) method = FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(static_cast<HANDLE>(stream), distance, nullptr, method) ? 0 : -1;
}

int ZCALLBACK Close(voidpf, voidpf stream) { return CloseHandle(static_cast<HANDLE>(stream)) ? 0 : -1; }

// Failures show in the results of the calls above.
int ZCALLBACK Error(voidpf, voidpf) { return 0; }

}  // namespace

// The callbacks appear in minizip's field order, followed by a null opaque pointer that reaches
// each of them as its unused first argument.
zlib_filefunc_def Win32ZipFileFunctions() { return {Open, Read, Write, Tell, Seek, Close, Error, nullptr}; }

}  // namespace crashreport
