/*
 * Wraps the Windows VFS in a VFS of its own whose open files each carry a CodecFile. The engine
 * allocates one block per file, holding the shim header and, at kLowerFileOffset, the lower VFS's
 * file. Methods that involve no page contents pass straight to the lower file, while reads,
 * writes, unlock, file controls and fetches go through the CodecFile. Open picks each file's role
 * from the open flags, links a journal to its database's CodecFile and refuses a write-ahead log
 * of an encrypted database. A file counts as ours when its method table is kCodecMethods, which is
 * how CodecFileOf and DatabaseFile reach the CodecFile of an open database.
 */
#include "database/CodecVfs.h"

#include "database/CodecFile.h"

#include <exception>
#include <memory>
#include <new>

namespace database {
namespace {

// The engine's view of an open file: the methods, then our state. The lower
// VFS's file follows in the same allocation, 8-byte aligned.
struct ShimFile {
    // Must stay the first member, so that the sqlite3_file pointer the engine passes can be
    // reinterpreted as a ShimFile.
    sqlite3_file base;
    CodecFile* file;
};
// Rounds the header size up to a multiple of 8. On a 64-bit build the header is 8 + 8 = 16 bytes
// and stays 16; on a 32-bit build it is 4 + 4 = 8.
constexpr int kLowerFileOffset = (sizeof(ShimFile) + 7) / 8 * 8;

// pAppData holds the Windows VFS, set when the VFS is registered below.
sqlite3_vfs* LowerVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
// Valid only between a successful Open and Close, which sets the pointer to null.
CodecFile& File(sqlite3_file* file) { return *reinterpret_cast<ShimFile*>(file)->file; }
sqlite3_file* LowerFile(sqlite3_file* file) { return File(file).Lower(); }

// No exception may cross the engine's C frames.
template <typename Call>
int Guarded(int failure, Call call) noexcept {
    // std::bad_alloc becomes an out-of-memory I/O error; any other standard exception becomes the
    // call's own failure code.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return SQLITE_IOERR_NOMEM;
    } catch (const std::exception&) {
        return failure;
    }
}

int Close(sqlite3_file* file) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    sqlite3_file* lower = shim->file->Lower();
    // Closes the lower file before deleting the CodecFile that refers to it.
    const int rc = lower->pMethods ? lower->pMethods->xClose(lower) : SQLITE_OK;
    delete shim->file;
    shim->file = nullptr;
    return rc;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return Guarded(SQLITE_IOERR_READ, [&] { return File(file).Read(buffer, amount, offset); });
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    return Guarded(SQLITE_IOERR_WRITE, [&] { return File(file).Write(buffer, amount, offset); });
}

// Truncation, sync, size, locking and sector queries touch no page contents, so they go straight
// to the lower file.
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    sqlite3_file* lower = LowerFile(file);
    return lower->pMethods->xTruncate(lower, size);
}

int Sync(sqlite3_file* file, int flags) {
    sqlite3_file* lower = LowerFile(file);
    return lower->pMethods->xSync(lower, flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* lower = LowerFile(file);
    return lower->pMethods->xFileSize(lower, size);
}

int Lock(sqlite3_file* file, int level) {
    sqlite3_file* lower = LowerFile(file);
    return lower->pMethods->xLock(lower, level);
}

// Unlike Lock, releasing a lock is routed through the CodecFile rather than straight down.
int Unlock(sqlite3_file* file, int level) { return File(file).Unlock(level); }

int CheckReservedLock(sqlite3_file* file, int* reserved) {
    sqlite3_file* lower = LowerFile(file);
    return lower->pMethods->xCheckReservedLock(lower, reserved);
}

int FileControl(sqlite3_file* file, int op, void* arg) {
    return Guarded(SQLITE_ERROR, [&] { return File(file).FileControl(op, arg); });
}

int SectorSize(sqlite3_file* file) {
    sqlite3_file* lower = LowerFile(file);
    return lower->pMethods->xSectorSize(lower);
}

int DeviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* lower = LowerFile(file);
    return lower->pMethods->xDeviceCharacteristics(lower);
}

