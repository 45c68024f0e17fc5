# Set-up check and the CMake build shared by scripts/test, scripts/demo and
# the benchmarks.

ensure_setup() {
    local setup
    setup="$(dirname "${BASH_SOURCE[0]}")/../setup"
    "$setup" --check && return
    if [ "$(id -u)" -eq 0 ]; then
        "$setup"
    else
        sudo "$setup"
    fi
}

# configure_and_build <build dir> [cmake -D options...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$(dirname "${BASH_SOURCE[0]}")/../.." -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)" -- --no-print-directory -s
}
