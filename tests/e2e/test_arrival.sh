#!/usr/bin/env bash
# What the operator finds after a failure, on two desktop sessions of the
# test's own (Xvfb, openbox, a D-Bus session bus with dunst):
# - "tray", with Xfce's panel (a StatusNotifierItem host): a failure while
#   the window is in the tray raises one notification and a second failure
#   replaces it; the icon brings the window back inside a screen that became
#   smaller meanwhile, the notification goes and the label shows the failure
#   again; an exception box does not open while the window is in the tray:
#   it waits for the window, and opens above it, with the focus, when the
#   notification brings the window back;
# - "plain", without a tray: a failure while the window is minimized, or on
#   another workspace, raises the notification; its action brings the
#   window back with the failure; a run that completes closes it.
# The failures come from the start minute: the whole takes four minutes.
#   test_arrival.sh PROGRAM XSESSION_SCRIPT XSHOT
set -euo pipefail

PROGRAM=${1:?program}
XSESSION=${2:?xsession.sh}
XSHOT=${3:?xshot}
source "$(dirname "$0")/xhelpers.sh"
source "$(dirname "$0")/steps.sh"
source "$(dirname "$0")/desktop.sh"

if [ "${TIVANO_E2E_ARRIVAL:-1}" = 0 ]; then
    echo "SKIP: TIVANO_E2E_ARRIVAL=0"
    exit 77
fi

TITLE='^Tivano Export$'
work=$(mktemp -d "${TMPDIR:-/tmp}/tivano-arrival.XXXXXX")
pids=() app="" RC="" WIN=""

finish() {
    stop_programs
    "$XSESSION" stop "$work/tray" >/dev/null 2>&1 || true
    "$XSESSION" stop "$work/plain" >/dev/null 2>&1 || true
    leave_work
}
trap finish EXIT
end_on_signals

# ---------------------------------------------------------------- sessions

TRAY_DISPLAY=$("$XSESSION" start-sni "$work/tray") || { echo "not ok - no tray session"; exit 1; }
PLAIN_DISPLAY=$("$XSESSION" start-sni "$work/plain" --no-host) ||
    { echo "not ok - no plain session"; exit 1; }
TRAY_BUS=$(cat "$work/tray/bus")
PLAIN_BUS=$(cat "$work/plain/bus")
# A command on one session: its display and its bus (dunstctl, gdbus).
on_tray() { DISPLAY=$TRAY_DISPLAY DBUS_SESSION_BUS_ADDRESS=$TRAY_BUS "$@"; }
on_plain() { DISPLAY=$PLAIN_DISPLAY DBUS_SESSION_BUS_ADDRESS=$PLAIN_BUS "$@"; }
# The screen shots of a failed step come from the tray session.
export DISPLAY=$TRAY_DISPLAY

# ---------------------------------------------------------------- fixture

# Three programs: A in the tray session; B (minimized) and C (on another
# workspace) in the plain one. Each database lacks the punch table: every
# run fails until it is made.
failing_folder() { # NAME
    local folder=$work/$1
    mkdir -p "$folder/out"
    sqlite3 "$folder/punches.db" "CREATE TABLE other (x integer);"
    printf 'Driver=SQLite3;Database=%s/punches.db\r\n' "$folder" >"$folder/Tivano.UDL"
}
make_punch_table() { # NAME
    sqlite3 "$work/$1/punches.db" <<SQL
CREATE TABLE marcacoes (id integer, dataval datetime, datahora datetime, sentido smallint,
                        empid integer, empname varchar(50), sentidochar varchar(10),
                        diasemana varchar(10));
INSERT INTO marcacoes VALUES (1, '$(day -2) 00:00:00.000', '$(day -2) 08:00:00.000', 1, 7,
                              'Ana', 'Entrada', 'Terça');
SQL
}
# The start minute K minutes after the test's first minute; DATA three days
# ago.
BASE=""
start_minute() { date -d "@$(($(date -d "$BASE" +%s) + $1 * 60))" +%H:%M; }
settings() { # NAME K
    printf '[OPCOES]\r\nINICIO=%s\r\nDATA=%s\r\nFICHEIRO=.\\out\\M\r\n' "$(start_minute "$2")" \
        "$(ddmmyyyy "$(day -3)")" >"$work/$1/TivanoMarcacoes.ini"
}
outcomes() { # NAME TEXT: how many journal lines of that outcome
    journal_lines "$work/$1/program.log" | grep -c " $2" || true
}
has_outcomes() { # NAME TEXT COUNT
    [ "$(outcomes "$1" "$2")" -ge "$3" ]
}
# A tick comes every minute after the first, a second after the start: the
# k-th falls in the start minute k.
ticked() { # NAME TEXT COUNT
    wait_for 80 has_outcomes "$@"
}

