# Libraries we call but do not write: zlib from Debian's mingw-w64 package,
# SQLite and minizip compiled from the Debian sources that scripts/setup
# keeps in the dependency cache, GoogleTest from Debian's source tree.

set(ALDENFOR_DEPS_DIR "/var/cache/aldenfor-deps" CACHE PATH
    "Dependency cache prepared by scripts/setup")

find_library(ZLIB_STATIC NAMES libz.a REQUIRED)
add_library(zlib STATIC IMPORTED GLOBAL)
set_target_properties(zlib PROPERTIES IMPORTED_LOCATION ${ZLIB_STATIC})

if(NOT EXISTS ${ALDENFOR_DEPS_DIR}/sqlite/sqlite3.c OR NOT EXISTS ${ALDENFOR_DEPS_DIR}/minizip/zip.c)
    message(FATAL_ERROR "Dependency cache ${ALDENFOR_DEPS_DIR} is not ready: run scripts/setup")
endif()

add_library(sqlite3 STATIC ${ALDENFOR_DEPS_DIR}/sqlite/sqlite3.c)
target_include_directories(sqlite3 SYSTEM PUBLIC ${ALDENFOR_DEPS_DIR}/sqlite)
target_compile_definitions(sqlite3 PUBLIC SQLITE_THREADSAFE=1)
# The page codec (database/) is a VFS that the engine registers when it
# initialises. Memory-mapped reads would bypass it and temporary files
# (statement journals among them) would hold plain pages, so both stay off;
# sqlite_dbpage lets a rekey rewrite every page in one transaction.
target_compile_definitions(sqlite3 PRIVATE
    SQLITE_EXTRA_INIT=aldenfor_register_codec_vfs
    SQLITE_MAX_MMAP_SIZE=0
    SQLITE_TEMP_STORE=3
    SQLITE_ENABLE_DBPAGE_VTAB)
# The installer runs one statement on a small database: the engine is built
# for size, without what no caller of ours uses (JSON functions, extension
# loading, shared caches, deprecated calls). No C++ exception passes through
# its frames (the VFS catches them at its C boundary), so it carries no
# unwind tables.
target_compile_definitions(sqlite3 PRIVATE
    SQLITE_OMIT_JSON
    SQLITE_OMIT_LOAD_EXTENSION
    SQLITE_OMIT_SHARED_CACHE
    SQLITE_OMIT_DEPRECATED)
target_link_libraries(sqlite3 INTERFACE database)
target_compile_options(sqlite3 PRIVATE -w -Os -fno-asynchronous-unwind-tables)

add_library(minizip STATIC
    ${ALDENFOR_DEPS_DIR}/minizip/zip.c
    ${ALDENFOR_DEPS_DIR}/minizip/ioapi.c)
target_include_directories(minizip SYSTEM PUBLIC ${ALDENFOR_DEPS_DIR}/minizip)
# The report's zip attachment, written once a report: built for size, and
# without unwind tables, as no exception passes through it.
target_compile_options(minizip PRIVATE -w -Os -fno-asynchronous-unwind-tables)
target_link_libraries(minizip PUBLIC zlib)

if(ALDENFOR_BUILD_TESTS)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
