#pragma once

#include <sqlite3.h>

// The page codec reaches the engine as a VFS of its own, registered as the
// default over the Windows VFS when the engine initialises (the engine is
// built with SQLITE_EXTRA_INIT naming this function). It passes every call
// through and transforms the pages of database files and the page images
// of their rollback journals (CodecFile).
extern "C" int aldenfor_register_codec_vfs(const char* unused);

namespace database {

class CodecFile;

inline constexpr char kCodecVfsName[] = "aldenfor-codec";

// The file of database `schema` of `db` when the codec VFS opened it; null
// for a database without one (in memory, or opened through another VFS).
CodecFile* DatabaseFile(sqlite3* db, const char* schema);

}  // namespace database
