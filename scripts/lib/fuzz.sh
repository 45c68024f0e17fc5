# The native build of the fuzz targets (fuzz/), shared by scripts/fuzz and
# scripts/test.

# fuzz_configure_and_build <build dir> [cmake -D options...]
fuzz_configure_and_build() {
    local dir=$1 repository
    shift
    repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    CC=clang CXX=clang++ cmake -S "$repository/fuzz" -B "$dir" -DALDENFOR_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)" -- --no-print-directory -s
}

# The names of the fuzz targets, one a line.
fuzz_targets() {
    local repository
    repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    sed -n 's/^fuzz_target(\([a-z0-9_]*\).*/\1/p' "$repository/fuzz/Targets.cmake"
}
