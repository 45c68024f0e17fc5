# Environment of every Wine process of this project: one dedicated 32-bit
# prefix per checkout, no debug chatter, and no Mono/Gecko install prompt
# that could block a headless run. Sourced by wine-run, test and demo.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX=${ALDENFOR_WINEPREFIX:-$repo_root/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Creates the prefix once; concurrent callers wait for the first.
wine_prefix_ready() {
    [ -f "$WINEPREFIX/.aldenfor-ready" ] && { wine_prefix_own_folders; return; }
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.aldenfor-ready" ]; then
            wineboot -i >/dev/null 2>&1
            wineserver -w
            touch "$WINEPREFIX/.aldenfor-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
    wine_prefix_own_folders
}

# Wine links the user's Desktop, Documents and the like to the Unix home, so
# every prefix would share one desktop: shortcuts the tests create and delete
# there would meet another checkout's. Each prefix gets folders of its own.
wine_prefix_own_folders() {
    local link
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
        [ -L "$link" ] || continue
        rm "$link" && mkdir "$link"
    done
}

# Starts an Xvfb display for windows when none is set; sets XVFB_PID.
xvfb_start() {
    XVFB_PID=
    [ -n "${DISPLAY:-}" ] && return
    local n
    for n in $(seq 90 140); do
        [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        local i
        for i in $(seq 50); do
            [ -e /tmp/.X11-unix/X$n ] && { export DISPLAY=":$n"; return; }
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
    done
    echo "no X display could be started" >&2
    return 1
}

xvfb_stop() {
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
    XVFB_PID=
}
