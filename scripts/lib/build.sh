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
# installer's built-in download server, network-test sites and crash-report
# delivery addresses are on loopback, where those start servers of their own.
# (A release build is configured without these and gets the real defaults.)
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$(dirname "${BASH_SOURCE[0]}")/../.." -B "$dir" \
        -DALDENFOR_DOWNLOAD_SERVER=http://127.0.0.1:18480 \
        -DALDENFOR_NETWORK_TEST_SITE_1=http://127.0.0.1:18480/ \
        -DALDENFOR_NETWORK_TEST_SITE_2=http://127.0.0.1:18481/ \
        -DALDENFOR_REPORT_EMAIL=bugs@aldenfor.test \
        -DALDENFOR_REPORT_SMTP_HOST=127.0.0.1 \
        -DALDENFOR_REPORT_SMTP_PORT=18425 \
        -DALDENFOR_REPORT_UPLOAD_URL=http://127.0.0.1:18490/upload \
        "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)" -- --no-print-directory -s
}
