#!/usr/bin/env bash
# The program on Wayland itself, as the start script starts it in a Wayland
# session, under a headless sway (wlroots, software rendering, no XWayland:
# a window that shows is a Wayland one) with waybar's tray as the
# StatusNotifierItem host on a D-Bus session bus of the test's own: the
# window and its cut corners (the output's pixels, read with grim), its
# drag, "_", the icon and a click on it, "Mostrar", a second start that
# brings forward the window another one covers (sway's tree says which
# window has the focus), and no warning of Qt's.
#   test_wayland.sh PROGRAM START_SCRIPT
# sway refuses to run as root: as root, everything runs as nobody, from
# copies in the test's own folder (the clone may be closed to others).
# Skipped (77) without sway, waybar, grim or Qt's Wayland platform.
set -euo pipefail

PROGRAM=$(readlink -f "${1:?program}")
START_SCRIPT=${2:?start script}
source "$(dirname "$0")/../../scripts/wait.sh"
source "$(dirname "$0")/steps.sh"
source "$(dirname "$0")/desktop.sh"
CLIENT_SOURCE=$(dirname "$0")/wayland_client.py
export PATH=/usr/bin:/bin

for tool in sway swaymsg waybar grim dbus-daemon gdbus dbus-send python3 sqlite3 setpriv; do
    command -v "$tool" >/dev/null ||
        { echo "SKIP: $tool is not installed (scripts/deps.sh lists it)"; exit 77; }
done
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
    { echo "SKIP: Qt's Wayland platform is not installed (qt6-wayland)"; exit 77; }

