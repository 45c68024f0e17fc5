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
    failed=
    for fault in $faults; do
        python3 "$root/tests/e2e/demo_server.py" --root "$demo/packages" --ports "$(download_server_ports)" \
            --rate 128k \
            /usr/bin/python3 "$peers" serve --record "$crash/$fault" \
            --smtp-port "$(cache_value ALDENFOR_REPORT_SMTP_PORT)" --upload-port "$upload_port" \
            "$0" --walk "$fault" || failed=yes
    done
    [ -z "$failed" ]
    exit
fi

fault=$2
dialog="Error occurred"
echo
echo "== the $fault fault"
# The worker faults once the partial file of the file under way holds data,
# so it needs a file that comes in more than one piece: the SLOW edition's.
edition=
[ "$fault" = download ] && edition=SLOW
pack_demo_installer "$bin/installer/AldenforSetupFaults.exe" $edition
# The reporter keeps its log in the user's application-data folder.
rm -rf "$WINEPREFIX"/drive_c/users/*/Ravelin
(cd "$run" && ALDENFOR_TEST_FAULT=$fault wine AldenforSetupFaults.exe) &
installer_pid=$!
person wait-window "$caption" 60 >/dev/null
echo "准备安装, the install folder typed in, 安装"
click_prepare
type_install_folder
click_install

echo "the crash dialog, over the wizard"
if person wait-window "$dialog" 120 >/dev/null; then
    sleep 1
    shot "$crash/$fault.png"
    # The configured dialog offers to send the report; when it cannot be
    # shown the reporter says what happened in a message box and sends by
    # itself.
    if person press "$dialog" "Send Error Report" 2>/dev/null; then
        echo "  pressed Send Error Report"
    else
        echo "  a message box: $(person answer 10 ok), answered OK"
    fi
else
    echo "  none came within two minutes; the screen:"
    shot "$crash/$fault.png"
fi

echo "the installer ends"
ended=
for _ in $(seq 120); do
    kill -0 "$installer_pid" 2>/dev/null || { ended=yes; break; }
    sleep 0.5
done
if [ -n "$ended" ]; then
    code=0
    wait "$installer_pid" || code=$?
    echo "  exit code $code"
else
    echo "  it is still running after a minute: stopped"
    wineserver -k
fi
for log in "$WINEPREFIX"/drive_c/users/*/Ravelin/*.rvl; do
    if [ -e "$log" ]; then echo "  its log: $log"; fi
done

echo "what arrived at the report peers:"
/usr/bin/python3 "$peers" show "$crash/$fault"
[ -n "$ended" ]
