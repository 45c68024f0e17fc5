#!/bin/bash
# Runs the report tests (the command line given) with a fresh output folder
# and then checks the archives and XML files they wrote there with Debian's
# unzip, zipinfo and xmllint: a run of the tests and the check of what it
# wrote are one CTest entry, which fails when either fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/aldenfor-report-outputs.XXXXXX")
trap 'rm -rf "$out"' EXIT
ALDENFOR_REPORT_OUTPUT=$out "$@"
status=$?
"$here/check-outputs.sh" "$out" || status=1
exit "$status"
