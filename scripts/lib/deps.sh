# Dependencies built from Debian source packages, kept in a cache outside
# the source tree and reused when present. Sourced by scripts/setup.
#
#   $DEPS_DIR/sqlite/sqlite3.c, sqlite3.h       SQLite's amalgamation
#   $DEPS_DIR/minizip/zip.c, ioapi.c, *.h        minizip's writer
#   $DEPS_DIR/minizip/miniunz.c, unzip.c, iowin32.c  zlib's own extractor,
#                                                the peer of bench/unzip

DEPS_DIR=${ALDENFOR_DEPS_DIR:-/var/cache/aldenfor-deps}

deps_ready() {
    [ -f "$DEPS_DIR/sqlite/sqlite3.c" ] && [ -f "$DEPS_DIR/sqlite/sqlite3.h" ] &&
        [ -f "$DEPS_DIR/minizip/zip.c" ] && [ -f "$DEPS_DIR/minizip/ioapi.c" ] &&
        [ -f "$DEPS_DIR/minizip/miniunz.c" ]
}

# Unpacks Debian's source package $1 into $2. The candidate version's source
# is not always served by the mirror, so every version that apt-cache lists
# is tried, newest first.
fetch_source() {
    local package=$1 dest=$2 work version
    work=$(mktemp -d "$DEPS_DIR/.fetch.XXXXXX")
    for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV -u); do
        if (cd "$work" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
            local tree
            tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
            rm -rf "$dest"
            mv "$tree" "$dest"
            echo "$version" > "$dest.version"
            rm -rf "$work"
            return 0
        fi
        echo "setup: source of $package $version is not served, trying another version" >&2
        rm -rf "${work:?}"/*
    done
    rm -rf "$work"
    echo "setup: no version of the $package source package could be fetched" >&2
    return 1
}

prepare_sqlite() {
    [ -f "$DEPS_DIR/sqlite/sqlite3.c" ] && return
    local src="$DEPS_DIR/src/sqlite3"
    [ -d "$src" ] || fetch_source sqlite3 "$src"
    local build="$DEPS_DIR/src/sqlite3-build"
    rm -rf "$build" && mkdir -p "$build"
    (cd "$build" && "$src/configure" --quiet >/dev/null && make -s sqlite3.c >/dev/null)
    mkdir -p "$DEPS_DIR/sqlite.new"
    cp "$build/sqlite3.c" "$build/sqlite3.h" "$DEPS_DIR/sqlite.new/"
    rm -rf "$DEPS_DIR/sqlite" "$build"
    mv "$DEPS_DIR/sqlite.new" "$DEPS_DIR/sqlite"
}

prepare_minizip() {
    [ -f "$DEPS_DIR/minizip/miniunz.c" ] && return
    local src="$DEPS_DIR/src/zlib"
    [ -d "$src" ] || fetch_source zlib "$src"
    mkdir -p "$DEPS_DIR/minizip.new"
    cp "$src"/contrib/minizip/{zip.c,zip.h,ioapi.c,ioapi.h,crypt.h,unzip.c,unzip.h,iowin32.c,iowin32.h,miniunz.c} \
        "$DEPS_DIR/minizip.new/"
    rm -rf "$DEPS_DIR/minizip"
    mv "$DEPS_DIR/minizip.new" "$DEPS_DIR/minizip"
}

deps_prepare() {
    mkdir -p "$DEPS_DIR/src"
    prepare_sqlite
    prepare_minizip
}