A_PID="" B_PID="" C_PID="" A_WIN="" B_WIN="" C_WIN=""
window_of() { # PID: the program's main window, mapped or not
    xdotool search --all --pid "$1" --name "$TITLE" 2>/dev/null | head -n 1
}
# Notifications on dunst's screen or waiting for it.
notifications() { echo $(($(dunstctl count displayed) + $(dunstctl count waiting))); }
notifications_are() { test "$(notifications)" = "$1"; }

# The outcome label (24, 98 in the window, 16 px white text) has text on it:
# white pixels in the middle of its line, where the bare window is gray.
label_shows_text() { # WINDOW
    local x y w h dx dy
    read -r x y w h < <(geometry "$1") || return 1
    for dy in 104 108 112; do
        for ((dx = 24; dx < 64; dx++)); do
            [ "$(pixel $((x + dx)) $((y + dy)))" != "#ffffff" ] || return 0
        done
    done
    return 1
}

inside_screen() { # WINDOW WIDTH HEIGHT
    local x y w h
    read -r x y w h < <(geometry "$1") || return 1
    ((x >= 0 && y >= 0 && x + w <= $2 && y + h <= $3))
}
at_place() { # WINDOW X Y
    local x y w h
    read -r x y w h < <(geometry "$1") && ((x == $2 && y == $3))
}
screen_is() { # WIDTHxHEIGHT
    xdpyinfo | grep -q "dimensions: *$1 pixels"
}
smaller_screen() {
    xrandr --newmode 1024x600 0 1024 0 0 0 600 0 0 0 2>/dev/null || true
    xrandr --addmode screen 1024x600 2>/dev/null || true
    xrandr --output screen --mode 1024x600
    wait_for 5 screen_is 1024x600
}

