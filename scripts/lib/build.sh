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
#
# The builds made here serve the tests, the demo and the benchmarks: the
# installer's built-in download server and network-test sites are on
# loopback, where those start servers of their own. (A release build is
# configured without these and gets the real defaults.)
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$(dirname "${BASH_SOURCE[0]}")/../.." -B "$dir" \
        -DALDENFOR_DOWNLOAD_SERVER=http://127.0.0.1:18480 \
        -DALDENFOR_NETWORK_TEST_SITE_1=http://127.0.0.1:18480/ \
        -DALDENFOR_NETWORK_TEST_SITE_2=http://127.0.0.1:18481/ \
        "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)" -- --no-print-directory -s
}