int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    sqlite3_file* lower = LowerFile(file);
    // A lower method table below version 2 has no shared-memory methods: map and lock fail, the
    // barrier is skipped and unmap reports success.
    if (lower->pMethods->iVersion < 2) return SQLITE_IOERR_SHMMAP;
    return lower->pMethods->xShmMap(lower, region, size, extend, memory);
}

int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
    sqlite3_file* lower = LowerFile(file);
    if (lower->pMethods->iVersion < 2) return SQLITE_IOERR_SHMLOCK;
    return lower->pMethods->xShmLock(lower, offset, count, flags);
}

void ShmBarrier(sqlite3_file* file) {
    sqlite3_file* lower = LowerFile(file);
    if (lower->pMethods->iVersion >= 2) lower->pMethods->xShmBarrier(lower);
}

int ShmUnmap(sqlite3_file* file, int deleteFlag) {
    sqlite3_file* lower = LowerFile(file);
    if (lower->pMethods->iVersion < 2) return SQLITE_OK;
    return lower->pMethods->xShmUnmap(lower, deleteFlag);
}

int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page) {
    return File(file).Fetch(offset, amount, page);
}

// Fetch goes through the CodecFile, but Unfetch passes straight down; a lower table below version
// 3 lacks it, so success is reported.
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    sqlite3_file* lower = LowerFile(file);
    if (lower->pMethods->iVersion < 3) return SQLITE_OK;
    return lower->pMethods->xUnfetch(lower, offset, page);
}

// Version 3 table, whose address also serves as the marker that CodecFileOf compares against.
const sqlite3_io_methods kCodecMethods = {
    3,         Close,        Read,           Write,      Truncate, Sync,       FileSize, Lock,  Unlock,
    CheckReservedLock,       FileControl,    SectorSize, DeviceCharacteristics, ShmMap, ShmLock,
    ShmBarrier,              ShmUnmap,       Fetch,      Unfetch};

CodecFile* CodecFileOf(sqlite3_file* file) {
    // A null file, or one opened by another VFS, yields null.
    if (!file || file->pMethods != &kCodecMethods) return nullptr;
    return reinterpret_cast<ShimFile*>(file)->file;
}

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // Cleared first: the engine calls xClose only on a file whose pMethods is non-null, so a
    // failed Open is never closed through this shim.
    shim->base.pMethods = nullptr;
    shim->file = nullptr;
    // The lower file lives in the trailing part of the same allocation, sized through szOsFile at
    // registration.
    auto* lower = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kLowerFileOffset);

    FileRole role = FileRole::Other;
    CodecFile* database = nullptr;
    // Tested first; attached databases are opened with this flag too, so they also get the
    // Database role.
    if (flags & SQLITE_OPEN_MAIN_DB) {
        role = FileRole::Database;
    } else if (flags & SQLITE_OPEN_MAIN_JOURNAL) {
        role = FileRole::Journal;
        // The journal's database codec, or null when that database was not opened through this
        // VFS, in which case the journal is not encrypted.
        database = CodecFileOf(sqlite3_database_file_object(name));
    } else if (flags & SQLITE_OPEN_WAL) {
        // A write-ahead log would hold plain pages.
        CodecFile* owner = CodecFileOf(sqlite3_database_file_object(name));
        // A log is refused only for an encrypted owner; a log of a plain or foreign database opens
        // as Other and passes through.
        if (owner && owner->IsEncryptedDatabase()) return SQLITE_CANTOPEN;
    }

    std::unique_ptr<CodecFile> codecFile;
    try {
        // Built before the lower open, so an allocation or key failure returns SQLITE_NOMEM or
        // SQLITE_CANTOPEN before any lower file exists.
        codecFile = std::make_unique<CodecFile>(lower, role, database);
        if (role == FileRole::Database && name) {
            // The key parameter is read only for database files; sqlite3_uri_parameter returns
            // null when the parameter is absent.
            if (const char* key = sqlite3_uri_parameter(name, "key")) codecFile->UseOwnKey(key);
        }
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (const std::exception&) {
        return SQLITE_CANTOPEN;
    }
    sqlite3_vfs* lowerVfs = LowerVfs(vfs);
    const int rc = lowerVfs->xOpen(lowerVfs, name, lower, flags, outFlags);
    if (rc != SQLITE_OK) {
        // The lower xOpen may leave pMethods set even on failure, and then it must be closed. The
        // unique_ptr frees the CodecFile on return.
        if (lower->pMethods) lower->pMethods->xClose(lower);
        return rc;
    }
    // Installed last, so only a fully opened file carries the codec methods.
    shim->file = codecFile.release();
    shim->base.pMethods = &kCodecMethods;
    return SQLITE_OK;
}