# The window ids in a property's list, as numbers, bottom first.
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-f]*'; }
above() { # UPPER LOWER: UPPER lies above LOWER
    local id seen_lower=0
    for id in $(stacking); do
        ((id == $2)) && seen_lower=1
        ((id == $1)) && return $((1 - seen_lower))
    done
    return 1
}
active_window() { xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*'; }
is_active() { # WINDOW
    local active
    active=$(active_window) && [ -n "$active" ] && ((active == $1))
}
transient_for() { # WINDOW
    xprop -id "$1" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*'
}
# The program's other window of that title: its message box.
BOX=""
find_box() { # PID MAIN
    local id
    for id in $(xdotool search --all --onlyvisible --pid "$1" --name "$TITLE" 2>/dev/null); do
        ((id != $2)) || continue
        BOX=$id
        return 0
    done
    return 1
}

# ---------------------------------------------------------------- steps

programs_start() {
    # The first tick comes a second after the start and the next ones a
    # minute apart: well before the end of a minute, each falls in the next.
    while (($(date +%-S) >= 40)); do sleep 1; done
    BASE=$(date +%H:%M)
    local name
    for name in A B C; do failing_folder "$name"; done
    settings A 1
    settings B 1
    settings C 2
    start_in "$work/A" DISPLAY="$TRAY_DISPLAY" DBUS_SESSION_BUS_ADDRESS="$TRAY_BUS"
    A_PID=$app
    start_in "$work/B" DISPLAY="$PLAIN_DISPLAY" DBUS_SESSION_BUS_ADDRESS="$PLAIN_BUS"
    B_PID=$app
    start_in "$work/C" DISPLAY="$PLAIN_DISPLAY" DBUS_SESSION_BUS_ADDRESS="$PLAIN_BUS"
    C_PID=$app
    wait_for 10 eval 'A_WIN=$(on_tray window_of "$A_PID"); [ -n "$A_WIN" ]' ||
        fail "no window of A" || return
    wait_for 10 eval 'B_WIN=$(on_plain window_of "$B_PID"); [ -n "$B_WIN" ]' ||
        fail "no window of B" || return
    wait_for 10 eval 'C_WIN=$(on_plain window_of "$C_PID"); [ -n "$C_WIN" ]' ||
        fail "no window of C" || return
    WIN=$A_WIN
    wait_for 10 on_tray in_tray || fail "A did not go into the tray" || return
    wait_for 10 on_plain is_iconified "$B_WIN" || fail "B was not minimized" || return
    wait_for 10 on_plain is_iconified "$C_WIN" || fail "C was not minimized" || return
}

# A is moved near the right edge of the 1280x800 screen and sent to the
# tray; the screen then becomes 1024x600.
moved_right_then_screen_shrinks() {
    app=$A_PID
    on_tray menu_event_show || fail "the menu's Event call failed" || return
    wait_for 5 on_tray is_viewable "$A_WIN" || fail "'Mostrar' did not show A" || return
    on_tray xdotool windowmove "$A_WIN" 780 300
    wait_for 5 on_tray at_place "$A_WIN" 780 300 ||
        fail "A is at $(on_tray geometry "$A_WIN"), not 780,300" || return
    on_tray xdotool windowminimize "$A_WIN"
    wait_for 5 on_tray in_tray || fail "A did not go back into the tray" || return
    on_tray smaller_screen || fail "the screen did not become 1024x600" || return
}

# C is shown, then sent to the second workspace while the first is shown.
to_another_workspace() {
    on_plain xdotool windowactivate "$C_WIN" 2>/dev/null || true
    wait_for 5 on_plain is_viewable "$C_WIN" || fail "C was not shown" || return
    on_plain xdotool set_desktop_for_window "$C_WIN" 1
    wait_for 5 eval '! on_plain is_viewable "$C_WIN"' ||
        fail "C is still on view on workspace $(on_plain xdotool get_desktop)" || return
    # Openbox marks the windows of other workspaces Iconic too; the window's
    # workspace tells them apart.
    on_plain xprop -id "$C_WIN" _NET_WM_DESKTOP | grep -q '= 1$' ||
        fail "C is not on the second workspace: $(on_plain xprop -id "$C_WIN" _NET_WM_DESKTOP)" ||
        return
}

failure_in_the_tray_is_heard() {
    ticked A 'Erro: ' 1 || fail "no failed run of A: $(cat "$work/A/program.log")" || return
    settings A 2
    wait_for 10 on_tray notifications_are 1 ||
        fail "$(on_tray notifications) notifications, not one" || return
    app=$A_PID
    on_tray item_property ToolTip | grep -qE "'Tivano Marc', '$(day 0) [0-9:]{8} Erro: .*\\\\nPasta: $work/A'" ||
        fail "the tip: $(on_tray item_property ToolTip)" || return
}

failure_while_minimized_is_heard() {
    ticked B 'Erro: ' 1 || fail "no failed run of B" || return
    wait_for 10 on_plain notifications_are 1 ||
        fail "$(on_plain notifications) notifications, not one" || return
    on_plain dunstctl action 0
    wait_for 5 on_plain is_viewable "$B_WIN" ||
        fail "the notification's action did not bring B back" || return
    ! on_plain is_iconified "$B_WIN" || fail "B is still minimized" || return
    wait_for 5 on_plain label_shows_text "$B_WIN" || fail "B's label shows nothing" || return
    wait_for 5 on_plain notifications_are 0 || fail "the notification stayed" || return
}

second_failure_replaces_the_notification() {
    ticked A 'Erro: ' 2 || fail "no second failed run of A" || return
    # The program answers after it has handled the outcome, and what it
    # asked of dunst then reaches dunst before what is asked now.
    app=$A_PID
    on_tray item_property Status >/dev/null || fail "A does not answer" || return
    on_tray notifications_are 1 || fail "$(on_tray notifications) notifications, not one" || return
}

icon_brings_the_window_back_inside() {
    on_tray click_tray_icon panel_icon_centre || fail "no Xfce panel at rest, or a tooltip stayed" ||
        return
    wait_for 5 on_tray is_viewable "$A_WIN" || fail "a click on the icon did not show A" || return
    wait_for 5 on_tray inside_screen "$A_WIN" 1024 600 ||
        fail "A is at $(on_tray geometry "$A_WIN"), off the 1024x600 screen" || return
    wait_for 5 on_tray notifications_are 0 || fail "the notification stayed" || return
    wait_for 5 on_tray label_shows_text "$A_WIN" || fail "A's label shows nothing" || return
}

failure_on_another_workspace_is_heard() {
    ticked C 'Erro: ' 1 || fail "no failed run of C" || return
    wait_for 10 on_plain notifications_are 1 ||
        fail "$(on_plain notifications) notifications, not one" || return
    make_punch_table C
    settings C 3
}

box_comes_above_the_window() {
    make_punch_table A
    settings A 3
    # DATA cannot be written after the export: the run's failure, and the
    # box that an exception gets.
    chmod a-w "$work/A/TivanoMarcacoes.ini"
    on_tray xdotool windowminimize "$A_WIN"
    wait_for 5 on_tray in_tray || fail "A did not go into the tray" || return
    ticked A 'Erro: Unable to write to ./TivanoMarcacoes.ini' 1 ||
        fail "no failure to store DATA: $(journal_lines "$work/A/program.log")" || return
    wait_for 10 on_tray notifications_are 1 || fail "no notification of the report" || return
    ! on_tray find_box "$A_PID" "$A_WIN" || fail "a box opened while A was in the tray" || return
    on_tray dunstctl action 0
    wait_for 5 on_tray is_viewable "$A_WIN" || fail "the notification did not bring A back" || return
    wait_for 5 on_tray find_box "$A_PID" "$A_WIN" || fail "no box on A's return" || return
    local owner
    owner=$(on_tray transient_for "$BOX")
    [ -n "$owner" ] && ((owner == A_WIN)) ||
        fail "the box is transient for '$owner', not the window $A_WIN" || return
    wait_for 5 on_tray above "$BOX" "$A_WIN" || fail "the box is under the window" || return
    wait_for 5 on_tray is_active "$BOX" ||
        fail "the focus is on $(on_tray active_window), not the box $BOX" || return
    on_tray xdotool key --window "$BOX" Return
    wait_for 5 eval '! on_tray is_viewable "$BOX"' || fail "the box did not close" || return
}

completed_run_closes_the_notification() {
    ticked C 'Exportação concluida!' 1 ||
        fail "no good run of C: $(journal_lines "$work/C/program.log")" || return
    wait_for 5 on_plain notifications_are 0 || fail "the notification stayed" || return
}

step "the programs start: into the tray with a host, minimized without one" programs_start
step "a window moved near the right edge goes into the tray, and the screen becomes smaller" \
    moved_right_then_screen_shrinks
step "a window goes to another workspace" to_another_workspace
step "a failure in the tray raises a notification, and the tip tells the outcome" \
    failure_in_the_tray_is_heard
step "a failure while minimized without a tray raises a notification; its action brings the window back with the failure" \
    failure_while_minimized_is_heard
step "a second failure replaces the notification" second_failure_replaces_the_notification
step "the icon brings the window back inside the smaller screen, the notification goes, the label shows the failure" \
    icon_brings_the_window_back_inside
step "a failure on another workspace raises a notification" failure_on_another_workspace_is_heard
step "an exception box waits while the window is in the tray, and opens above it with the focus" \
    box_comes_above_the_window
step "a run that completes closes the notification" completed_run_closes_the_notification

report_steps "program output: $work/{A,B,C}/program.log"
