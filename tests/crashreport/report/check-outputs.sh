#!/bin/bash
# Checks the archives and XML files that crashreport_report_tests wrote, with
# Debian's unzip, zipinfo and xmllint as oracles. Arguments: the output
# folders (one per locale run); each holds manifest.txt, whose lines are
#   archive <file> <password or -> <entry count>
#   entry <archive> <entry name> <source file> <time yyyymmdd.hhmmss>
#   xml <file>
set -uo pipefail
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

check_archive() {
    local dir=$1 archive=$2 password=$3 count=$4
    local zip="$dir/$archive" pass=()
    [ "$password" != - ] && pass=(-P "$password")
    [ -f "$zip" ] || { fail "$zip is missing"; return; }
    if [ "$count" = 0 ]; then
        # zipinfo exits with 1 for an empty archive; its text tells the rest.
        local listing
        listing=$(zipinfo "$zip" 2>&1)
        grep -qx 'Empty zipfile.' <<<"$listing" || fail "$zip is not a finished empty archive: $listing"
        return
    fi
    unzip -tq "${pass[@]}" "$zip" >/dev/null 2>&1 || fail "unzip -t $zip"
    if [ "$password" != - ] && unzip -tq -P wrong-password "$zip" >/dev/null 2>&1; then
        fail "$zip opens with a wrong password"
    fi
    local expected actual
    expected=$(awk -v a="$archive" '$1 == "entry" && $2 == a { print $3 }' "$dir/manifest.txt")
    actual=$(zipinfo -1 "$zip")
    [ "$expected" = "$actual" ] || fail "$zip holds [$actual], expected [$expected]"

    # zipinfo -T: permissions, version, system, size, type, method, time, name.
    # The type is upper case for an encrypted entry; defX is level 9.
    local flag=lower
    [ "$password" != - ] && flag=upper
    while read -r _ _ _ _ type method time name; do
        [ "$method" = defX ] || fail "$zip: $name has method $method, expected defX"
        case "$flag:$type" in
            lower:[a-z]*|upper:[A-Z]*) ;;
            *) fail "$zip: $name has type $type, expected $flag case" ;;
        esac
        local expected_time
        expected_time=$(awk -v a="$archive" -v n="$name" '$1 == "entry" && $2 == a && $3 == n { print $5; exit }' \
            "$dir/manifest.txt")
        [ "$time" = "$expected_time" ] || fail "$zip: $name has time $time, expected $expected_time"
    done < <(zipinfo -T "$zip" | sed -n '3,$p' | grep -v '^[0-9]* files\?,')

    local entry source copies
    while read -r entry source; do
        copies=$(awk -v a="$archive" -v n="$entry" '$1 == "entry" && $2 == a && $3 == n' "$dir/manifest.txt" | wc -l)
        if ! cmp -s <(unzip -p "${pass[@]}" "$zip" "$entry" 2>/dev/null) <(for _ in $(seq "$copies"); do cat "$dir/$source"; done)
        then
            fail "$zip: $entry differs from $source"
        fi
    done < <(awk -v a="$archive" '$1 == "entry" && $2 == a { print $3, $4 }' "$dir/manifest.txt" | sort -u)
}

for dir in "$@"; do
    [ -f "$dir/manifest.txt" ] || { fail "$dir/manifest.txt is missing"; continue; }
    grep -q . "$dir/manifest.txt" || fail "$dir/manifest.txt is empty"
    while read -r kind a b c _; do
        case $kind in
            archive) check_archive "$dir" "$a" "$b" "$c" ;;
            xml) xmllint --noout "$dir/$a" || fail "$dir/$a is no well-formed XML" ;;
            entry) ;;
            *) fail "$dir/manifest.txt: unknown line $kind" ;;
        esac
    done < "$dir/manifest.txt"
done

checks=$(cat "${@/%//manifest.txt}" 2>/dev/null | grep -c -E '^(archive|xml) ')
echo "check-outputs: $checks files checked, $failures problems"
[ "$failures" = 0 ]
