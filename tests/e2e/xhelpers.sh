# shellcheck shell=bash
# Helpers for driving a program on an X display as a user would: polling,
# windows found by title, the tray host's icons, mouse clicks and screen
# pixels. Sourced by the end-to-end scripts; they expect DISPLAY and XSHOT.

# wait_for SECONDS COMMAND...
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wait.sh"

# window_by_title REGEX: the id of the one window (mapped or not) of that title.
window_by_title() {
    xdotool search --name "$1" 2>/dev/null | head -n 1
}

# The window helpers take a window id. Never an empty one: `xwininfo -id ""`
# waits for someone to click a window.
window_info() { # WINDOW [xwininfo options]
    [ -n "$1" ] || return 1
    xwininfo "${@:2}" -id "$1" 2>/dev/null
}

# A window that a user can see: mapped and every ancestor mapped too.
is_viewable() {
    window_info "$1" | grep -q 'Map State: IsViewable'
}

# Still there, but not to be seen.
is_hidden() {
    window_info "$1" >/dev/null && ! is_viewable "$1"
}

# Iconified windows are unmapped too; they keep WM_STATE Iconic.
is_iconified() {
    [ -n "$1" ] && xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'
}

# A window that shows for a moment only can escape any polling; a watcher of
# the root's events sees its mapping however brief.
#   start_map_watch FILE: records them from now on (sets MAP_WATCH, the pid).
start_map_watch() {
    stop_map_watch
    xev -root -event substructure -event property >"$1" 2>&1 &
    MAP_WATCH=$!
    # Ready once it reports a property change of our own.
    local marker=_TIVANO_E2E_WATCH_$MAP_WATCH
    wait_for 5 watch_sees "$1" "$marker" || {
        stop_map_watch
        return 1
    }
    xprop -root -remove "$marker"
}
watch_sees() { # FILE MARKER
    xprop -root -f "$2" 8s -set "$2" ready && grep -aq "($2)" "$1"
}
stop_map_watch() {
    [ -n "${MAP_WATCH:-}" ] || return 0
    kill "$MAP_WATCH" 2>/dev/null || true
    wait "$MAP_WATCH" 2>/dev/null || true
    MAP_WATCH=""
}

# was_mapped WINDOW FILE: the watcher saw WINDOW mapped, itself or the window
# manager's frame it was reparented into.
was_mapped() {
    local id
    id=$(printf '0x%x' "$1")
    awk -v win="$id" '
        function window_field(key) {
            match($0, key " 0x[0-9a-f]+")
            return substr($0, RSTART + length(key) + 1, RLENGTH - length(key) - 1)
        }
        /^[A-Za-z]+ event/ { event = $1; next }
        event == "ReparentNotify" && window_field("window") == win { frames[window_field("parent")] }
        event == "MapNotify" && (window_field("window") == win || window_field("window") in frames) { found = 1 }
        END { exit !found }' "$2"
}

# geometry WINDOW: prints "X Y WIDTH HEIGHT" (absolute position).
geometry() {
    local info
    info=$(window_info "$1") || return 1
    awk '
        /Absolute upper-left X:/ { x = $NF }
        /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF }
        /^ *Height:/ { h = $NF }
        END { print x, y, w, h }' <<<"$info"
}

is_root() { # WINDOW (any number format)
    local root
    root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
    [ -n "$1" ] && (($1 == root))
}

# The parent of WINDOW: the window manager's frame when it reparented it.
parent_of() {
    window_info "$1" -tree | awk '/Parent window id:/ { print $4 }'
}

# The tray host's windows (trayer): top-level windows named "panel". It may
# keep more than one (an empty one beside the one holding the icons).
tray_hosts() {
    xdotool search --class '^trayer$' 2>/dev/null | while read -r id; do
        xprop -id "$id" WM_NAME 2>/dev/null | grep -q '"panel"' && echo "$id"
    done
}

# The window trees of the tray host; fails unless there is one and every one
# could be read whole.
tray_tree() {
    local hosts host
    hosts=$(tray_hosts)
    [ -n "$hosts" ] || return 1
    for host in $hosts; do
        window_info "$host" -tree || return 1
    done
}

# tray_icon NAME: prints "X Y WIDTH HEIGHT" of the icon window of that name
# and class embedded anywhere below the tray host; fails when there is none.
tray_icon() {
    local tree
    tree=$(tray_tree) || return 1
    # Lines read: 0x400010 "NAME": ("NAME" "NAME")  22x22+0+0  +1257+777
    awk -v name="\"$1\"" '
        $2 == name ":" && $4 == name ")" {
            split($5, size, /[x+]/); split($6, pos, /\+/)
            print pos[2], pos[3], size[1], size[2]; found = 1; exit
        }
        END { exit !found }' <<<"$tree"
}

has_tray_icon() { # NAME
    tray_icon "$1" >/dev/null
}

# The tray host is there and holds no icon of that name.
no_tray_icon() { # NAME
    tray_tree >/dev/null && ! has_tray_icon "$1"
}

# Mouse input at absolute screen positions. No --sync: it never returns for a
# position the pointer cannot reach, and the server keeps the events' order.
click_at() { # X Y
    xdotool mousemove "$1" "$2" click 1
}

double_click_at() { # X Y
    xdotool mousemove "$1" "$2" click --repeat 2 --delay 120 1
}

ctrl_click_at() { # X Y
    xdotool mousemove "$1" "$2" keydown ctrl click 1 keyup ctrl
}

