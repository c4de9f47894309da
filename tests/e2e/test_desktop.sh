#!/usr/bin/env bash
# The program on the desktops people use, against real hosts: a
# StatusNotifierItem host (Xfce's panel) and a notification server (dunst)
# on a D-Bus session bus of the X session, and trayer's XEmbed tray.
# - on the StatusNotifierItem host: the item's title, tip, category and menu;
#   a click on the icon and the menu's "Mostrar" bring the window back;
# - a failed run while in the tray raises one notification with the outcome
#   text and the failed state; activating it brings the window back; a good
#   run afterwards raises none and ends the failed state;
# - the journal lines of those runs, with no password in them;
# - a second start in the folder shows the window and ends with status 0;
# - a DATA later than yesterday: the warning on the run's journal line and
#   in one notification;
# - a host that comes after the program, on each kind: the window goes into
#   it by itself, and comes back minimized when the host goes.
#   test_desktop.sh PROGRAM XSESSION_SCRIPT XSHOT
# Sessions: TIVANO_TEST_SNI_DISPLAY and TIVANO_TEST_SNI_BUS (test.sh starts
# them; skipped, exit 77, without them); the late hosts get private sessions.
set -euo pipefail

PROGRAM=${1:?program}
XSESSION=${2:?xsession.sh}
XSHOT=${3:?xshot}
source "$(dirname "$0")/xhelpers.sh"
source "$(dirname "$0")/steps.sh"
source "$(dirname "$0")/desktop.sh"

if [ -z "${TIVANO_TEST_SNI_DISPLAY:-}" ] || [ -z "${TIVANO_TEST_SNI_BUS:-}" ]; then
    echo "SKIP: TIVANO_TEST_SNI_DISPLAY/TIVANO_TEST_SNI_BUS are not set" \
        "(test.sh starts a session with a StatusNotifierItem host and sets them)"
    exit 77
fi
export DISPLAY=$TIVANO_TEST_SNI_DISPLAY DBUS_SESSION_BUS_ADDRESS=$TIVANO_TEST_SNI_BUS
xdpyinfo >/dev/null 2>&1 || { echo "SKIP: the X display $DISPLAY does not answer"; exit 77; }

TITLE='^Tivano Export$'
SECRET=Segredo-7731 # a password in the connection: never in a line

work=$(mktemp -d "${TMPDIR:-/tmp}/tivano-desktop.XXXXXX")
pids=() app="" RC="" WIN=""
private_sessions=()

finish() {
    local session
    stop_programs
    for session in "${private_sessions[@]}"; do
        "$XSESSION" stop "$session" >/dev/null 2>&1 || true
    done
    leave_work
}
trap finish EXIT
end_on_signals

# ---------------------------------------------------------------- fixture

# A database without the punch table: every run fails until it is made.
make_fixture() {
    mkdir -p "$work/out"
    sqlite3 "$work/punches.db" "CREATE TABLE other (x integer);"
    printf 'Driver=SQLite3;Database=%s/punches.db;PWD=%s\r\n' "$work" "$SECRET" >"$work/Tivano.UDL"
}
make_punch_table() {
    sqlite3 "$work/punches.db" <<SQL
CREATE TABLE marcacoes (id integer, dataval datetime, datahora datetime, sentido smallint,
                        empid integer, empname varchar(50), sentidochar varchar(10),
                        diasemana varchar(10));
INSERT INTO marcacoes VALUES (1, '$(day -2) 00:00:00.000', '$(day -2) 08:00:00.000', 1, 7,
                              'Ana', 'Entrada', 'Terça');
INSERT INTO marcacoes VALUES (2, '$(day -1) 00:00:00.000', '$(day -1) 17:00:00.000', 2, 7,
                              'Ana', 'Saída', 'Quarta');
SQL
}
# Settings whose start minute is MINUTE (HH:MM), the last day exported three
# days ago: a run covers the last two days.
settings() { # MINUTE
    printf '[OPCOES]\r\nINICIO=%s\r\nDATA=%s\r\nFICHEIRO=.\\out\\M\r\n' "$1" \
        "$(ddmmyyyy "$(day -3)")" >"$work/TivanoMarcacoes.ini"
}

