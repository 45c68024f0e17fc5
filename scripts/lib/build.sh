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
# A warning in our own code fails these builds.
# The programs carry the commit's time as their link time and RVDATA build
# time, so that one commit builds the same bytes (cmake/Reproducible.cmake);
# a SOURCE_DATE_EPOCH already set is kept.
configure_and_build() {
    local dir=$1 repository commit_time
    shift
    repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit_time=$(git -C "$repository" log -1 --format=%ct 2>/dev/null); then
        export SOURCE_DATE_EPOCH=$commit_time
    fi
    cmake -S "$repository" -B "$dir" \
        -DALDENFOR_DOWNLOAD_SERVER=http://127.0.0.1:18480 \
        -DALDENFOR_NETWORK_TEST_SITE_1=http://127.0.0.1:18480/ \
        -DALDENFOR_NETWORK_TEST_SITE_2=http://127.0.0.1:18481/ \
        -DALDENFOR_REPORT_EMAIL=bugs@aldenfor.test \
        -DALDENFOR_REPORT_SMTP_HOST=127.0.0.1 \
        -DALDENFOR_REPORT_SMTP_PORT=18425 \
        -DALDENFOR_REPORT_UPLOAD_URL=http://127.0.0.1:18490/upload \
        -DALDENFOR_WARNINGS_AS_ERRORS=ON \
        "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)" -- --no-print-directory -s
}