run_as=()
[ "$(id -u)" != 0 ] || run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
as_user() { "${run_as[@]}" "$@"; }
# desktop.sh's calls on the session bus, made as its user.
gdbus() { as_user env DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" /usr/bin/gdbus "$@"; }
dbus-send() { as_user env DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" /usr/bin/dbus-send "$@"; }

BACKGROUND='#3366cc'
GRAY='#808080'
BAR_HEIGHT=30
work=$(mktemp -d "${TMPDIR:-/tmp}/tivano-wayland.XXXXXX")
chmod 755 "$work"
pids=() sway="" bus=""
finish() {
    stop_programs
    exec 7>&- 2>/dev/null || true
    if [ -n "$sway" ]; then
        kill "$sway" 2>/dev/null || true
        wait "$sway" 2>/dev/null || true
    fi
    [ -z "$bus" ] || kill "$bus" 2>/dev/null || true
    leave_work
}
trap finish EXIT
end_on_signals

mkdir -m 700 "$work/runtime"
# The window takes the focus when a client asks with a valid token (sway's
# default only marks it urgent).
cat >"$work/sway.conf" <<EOF
xwayland disable
output HEADLESS-1 resolution 1280x800 bg $BACKGROUND solid_color
focus_on_window_activation focus
exec sh -c 'echo "\$WAYLAND_DISPLAY \$SWAYSOCK" >$work/display'
EOF
# waybar with its tray alone, along the bottom: the first icon's centre is
# half a bar from the bottom-left corner.
mkdir -p "$work/waybar"
cat >"$work/waybar/config" <<EOF
{ "position": "bottom", "height": $BAR_HEIGHT, "modules-left": ["tray"],
  "tray": { "icon-size": 20, "spacing": 4 } }
EOF
echo '* { font-size: 12px; } window#waybar { background: #202020; }' >"$work/waybar/style.css"
for folder in folder cover; do
    mkdir -m 700 "$work/$folder"
    sqlite3 "$work/$folder/punches.db" "CREATE TABLE other (x integer);"
    printf 'Driver=SQLite3;Database=%s/%s/punches.db\r\n' "$work" "$folder" >"$work/$folder/Tivano.UDL"
    printf '[OPCOES]\r\nFICHEIRO=.\\out\\M\r\n' >"$work/$folder/TivanoMarcacoes.ini"
done
# The start script beside the program, as the package installs them.
mkdir "$work/bin"
cp "$START_SCRIPT" "$work/bin/tivano-marcacoes"
cp "$PROGRAM" "$work/bin/TivanoMarcacoes"
chmod 755 "$work/bin/tivano-marcacoes" "$work/bin/TivanoMarcacoes"
CLIENT=$work/bin/wayland_client.py
cp "$CLIENT_SOURCE" "$CLIENT"
[ "$(id -u)" != 0 ] || chown -R 65534:65534 "$work"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work
unset DISPLAY

swaymsg_() { as_user env SWAYSOCK="$SWAYSOCK" swaymsg "$@"; }
# The tree's windows: "pid x y width height focused" a line.
windows() {
    swaymsg_ -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("pid"):
        r = node["rect"]
        print(node["pid"], r["x"], r["y"], r["width"], r["height"], int(node.get("focused", False)))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
shown() { windows | grep -q "^$1 "; } # PID
gone() { ! shown "$1"; }
focused() { windows | grep -q "^$1 .* 1$"; }
# The window of `app`: its place and size.
WX=0 WY=0 WW=0 WH=0
window_place() {
    local line
    line=$(windows | grep "^$app ") || return 1
    read -r _ WX WY WW WH _ <<<"$line"
}

# The output's pixel as #rrggbb.
output_pixel() { # X Y
    as_user env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" grim -g "$1,$2 1x1" -t ppm - 2>/dev/null |
        tail -c 3 | od -An -tx1 | tr -d ' \n' | sed 's/^/#/'
}
pixel_is() { [ "$(output_pixel "$1" "$2")" = "$3" ]; }

# The seat's pointer (wayland_client.py's), moved and pressed as a hand
# would: each command waits until sway has had it.
pointer_commands=0
pointer_do() { # COMMAND...
    echo "$*" >&7 || return
    pointer_commands=$((pointer_commands + 1))
    wait_for 10 grep -qx "done $pointer_commands" "$work/pointer.log"
}
pointer_at() { pointer_do move "$1" "$2"; }
click_at() { # X Y
    pointer_at "$1" "$2" && pointer_do press && pointer_do release
}

# Through the start script, in the session's environment: no
# QT_QPA_PLATFORM, no DISPLAY.
start_program() { # FOLDER [ENV...]
    local folder=$1
    shift
    (exec env -u QT_QPA_PLATFORM WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_SESSION_TYPE=wayland \
        "$@" LANG=pt_PT.UTF-8 LC_ALL=pt_PT.UTF-8 "${run_as[@]}" "$work/bin/tivano-marcacoes" \
        "$work/$folder" >>"$work/$folder/program.log" 2>&1) &
    app=$!
    pids+=("$app")
}

session_runs() {
    (exec env -u WAYLAND_DISPLAY WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman "${run_as[@]}" sway ${SWAY_DEBUG:+-d} -c "$work/sway.conf" >"$work/sway.log" 2>&1) &
    sway=$!
    wait_for 20 test -s "$work/display" || fail "sway did not start: $(tail -n 5 "$work/sway.log")" ||
        return
    read -r WAYLAND_DISPLAY SWAYSOCK <"$work/display"
    export WAYLAND_DISPLAY SWAYSOCK
    wait_for 10 swaymsg_ -t get_version || fail "sway does not answer on $SWAYSOCK" || return
    # Headless, the seat has no pointer until a client gives it one.
    mkfifo "$work/pointer.in"
    (exec "${run_as[@]}" env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" python3 "$CLIENT" pointer 1280 800 \
        <"$work/pointer.in" >"$work/pointer.log" 2>&1) &
    pids+=($!)
    exec 7>"$work/pointer.in"
    wait_for 10 grep -qx ready "$work/pointer.log" || fail "no pointer: $(cat "$work/pointer.log")"
}

tray_runs() {
    local address
    address=$(as_user dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/bus.pid") ||
        fail "no session bus" || return
    bus=$(cat "$work/bus.pid")
    export DBUS_SESSION_BUS_ADDRESS=$address
    (exec "${run_as[@]}" waybar -c "$work/waybar/config" -s "$work/waybar/style.css" \
        >"$work/waybar.log" 2>&1) &
    pids+=($!)
    wait_for 20 watcher_items || fail "waybar's tray does not answer: $(tail -n 5 "$work/waybar.log")"
}

icon_x() { echo $((BAR_HEIGHT / 2)); }
icon_y() { echo $((800 - BAR_HEIGHT / 2)); }
# Drawn: the bar's dark background no longer at the icon's centre.
icon_drawn() { ! pixel_is "$(icon_x)" "$(icon_y)" '#202020'; }

goes_into_the_tray() {
    start_program folder
    wait_for 20 item_registered || fail "no item in waybar's tray: $(cat "$work/folder/program.log")" ||
        return
    wait_for 10 gone "$app" || fail "the window is still on screen" || return
    wait_for 10 icon_drawn || fail "waybar shows no icon at $(icon_x),$(icon_y)"
}

a_click_on_the_icon_shows_it() {
    click_at "$(icon_x)" "$(icon_y)" || fail "no pointer" || return
    wait_for 10 shown "$app" || fail "a click on the icon did not show the window" || return
    wait_for 5 window_place || fail "no place"
}

corners_are_transparent() {
    local corner x y
    # Painted: the bare surface is gray.
    wait_for 10 pixel_is $((WX + 250)) $((WY + 150)) "$GRAY" ||
        fail "the surface is $(output_pixel $((WX + 250)) $((WY + 150))), not gray" || return
    for corner in "1 1" "$((WW - 2)) 1" "1 $((WH - 2))" "$((WW - 2)) $((WH - 2))"; do
        read -r x y <<<"$corner"
        pixel_is $((WX + x)) $((WY + y)) "$BACKGROUND" ||
            fail "the corner at $x,$y is $(output_pixel $((WX + x)) $((WY + y))), not the desktop's $BACKGROUND" ||
            return
    done
    pixel_is $((WX + WW - 1)) $((WY + WH / 2)) "$GRAY" ||
        fail "the right edge is $(output_pixel $((WX + WW - 1)) $((WY + WH / 2)))"
}

moved_by() { # DX DY
    local x=$WX y=$WY
    if window_place && ((WX == x + $1 && WY == y + $2)); then
        return 0
    fi
    WX=$x WY=$y
    return 1
}
# The move is the compositor's from the moment the program asks for it,
# which may come after the pointer moved on: the pointer is nudged until the
# window follows, and then it is dragged.
PX=0 PY=0
nudged_it() { # FROM-X
    PX=$((PX + 1))
    pointer_at "$PX" "$PY" && window_place && ((WX != $1))
}
drags_by_its_surface() {
    local x=$WX y=$WY
    # The bare surface between the labels and the buttons.
    PX=$((WX + 250)) PY=$((WY + 150))
    pointer_at "$PX" "$PY" && pointer_do press || fail "no pointer" || return
    wait_for 10 nudged_it "$x" || {
        pointer_do release
        fail "the window stays at $x,$y while the pointer moves with its button held"
        return
    }
    x=$WX y=$WY
    pointer_at $((PX + 60)) $((PY - 40))
    wait_for 10 moved_by 60 -40
    local moved=$?
    pointer_do release
    ((moved == 0)) || fail "the window is at $WX,$WY, not moved by 60,-40 from $x,$y"
}

minimize_button_hides_it() {
    window_place || fail "no window" || return
    # "_": the left one of the two title buttons at the top right.
    click_at $((WX + WW - 104 + 20)) $((WY + 27)) || fail "no pointer" || return
    wait_for 10 gone "$app" || fail "\"_\" did not hide the window" || return
    wait_for 10 item_registered || fail "no icon after \"_\""
}

mostrar_shows_it() {
    menu_event_show || fail "the menu's \"Mostrar\" was not taken" || return
    wait_for 10 shown "$app" || fail "\"Mostrar\" did not show the window"
}

second_start_focuses_the_covered_window() {
    local first=$app token
    # Another window over it, with the focus: a program in another folder,
    # without a tray, stays on screen.
    start_program cover DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
    local cover=$app
    app=$first
    wait_for 20 focused "$cover" || fail "the covering window has not the focus: $(windows)" || return
    wait_for 5 window_place || return
    local cx cy
    read -r _ cx cy _ < <(windows | grep "^$cover ")
    ((cx == WX && cy == WY)) || swaymsg_ "[pid=$cover]" move position "$WX" "$WY" >/dev/null
    # A launcher's token, handed to the second start as a launcher does.
    token=$(as_user env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" python3 "$CLIENT" token \
        pt.calvetra.TivanoMarcacoes) || fail "no activation token from sway" || return
    env -u QT_QPA_PLATFORM WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_SESSION_TYPE=wayland \
        XDG_ACTIVATION_TOKEN="$token" LANG=pt_PT.UTF-8 LC_ALL=pt_PT.UTF-8 "${run_as[@]}" \
        "$work/bin/tivano-marcacoes" "$work/folder" >"$work/second.log" 2>&1 ||
        fail "the second start ended with $?: $(cat "$work/second.log")" || return
    wait_for 10 focused "$first" || fail "the first window has not the focus: $(windows)"
}

no_qt_warning() {
    local file foreign
    for file in "$work/folder/program.log" "$work/cover/program.log" "$work/second.log"; do
        # The program's own lines begin with their date or name it; Qt's
        # ("qt.qpa.wayland: ...", "QWidget::...") do not.
        foreign=$(grep -Ev '^([0-9]{4}-[0-9]{2}-[0-9]{2} |(O )?TivanoMarcacoes)' "$file" || true)
        [ -z "$foreign" ] || fail "$(basename "$(dirname "$file")")/$(basename "$file"): $foreign" ||
            return
    done
}

step "sway starts, headless, without XWayland" session_runs
step "waybar's tray answers on the session bus" tray_runs
step "the window goes into waybar's tray, its icon drawn" goes_into_the_tray
step "a click on the icon shows the window" a_click_on_the_icon_shows_it
step "its cut corners show the desktop" corners_are_transparent
step "it is dragged by its bare surface" drags_by_its_surface
step "\"_\" hides it into the tray" minimize_button_hides_it
step "\"Mostrar\" in the icon's menu shows it" mostrar_shows_it
step "a second start brings forward the window another one covers" \
    second_start_focuses_the_covered_window
step "no warning of Qt's" no_qt_warning

report_steps "sway: $work/sway.log; waybar: $work/waybar.log; program: $work/folder/program.log"