// VFS-level calls involve no file contents and are forwarded to the lower VFS.
int Delete(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
    return LowerVfs(vfs)->xDelete(LowerVfs(vfs), name, syncDirectory);
}

int Access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    return LowerVfs(vfs)->xAccess(LowerVfs(vfs), name, flags, result);
}

int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return LowerVfs(vfs)->xFullPathname(LowerVfs(vfs), name, size, out);
}

void* DlOpen(sqlite3_vfs* vfs, const char* name) { return LowerVfs(vfs)->xDlOpen(LowerVfs(vfs), name); }

void DlError(sqlite3_vfs* vfs, int size, char* message) { LowerVfs(vfs)->xDlError(LowerVfs(vfs), size, message); }

void (*DlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
    return LowerVfs(vfs)->xDlSym(LowerVfs(vfs), library, symbol);
}

void DlClose(sqlite3_vfs* vfs, void* library) { LowerVfs(vfs)->xDlClose(LowerVfs(vfs), library); }

int Randomness(sqlite3_vfs* vfs, int size, char* out) {
    return LowerVfs(vfs)->xRandomness(LowerVfs(vfs), size, out);
}

int SleepFor(sqlite3_vfs* vfs, int microseconds) { return LowerVfs(vfs)->xSleep(LowerVfs(vfs), microseconds); }

int CurrentTime(sqlite3_vfs* vfs, double* now) { return LowerVfs(vfs)->xCurrentTime(LowerVfs(vfs), now); }

int LastError(sqlite3_vfs* vfs, int size, char* out) {
    return LowerVfs(vfs)->xGetLastError(LowerVfs(vfs), size, out);
}

int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    return LowerVfs(vfs)->xCurrentTimeInt64(LowerVfs(vfs), now);
}

int SetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
    return LowerVfs(vfs)->xSetSystemCall(LowerVfs(vfs), name, call);
}

sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs* vfs, const char* name) {
    return LowerVfs(vfs)->xGetSystemCall(LowerVfs(vfs), name);
}

const char* NextSystemCall(sqlite3_vfs* vfs, const char* name) {
    return LowerVfs(vfs)->xNextSystemCall(LowerVfs(vfs), name);
}

}  // namespace

CodecFile* DatabaseFile(sqlite3* db, const char* schema) {
    sqlite3_file* file = nullptr;
    // SQLITE_FCNTL_FILE_POINTER yields the sqlite3_file of `schema`. A failed control, or a file
    // from another VFS, gives null.
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) return nullptr;
    return CodecFileOf(file);
}

}  // namespace database

extern "C" int aldenfor_register_codec_vfs(const char*) {
    using namespace database;
    // The Windows VFS, which the engine makes the default before this runs;
    // it offers every method of version 3.
    sqlite3_vfs* lower = sqlite3_vfs_find("win32");
    // Version 3 is required because the table below forwards every method up to xNextSystemCall.
    if (!lower || lower->iVersion < 3) return SQLITE_ERROR;
    // szOsFile covers the shim header plus the lower file, and pAppData holds the lower VFS. As a
    // local static, the VFS outlives registration and is initialised only on the first call.
    static sqlite3_vfs vfs = {3,
                              kLowerFileOffset + lower->szOsFile,
                              lower->mxPathname,
                              nullptr,
                              kCodecVfsName,
                              lower,
                              Open,
                              Delete,
                              Access,
                              FullPathname,
                              DlOpen,
                              DlError,
                              DlSym,
                              DlClose,
                              Randomness,
                              SleepFor,
                              CurrentTime,
                              LastError,
                              CurrentTimeInt64,
                              SetSystemCall,
                              GetSystemCall,
                              NextSystemCall};
    // The second argument 1 makes this the default VFS.
    return sqlite3_vfs_register(&vfs, 1);
}
