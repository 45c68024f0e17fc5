# What the demos of scripts/demo share: the build and the display they run
# on, the download server's ports, and a person's hands and eyes on the
# installer (the person driver, screenshots, the demo configuration packed
# into an installer, the wizard's first pages). Sourced with $root set.

. "$root/scripts/lib/build.sh"
. "$root/scripts/lib/wine-env.sh"

# Installs what is missing, builds, and brings up Wine on a display of its
# own that goes when the calling script ends.
demo_start() {
    ensure_setup
    configure_and_build "$root/build"
    export LC_ALL=zh_CN.UTF-8
    wine_prefix_ready
    xvfb_start
    wineserver -p
    trap 'wineserver -k 2>/dev/null; xvfb_stop' EXIT
    wine cmd /c exit
}

# A setting of the build's CMake cache.
cache_value() { sed -n "s#^$1:[A-Z]*=##p" "$root/build/CMakeCache.txt"; }

# The loopback ports of the installer's built-in server and network-test
# sites (build.sh builds it so), for demo_server.py.
download_server_ports() {
    local name
    for name in ALDENFOR_DOWNLOAD_SERVER ALDENFOR_NETWORK_TEST_SITE_1 ALDENFOR_NETWORK_TEST_SITE_2; do
        cache_value "$name" | sed -n 's#^http://127.0.0.1:\([0-9]*\)/\?$#\1#p'
    done | sort -u | paste -sd,
}

bin="$root/build"
demo="$bin/demo"
run="$demo/run"
caption="Aldenfor在线安装"
install_folder='C:\Aldenfor\BRELT_XP'
installed="$WINEPREFIX/drive_c/Aldenfor/BRELT_XP"

person() { wine "$bin/tests/driver/person.exe" "$@" | tr -d '\r'; }

# shot <file.png> [caption]: the window's client area as the screen shows
# it, or the whole screen.
shot() {
    local left top width height
    if [ -n "${2:-}" ]; then
        read -r left top width height < <(person wait-window "$2" 30)
        import -display "$DISPLAY" -window root -crop "${width}x${height}+${left}+${top}" "$1"
    else
        import -display "$DISPLAY" -window root "$1"
    fi
    echo "  screenshot: $1"
}

# pack_demo_installer <installer.exe> [edition]: a fresh $run holding the
# installer with the demo configuration appended (the edition, AppEName,
# replaced when one is named), under its own name.
pack_demo_installer() {
    rm -rf "$run" "$installed"
    mkdir -p "$run"
    cp "$root/scripts/demo-values.txt" "$run/values.txt"
    if [ -n "${2:-}" ]; then sed -i "s/^AppEName=.*/AppEName=$2/" "$run/values.txt"; fi
    wine "$bin/tools/appinfo-pack/appinfo-pack.exe" "$1" "$run/values.txt" "$run/$(basename "$1")"
    echo "packed the demo configuration into $run/$(basename "$1")"
}

# The wizard's buttons, in its client coordinates.
click_prepare() { person click "$caption" 560 362; }
click_install() { person click "$caption" 552 360; }

# On the folder page: types the demo's install folder over the box's text.
type_install_folder() {
    person wait-child "$caption" Edit shown 10
    echo "  the folder box read: $(person text "$caption" Edit)"
    person type "$caption" "$install_folder"
}