# ---------------------------------------------------------------- steps

# The run at the first tick fails while the window is in the tray.
START_MINUTE=""
item_shows_what_the_host_needs() {
    # The first tick comes a second after the window shows: keep clear of
    # the end of a minute so that the start minute is still the current one.
    while (($(date +%-S) >= 40)); do sleep 1; done
    START_MINUTE=$(date +%H:%M)
    settings "$START_MINUTE"
    dunstctl close-all
    HISTORY0=$(notifications_in_history)
    start_in "$work"
    wait_for 10 find_window || fail "no window titled 'Tivano Export'" || return
    wait_for 10 item_registered || fail "no item registered with the watcher: $(watcher_items)" || return
    wait_for 5 in_tray || fail "the window did not go into the tray" || return
    local p expected
    for p in "Title|(<'Tivano Export'>,)" "Category|(<'ApplicationStatus'>,)" \
        "Menu|(<objectpath '/MenuBar'>,)" "ItemIsMenu|(<false>,)"; do
        expected=${p#*|}
        [ "$(item_property "${p%%|*}")" = "$expected" ] ||
            fail "${p%%|*} is $(item_property "${p%%|*}"), not $expected" || return
    done
    # The tip: the hint as its title, the working folder at the end of its
    # body (after the first run's outcome, once that has come).
    item_property ToolTip | grep -qE "'Tivano Marc', '(.*\\\\n)?Pasta: $work'" ||
        fail "tip: $(item_property ToolTip)" || return
    item_property IconPixmap | grep -q '(16, 16, \[byte' || fail "no 16x16 icon" || return
    dbus-send --session --print-reply --dest="$(item_service)" /MenuBar \
        com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string: |
        grep -q 'string "Mostrar"' || fail "no 'Mostrar' in the menu" || return
}

FAILED_TEXT="" FAILED_ICON=""
failed_run_is_heard() {
    wait_for 15 grep -q ' Erro: ' "$work/program.log" ||
        fail "no journal line of the failed run: $(cat "$work/program.log")" || return
    FAILED_TEXT=$(journal_lines "$work/program.log" | grep ' Erro: ' | head -n 1 |
        sed -E 's/^[0-9-]+ [0-9:]+ //; s/ \(dia.*\)$//')
    wait_for 10 test "$(notifications_displayed)" = 1 ||
        fail "$(notifications_displayed) notifications shown, not one" || return
    wait_for 5 item_status_is NeedsAttention || fail "status $(item_property Status)" || return
    FAILED_ICON=$(item_property IconPixmap | md5sum)
    # The tip's body: the outcome with its date and time, then the folder.
    item_property ToolTip | grep -qE "'Tivano Marc', '$(day 0) [0-9:]{8} Erro: .*\\\\nPasta: $work'" ||
        fail "tip after the failure: $(item_property ToolTip)" || return
    in_tray || fail "the window left the tray" || return
    # The notification's action ("Mostrar") brings the window back.
    dunstctl action 0
    wait_for 5 is_viewable "$WIN" || fail "activating the notification did not show the window" || return
    dunstctl close-all
    wait_for 5 test "$(notifications_in_history)" = $((HISTORY0 + 1)) ||
        fail "$(($(notifications_in_history) - HISTORY0)) notifications raised, not one" || return
    history_bodies | grep -qxF "$FAILED_TEXT" ||
        fail "no notification reads '$FAILED_TEXT': $(history_bodies)" || return
}

failed_run_journal_line() {
    local line
    line=$(journal_lines "$work/program.log" | grep ' Erro: ')
    [[ $line =~ ^[0-9-]{10}\ [0-9:]{8}\ Erro:\ .*\ \(dias\ $(day -2)\ a\ $(day -1)\;\ 0\ marcações\ escritas\;\ falhou\ no\ dia\ $(day -2)\)$ ]] ||
        fail "the failed run's line reads: $line" || return
}

# Between ticks nothing wakes the program: no thread of it wakes up, and it
# neither sends nor is sent anything on the bus. (Asking for tray hosts
# every second woke three threads and sent a call each second.) The next
# tick is most of a minute away.
wakeups() { # PID: voluntary context switches of all its threads
    cat "/proc/$1/task/"*/status | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'
}
bus_name_of() { # PID: the program's unique name on the session bus
    local name
    for name in $(dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.ListNames | grep -o '":[0-9.]*"' | tr -d '"'); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null |
            grep -q "uint32 $1\$" && echo "$name" && return 0
    done
    return 1
}
idle_program_wakes_for_nothing() {
    local name before after messages
    name=$(bus_name_of "$app")
    [ -n "$name" ] || fail "the program is not on the bus" || return
    dbus-monitor --session --monitor >"$work/bus.log" 2>&1 &
    local monitor=$!
    wait_for 5 grep -q NameAcquired "$work/bus.log" || fail "dbus-monitor did not start" || return
    before=$(wakeups "$app")
    sleep 3 # the span measured, not a wait for an answer
    after=$(wakeups "$app")
    kill "$monitor"
    wait "$monitor" 2>/dev/null || true
    messages=$(grep -cE "(sender|destination)=$name( |$)" "$work/bus.log" || true)
    ((after - before <= 2)) || fail "its threads woke $((after - before)) times in 3 s" || return
    [ "$messages" = 0 ] || fail "$messages bus messages to or from it in 3 s" || return
}

click_on_the_icon_shows_the_window() {
    xdotool windowminimize "$WIN"
    wait_for 5 in_tray || fail "the window manager's minimize did not hide it in the tray" || return
    click_tray_icon panel_icon_centre || fail "no Xfce panel at rest, or a tooltip stayed" || return
    wait_for 5 is_viewable "$WIN" || fail "a click on the icon at $ICON_AT did not show the window" ||
        return
}

mostrar_shows_the_window() {
    xdotool windowminimize "$WIN"
    wait_for 5 in_tray || fail "the window did not go into the tray" || return
    menu_event_show || fail "the menu's Event call failed" || return
    wait_for 5 is_viewable "$WIN" || fail "'Mostrar' did not show the window" || return
}

# The next tick comes a minute after the first: its minute becomes the start
# minute, and the punch table is there now.
good_run_is_not_notified() {
    xdotool windowminimize "$WIN"
    wait_for 5 in_tray || fail "the window did not go into the tray" || return
    dunstctl close-all
    local before
    before=$(notifications_in_history)
    make_punch_table
    settings "$(date -d "@$(($(date -d "$START_MINUTE" +%s) + 60))" +%H:%M)"
    wait_for 90 grep -q ' Exportação concluida!' "$work/program.log" ||
        fail "no good run within 90 s: $(journal_lines "$work/program.log")" || return
    wait_for 5 item_status_is Active || fail "status $(item_property Status)" || return
    [ "$(item_property IconPixmap | md5sum)" != "$FAILED_ICON" ] ||
        fail "the icon still shows the failed state" || return
    # The program answered the status after it handled the outcome: a
    # notification it raised then reached the bus first, and dunst sees it
    # before the count asked now.
    [ "$(notifications_displayed)" = 0 ] && [ "$(notifications_in_history)" = "$before" ] ||
        fail "the good run raised a notification" || return
    local line
    line=$(journal_lines "$work/program.log" | grep ' Exportação concluida!')
    [[ $line =~ ^[0-9-]{10}\ [0-9:]{8}\ Exportação\ concluida!\ \(dias\ $(day -2)\ a\ $(day -1)\;\ 2\ marcações\ escritas\)$ ]] ||
        fail "the good run's line reads: $line" || return
    ! grep -q "$SECRET" "$work/program.log" || fail "the password is in the output" || return
}

second_start_shows_the_window() {
    local first=$app
    in_tray || fail "the window is not in the tray" || return
    start_in "$work"
    exit_within 5 "$app" || fail "the second start still runs after 5 s" || return
    [ "$RC" = 0 ] || fail "the second start ended with status $RC" || return
    app=$first
    wait_for 5 is_viewable "$WIN" || fail "the window was not shown" || return
    ! has_exited "$first" || fail "the first program ended" || return
    kill -TERM "$first"
    exit_within 5 "$first" || fail "the program did not end on SIGTERM" || return
}

# DATA two days ahead (a clock that ran ahead): the run has nothing to do,
# and its journal line and one notification say which days may be
# incomplete; the label keeps its text.
late_data_is_heard() {
    local folder=$work/ahead
    mkdir -p "$folder/out"
    cp "$work/Tivano.UDL" "$folder/"
    while (($(date +%-S) >= 40)); do sleep 1; done
    printf '[OPCOES]\r\nINICIO=%s\r\nDATA=%s\r\nFICHEIRO=.\\out\\M\r\n' "$(date +%H:%M)" \
        "$(ddmmyyyy "$(day 2)")" >"$folder/TivanoMarcacoes.ini"
    dunstctl close-all
    local before warning
    before=$(notifications_in_history)
    warning="Aviso: DATA em ./TivanoMarcacoes.ini ($(ddmmyyyy "$(day 2)")) é posterior a ontem ($(day -1)): os dias $(day 0) a $(day 2) podem estar incompletos ou por exportar; corrija-a para o último dia exportado por inteiro"
    start_in "$folder"
    wait_for 15 grep -qF " Ultima data maior que o dia de ontem! (DATA $(day 2), ontem $(day -1)) $warning" "$folder/program.log" ||
        fail "no warning on the run's journal line: $(journal_lines "$folder/program.log")" || return
    wait_for 10 test "$(notifications_displayed)" = 1 ||
        fail "$(notifications_displayed) notifications shown, not one" || return
    dunstctl close-all
    wait_for 5 test "$(notifications_in_history)" = $((before + 1)) ||
        fail "$(($(notifications_in_history) - before)) notifications raised, not one" || return
    history_bodies | grep -qxF "$warning" ||
        fail "no notification reads the warning: $(history_bodies)" || return
    kill -TERM "$app"
    exit_within 5 "$app" || fail "the program did not end on SIGTERM" || return
}

# A session of KIND without its tray host; the host comes after the program.
late_host() { # KIND (start|start-sni)
    local session="$work/late-$1" display bus=""
    private_sessions+=("$session")
    display=$("$XSESSION" "$1" "$session" --no-host) || fail "no private session" || return
    [ -f "$session/bus" ] && bus=$(cat "$session/bus")
    # The XEmbed session has no bus at all.
    [ -n "$bus" ] || bus="unix:path=$session/no-bus"
    local folder="$work/late-$1-folder"
    mkdir -p "$folder"
    cp "$work/Tivano.UDL" "$folder/"
    printf '[OPCOES]\r\nFICHEIRO=.\\out\\M\r\n' >"$folder/TivanoMarcacoes.ini"
    start_in "$folder" DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus"
    late_host_steps "$session" "$display" "$bus" "$1"
}
late_host_steps() { # SESSION DISPLAY BUS KIND
    local -x DISPLAY=$2 DBUS_SESSION_BUS_ADDRESS=$3
    local kind=$4
    wait_for 10 find_window || fail "no window" || return
    wait_for 5 is_iconified "$WIN" || fail "without a host the window was not minimized" || return
    "$XSESSION" host "$1" || fail "the host did not start" || return
    wait_for 10 in_tray || fail "the window did not go into the late host's tray" || return
    icon_there || fail "no icon in the late host" || return
    "$XSESSION" host-stop "$1"
    wait_for 10 is_iconified "$WIN" || fail "the host went and the window stayed hidden" || return
    "$XSESSION" host "$1" || fail "the host did not start again" || return
    wait_for 10 in_tray || fail "the window did not go into the returning host's tray" || return
    icon_there || fail "no icon in the returning host" || return
    kill -TERM "$app"
    exit_within 5 "$app" || fail "the program did not end on SIGTERM" || return
}
icon_there() {
    if [ "$kind" = start-sni ]; then
        wait_for 5 item_registered
    else
        wait_for 5 has_tray_icon TivanoMarcacoes
    fi
}
late_xembed_tray() { late_host start; }

# On the XEmbed display (trayer, no session bus): a failed run while in the
# tray shows a balloon beside the icon.
balloon_without_notification_service() {
    [ -n "${TIVANO_TEST_DISPLAY:-}" ] || fail "TIVANO_TEST_DISPLAY is not set" || return
    local -x DISPLAY=$TIVANO_TEST_DISPLAY
    local folder="$work/balloon"
    mkdir -p "$folder"
    cp "$work/Tivano.UDL" "$folder/"
    sqlite3 "$work/balloon.db" "CREATE TABLE other (x integer);"
    printf 'Driver=SQLite3;Database=%s/balloon.db\r\n' "$work" >"$folder/Tivano.UDL"
    while (($(date +%-S) >= 50)); do sleep 1; done
    printf '[OPCOES]\r\nINICIO=%s\r\nDATA=%s\r\nFICHEIRO=.\\out\\M\r\n' "$(date +%H:%M)" \
        "$(ddmmyyyy "$(day -3)")" >"$folder/TivanoMarcacoes.ini"
    start_in "$folder" DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/no-bus"
    wait_for 10 find_window || fail "no window" || return
    wait_for 10 grep -q ' Erro: ' "$folder/program.log" || fail "the run did not fail" || return
    in_tray || fail "the window is not in the tray" || return
    wait_for 5 shows_another_window "$WIN" || fail "no balloon beside the icon" || return
    kill -TERM "$app"
    exit_within 5 "$app" || fail "the program did not end on SIGTERM" || return
}
# A top-level window of the program's other than WINDOW is on screen (the
# icon itself lives inside the tray host's window).
shows_another_window() { # WINDOW
    local id w
    for id in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
        ((id != $1)) || continue
        is_root "$(parent_of "$id")" || continue
        read -r _ _ w _ < <(geometry "$id") || continue
        ((w > 60)) && return 0
    done
    return 1
}
late_sni_host() { late_host start-sni; }

make_fixture
step "the StatusNotifierItem shows its title, tip, category, icon and a 'Mostrar' menu" \
    item_shows_what_the_host_needs
step "a failed run in the tray raises one notification; activating it shows the window" \
    failed_run_is_heard
step "the failed run's journal line names its days and the failing day" failed_run_journal_line
step "between ticks the idle program wakes for nothing: no thread, no bus message" \
    idle_program_wakes_for_nothing
step "a click on the icon in Xfce's panel brings the window back" \
    click_on_the_icon_shows_the_window
step "the menu's 'Mostrar', called over D-Bus, brings the window back" mostrar_shows_the_window
step "a good run in the tray raises no notification and ends the failed state" \
    good_run_is_not_notified
step "a second start in the folder shows the window and ends with status 0" \
    second_start_shows_the_window
step "a DATA later than yesterday is on the run's journal line and in one notification" \
    late_data_is_heard
step "an XEmbed tray that comes late gets the window, and gives it back when it goes" \
    late_xembed_tray
step "a StatusNotifierItem host that comes late gets the window, and gives it back when it goes" \
    late_sni_host
step "without a notification service, a failed run in an XEmbed tray shows a balloon" \
    balloon_without_notification_service

report_steps "program output: $work/program.log"
