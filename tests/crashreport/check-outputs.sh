#!/bin/bash
# Checks the archives and XML files that a test program wrote, with
# Debian's unzip, zipinfo and xmllint as oracles. Argument: the output
# folder; its manifest.txt has one line per expectation, each led by the
# test that wrote it:
#   <test> archive <file> <password or -> <entry count>
#   <test> entry <archive> <entry name> <source file> <time yyyymmdd.hhmmss>
#   <test> xml <file>
#   <test> xmlvalues <xml file> <JSON file of the expected General values>
#   <test> png <file>
#   <test> pngpixels <PNG file> <raw RGB capture of the same area>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
manifest=$dir/manifest.txt
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

check_archive() {
    local test=$1 archive=$2 password=$3 count=$4
    local zip="$dir/$archive" pass=()
    [ "$password" != - ] && pass=(-P "$password")
    [ -f "$zip" ] || { fail "$test: $archive is missing"; return; }
    if [ "$count" = 0 ]; then
        # zipinfo exits with 1 for an empty archive; its text tells the rest.
        local listing
        listing=$(zipinfo "$zip" 2>&1)
        grep -qx 'Empty zipfile.' <<<"$listing" || fail "$test: $archive is not a finished empty archive: $listing"
        return
    fi
    unzip -tq "${pass[@]}" "$zip" >/dev/null 2>&1 || fail "$test: unzip -t $archive"
    if [ "$password" != - ] && unzip -tq -P wrong-password "$zip" >/dev/null 2>&1; then
        fail "$test: $archive opens with a wrong password"
    fi
    local expected actual
    expected=$(awk -v a="$archive" '$2 == "entry" && $3 == a { print $4 }' "$manifest")
    actual=$(zipinfo -1 "$zip")
    [ "$expected" = "$actual" ] || fail "$test: $archive holds [$actual], expected [$expected]"

    # zipinfo -T: permissions, version, system, size, type, method, time, name.
    # The type is upper case for an encrypted entry; defX is level 9.
    local flag=lower
    [ "$password" != - ] && flag=upper
    while read -r _ _ _ _ type method time name; do
        [ "$method" = defX ] || fail "$test: $archive: $name has method $method, expected defX"
        case "$flag:$type" in
            lower:[a-z]*|upper:[A-Z]*) ;;
            *) fail "$test: $archive: $name has type $type, expected $flag case" ;;
        esac
        local expected_time
        expected_time=$(awk -v a="$archive" -v n="$name" '$2 == "entry" && $3 == a && $4 == n { print $6; exit }' \
            "$manifest")
        [ "$time" = "$expected_time" ] || fail "$test: $archive: $name has time $time, expected $expected_time"
    done < <(zipinfo -T "$zip" | sed -n '3,$p' | grep -v '^[0-9]* files\?,')

    local entry source copies
    while read -r entry source; do
        copies=$(awk -v a="$archive" -v n="$entry" '$2 == "entry" && $3 == a && $4 == n' "$manifest" | wc -l)
        if ! cmp -s <(unzip -p "${pass[@]}" "$zip" "$entry" 2>/dev/null) <(for _ in $(seq "$copies"); do cat "$dir/$source"; done)
        then
            fail "$test: $archive: $entry differs from $source"
        fi
    done < <(awk -v a="$archive" '$2 == "entry" && $3 == a { print $4, $5 }' "$manifest" | sort -u)
}

if [ ! -s "$manifest" ]; then
    fail "$manifest is missing or empty: the tests wrote nothing to check"
else
    while read -r test kind a b c _; do
        case $kind in
            archive) check_archive "$test" "$a" "$b" "$c" ;;
            xml) xmllint --noout "$dir/$a" || fail "$test: $a is no well-formed XML" ;;
            xmlvalues) /usr/bin/python3 "$here/check-xml-values.py" "$dir/$a" "$dir/$b" ||
                fail "$test: $a does not read back as written" ;;
            png) pngcheck -q "$dir/$a" || fail "$test: pngcheck $a" ;;
            pngpixels) /usr/bin/python3 "$here/check-png-pixels.py" "$dir/$a" "$dir/$b" ||
                fail "$test: $a differs from the capture $b" ;;
            entry) ;;
            *) fail "$test: unknown manifest line $kind" ;;
        esac
    done < "$manifest"
fi

checks=$(grep -c -E '^[^ ]+ (archive|xml|xmlvalues|png|pngpixels) ' "$manifest" 2>/dev/null)
echo "check-outputs: ${checks:-0} files checked, $failures problems"
[ "$failures" = 0 ]