# A tooltip on screen: a mapped window of the type tooltip among the root's
# children (a panel's, or Qt's over an XEmbed icon).
tooltip_shown() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }'); do
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP ||
            continue
        is_viewable "$id" && return 0
    done
    return 1
}
no_tooltip_shown() { ! tooltip_shown; }

# FUNCTION's answer (an icon's centre) twice the same: the panel has
# settled. Sets ICON_AT.
ICON_AT=""
icon_settled() { # FUNCTION
    local first
    first=$("$1") || return 1
    ICON_AT=$("$1") && [ "$ICON_AT" = "$first" ]
}

# click_tray_icon FUNCTION [double]: a click (or a double click) on the icon
# whose centre "X Y" FUNCTION prints, when what the click needs is there:
# the pointer away from the panel (at the screen's left edge, where no
# window of the tests lies) and no tooltip on screen, which could cover the
# icon or take the click, and the icon at rest. The click follows at once,
# before a tooltip's delay.
click_tray_icon() {
    xdotool mousemove 2 300
    wait_for 10 no_tooltip_shown || return 1
    wait_for 10 icon_settled "$1" || return 1
    local x y
    read -r x y <<<"$ICON_AT"
    if [ "${2:-}" = double ]; then
        double_click_at "$x" "$y"
    else
        click_at "$x" "$y"
    fi
}

# drag_window WINDOW X Y DX DY: press at X,Y, move by DX,DY in ten steps and
# release. The window manager moves the window once it has taken the
# pointer; each step waits for its answer (the window at a new place), up to
# a second, so that a loaded machine does not outrun it. Motions sent before
# it took the pointer are lost to the move, as they would be for a person.
drag_window() {
    local win=$1 x=$2 y=$3 dx=$4 dy=$5 step before
    xdotool mousemove "$x" "$y" mousedown 1
    for step in 1 2 3 4 5 6 7 8 9 10; do
        before=$(geometry "$win") || break
        xdotool mousemove $((x + dx * step / 10)) $((y + dy * step / 10))
        wait_for 1 geometry_differs "$win" "$before" || true
    done
    xdotool mouseup 1
}
geometry_differs() { # WINDOW "X Y W H"
    local now
    now=$(geometry "$1") && [ "$now" != "$2" ]
}

# The window has come to rest: five readings in a row, each an X round trip,
# find it at the same place.
window_rests() { # WINDOW
    local first now i
    first=$(geometry "$1") || return 1
    for i in 1 2 3 4 5; do
        now=$(geometry "$1") || return 1
        [ "$now" = "$first" ] || return 1
    done
}

# moved_along MOVED WANTED: a drag of WANTED pixels on one axis moved the
# window MOVED pixels: in the same direction, at least 60% of the way and
# not beyond it (4 pixels of play).
moved_along() {
    local moved=$1 wanted=$2
    if ((wanted == 0)); then
        ((moved >= -4 && moved <= 4))
    elif ((wanted > 0)); then
        ((moved * 10 >= wanted * 6 && moved <= wanted + 4))
    else
        ((moved * 10 <= wanted * 6 && moved >= wanted - 4))
    fi
}

# pixel X Y: the screen's colour there as #rrggbb.
pixel() {
    "$XSHOT" --pixel "$1" "$2" 2>/dev/null
}

pixel_is_not() { # X Y COLOUR
    local colour
    colour=$(pixel "$1" "$2") && [ -n "$colour" ] && [ "$colour" != "$3" ]
}

# #rrggbb with equal red, green and blue.
is_gray() {
    [[ ${#1} == 7 && ${1:1:2} == "${1:3:2}" && ${1:3:2} == "${1:5:2}" ]]
}

screenshot() { # FILE
    "$XSHOT" "$1" 2>/dev/null
}

# The window at X Y WIDTH HEIGHT alone: xshot adds a margin of
# WINDOW_SHOT_MARGIN pixels on each side.
WINDOW_SHOT_MARGIN=4
window_screenshot() { # FILE X Y WIDTH HEIGHT
    "$XSHOT" --window "$2" "$3" "$4" "$5" "$1" 2>/dev/null
}

# "WIDTH x HEIGHT" of a PNG file.
png_size() {
    file -b "$1" | sed -n 's/^PNG image data, \([0-9]* x [0-9]*\),.*/\1/p'
}

# Two screenshots in a row are equal: whatever was to be painted is.
screen_settled() { # FOLDER for the two shots
    screenshot "$1/settle-a.png" && screenshot "$1/settle-b.png" &&
        cmp -s "$1/settle-a.png" "$1/settle-b.png"
}

# The X display test.sh started (TIVANO_TEST_DISPLAY) becomes DISPLAY; the
# script is skipped (exit 77) without one.
use_test_display() {
    if [ -z "${TIVANO_TEST_DISPLAY:-}" ]; then
        echo "SKIP: TIVANO_TEST_DISPLAY is not set (test.sh starts an X session and sets it)"
        exit 77
    fi
    export DISPLAY=$TIVANO_TEST_DISPLAY
    if ! xdpyinfo >/dev/null 2>&1; then
        echo "SKIP: the X display $DISPLAY does not answer"
        exit 77
    fi
}

# A program's process: gone, or a zombie waiting for us.
has_exited() { # PID
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
    [[ $state == Z* ]]
}

# Sets RC to the program's exit code once it has ended within SECONDS (in
# the calling shell: only the parent can collect it).
exit_within() { # SECONDS PID
    wait_for "$1" has_exited "$2" || return 1
    RC=0
    wait "$2" || RC=$?
}
