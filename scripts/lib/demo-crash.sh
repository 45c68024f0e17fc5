#!/bin/bash
# scripts/demo crash [install|download|freeze]: the installer's crash
# reporter as a person meets it. Runs the test build of the installer
# (AldenforSetupFaults.exe, which fails on purpose where ALDENFOR_TEST_FAULT
# says) against the demo download server and the report peers on the ports
# it was built with (scripts/lib/build.sh): an SMTP recorder and an HTTP
# upload recorder. For each fault (all three in turn unless one is named) it
# walks the wizard to the fault, saves a screenshot of the wizard with the
# crash dialog over it to build/demo/crash/<fault>.png, sends the report
# from the dialog, waits for the installer to end, and prints where the
# report arrived (kept in build/demo/crash/<fault>/) and how it begins.
#
#   install   the main thread faults during the install step
#   download  the download worker thread faults mid-download
#   freeze    the main thread stops answering during the install step
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/lib/demo.sh"
crash="$demo/crash"
peers="$root/tests/e2e/report_peers.py"

if [ "${1:-}" != --walk ]; then
    faults=${1:-install download freeze}
    for fault in $faults; do
        case $fault in install | download | freeze) ;; *) echo "unknown fault: $fault" >&2; exit 2 ;; esac
    done
    demo_start
    rm -rf "$crash"
    mkdir -p "$crash"
    upload_port=$(cache_value ALDENFOR_REPORT_UPLOAD_URL | sed -n 's#^http://127.0.0.1:\([0-9]*\)/.*#\1#p')
    for fault in $faults; do
        python3 "$root/tests/e2e/demo_server.py" --root "$demo/packages" --ports "$(download_server_ports)" \
            --rate 128k \
            /usr/bin/python3 "$peers" serve --record "$crash/$fault" \
            --smtp-port "$(cache_value ALDENFOR_REPORT_SMTP_PORT)" --upload-port "$upload_port" \
            "$0" --walk "$fault"
    done
    exit
fi

fault=$2
dialog="Error occurred"
echo
echo "== the $fault fault"
pack_demo_installer "$bin/installer/AldenforSetupFaults.exe"
(cd "$run" && ALDENFOR_TEST_FAULT=$fault wine AldenforSetupFaults.exe) &
installer_pid=$!
person wait-window "$caption" 60 >/dev/null
echo "准备安装, the install folder typed in, 安装"
click_prepare
type_install_folder
click_install

echo "the crash dialog, over the wizard"
person wait-window "$dialog" 180 >/dev/null
sleep 1
shot "$crash/$fault.png"
echo "  it says: $(person text "$dialog" Static | head -1)"
echo "Send Error Report"
person press "$dialog" "Send Error Report"

echo "the installer ends"
for _ in $(seq 120); do
    kill -0 "$installer_pid" 2>/dev/null || break
    sleep 0.5
done
if kill -0 "$installer_pid" 2>/dev/null; then
    echo "  it is still running after a minute" >&2
    exit 1
fi
code=0
wait "$installer_pid" || code=$?
echo "  exit code $code"
for log in "$run"/*.log; do
    [ -e "$log" ] && echo "  its log: $log"
done

echo "what arrived at the report peers:"
/usr/bin/python3 "$peers" show "$crash/$fault"
