#!/usr/bin/env bash
# The shaped window in a Wayland session, on XWayland under sway (wlroots),
# which shows an X window's whole buffer whatever its shape: the cut corners
# must show the desktop behind them, not black. sway runs headless with its
# software renderer; grim takes the output's pixels.
#   test_xwayland.sh PROGRAM
# sway refuses to run as root: as root, sway and the program run as nobody,
# the program from a copy where the clone is closed to others. Skipped (77)
# without sway, Xwayland or grim.
set -euo pipefail

PROGRAM=${1:?program}
source "$(dirname "$0")/xhelpers.sh"
source "$(dirname "$0")/steps.sh"

for tool in sway Xwayland grim xdotool xwininfo setpriv; do
    command -v "$tool" >/dev/null ||
        { echo "SKIP: $tool is not installed (scripts/deps.sh lists it)"; exit 77; }
done

run_as=()
[ "$(id -u)" != 0 ] || run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
as_user() { "${run_as[@]}" "$@"; }

BACKGROUND='#3366cc'
GRAY='#808080'
work=$(mktemp -d "${TMPDIR:-/tmp}/tivano-xwayland.XXXXXX")
chmod 755 "$work"
pids=() sway=""
finish() {
    stop_programs
    if [ -n "$sway" ]; then
        kill "$sway" 2>/dev/null || true
        wait "$sway" 2>/dev/null || true
    fi
    leave_work
}
trap finish EXIT
end_on_signals

mkdir -m 700 "$work/runtime"
mkdir "$work/folder"
cat >"$work/sway.conf" <<EOF
xwayland force
output HEADLESS-1 resolution 1280x800 bg $BACKGROUND solid_color
exec sh -c 'echo "\$DISPLAY" >$work/display'
EOF
sqlite3 "$work/folder/punches.db" "CREATE TABLE other (x integer);"
printf 'Driver=SQLite3;Database=%s/folder/punches.db\r\n' "$work" >"$work/folder/Tivano.UDL"
printf '[OPCOES]\r\nFICHEIRO=.\\out\\M\r\n' >"$work/folder/TivanoMarcacoes.ini"
# A clone closed to other users (0700, as a home folder or mktemp -d makes
# it): nobody runs a copy of the program, with a copy of the leak
# suppressions that a sanitizer build names.
if ! as_user test -x "$PROGRAM"; then
    mkdir "$work/bin"
    cp "$PROGRAM" "$work/bin/"
    PROGRAM=$work/bin/$(basename "$PROGRAM")
    supp=""
    IFS=: read -ra options <<<"${LSAN_OPTIONS:-}"
    for option in "${options[@]}"; do
        [[ $option != suppressions=* ]] || supp=${option#suppressions=}
    done
    if [ -n "$supp" ] && [ -f "$supp" ]; then
        cp "$supp" "$work/bin/lsan.supp"
        export LSAN_OPTIONS=${LSAN_OPTIONS/"$supp"/$work/bin/lsan.supp}
    fi
fi
[ "$(id -u)" != 0 ] || chown -R 65534:65534 "$work"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work

# In the session: the Wayland output's pixel as #rrggbb.
output_pixel() { # X Y
    as_user env WAYLAND_DISPLAY=wayland-1 grim -g "$1,$2 1x1" -t ppm - 2>/dev/null |
        tail -c 3 | od -An -tx1 | tr -d ' \n' | sed 's/^/#/'
}
pixel_is() { # X Y COLOUR
    [ "$(output_pixel "$1" "$2")" = "$3" ]
}

WIN="" X=0 Y=0 W=0 H=0
session_runs() {
    (exec env -u DISPLAY -u WAYLAND_DISPLAY WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman "${run_as[@]}" sway -c "$work/sway.conf" >"$work/sway.log" 2>&1) &
    sway=$!
    wait_for 20 test -s "$work/display" || fail "sway did not start: $(tail -n 5 "$work/sway.log")" ||
        return
    DISPLAY=$(cat "$work/display")
    export DISPLAY
    wait_for 20 as_user xdpyinfo || fail "XWayland $DISPLAY does not answer" || return
}

window_shows() {
    (cd "$work/folder" && exec env DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
        LANG=pt_PT.UTF-8 LC_ALL=pt_PT.UTF-8 "${run_as[@]}" "$PROGRAM" \
        >"$work/folder/program.log" 2>&1) &
    pids+=($!)
    wait_for 10 find_window || fail "no window: $(cat "$work/folder/program.log")" || return
    wait_for 10 is_viewable "$WIN" || fail "the window is not shown" || return
    read -r X Y W H < <(as_user_geometry) || fail "no geometry" || return
    # Painted: the bare surface is gray.
    wait_for 10 pixel_is $((X + 250)) $((Y + 150)) "$GRAY" ||
        fail "the surface is $(output_pixel $((X + 250)) $((Y + 150))), not gray" || return
}
find_window() {
    WIN=$(as_user xdotool search --name '^Tivano Export$' 2>/dev/null | head -n 1)
    [ -n "$WIN" ]
}
is_viewable() { as_user xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
as_user_geometry() {
    as_user xwininfo -id "$WIN" | awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF }
        /^ *Height:/ { h = $NF }
        END { print x, y, w, h }'
}

corners_show_the_desktop() {
    local corner x y
    for corner in "1 1" "$((W - 2)) 1" "1 $((H - 2))" "$((W - 2)) $((H - 2))"; do
        read -r x y <<<"$corner"
        pixel_is $((X + x)) $((Y + y)) "$BACKGROUND" ||
            fail "the corner at $x,$y is $(output_pixel $((X + x)) $((Y + y))), not the desktop's $BACKGROUND" ||
            return
    done
    # The shape's edge: the window's own gray just inside the outline.
    pixel_is $((X + W - 1)) $((Y + H / 2)) "$GRAY" ||
        fail "the right edge is $(output_pixel $((X + W - 1)) $((Y + H / 2)))" || return
}

step "sway starts, headless, with XWayland" session_runs
step "the window shows on XWayland" window_shows
step "its cut corners show the desktop, not black" corners_show_the_desktop

report_steps "sway: $work/sway.log; program: $work/folder/program.log"
