#!/usr/bin/env bash
# How the program ends, as the system ends it: a second program started in
# the same folder shows the running one's window and goes (and says so when
# that one does not answer); SIGTERM, SIGINT and SIGHUP in the middle
# of a catch-up stop the export as "Interromper..." would and end the
# program; the X server going away in the middle of one ends it too. In
# every case the days written whole keep their files, the day in progress
# keeps its earlier file, no temporary file is left, DATA does not move and
# no icon stays in the tray.
#   test_endings.sh PROGRAM XSESSION_SCRIPT
# Display: TIVANO_TEST_DISPLAY (skipped, exit 77, without one).
set -euo pipefail

PROGRAM=${1:?program}
XSESSION=${2:?xsession.sh}
source "$(dirname "$0")/xhelpers.sh"
source "$(dirname "$0")/steps.sh"

use_test_display

ICON=TivanoMarcacoes
DAYS=30              # days of the catch-up
PUNCHES_A_DAY=15000  # enough for the export to be under way for a while

work=$(mktemp -d "${TMPDIR:-/tmp}/tivano-endings.XXXXXX")
pids=() app="" RC="" PREVIOUS=""

finish() {
    local pid
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    [ -d "$work/private-x" ] && "$XSESSION" stop "$work/private-x" >/dev/null 2>&1 || true
    leave_work
}
trap finish EXIT
end_on_signals

# ---------------------------------------------------------------- fixture

day() { date -d "$1 days" +%F; }
ymd() { date -d "$1" +%Y%m%d; }
FIRST=$(day -$DAYS)
BEFORE_FIRST=$(date -d "$FIRST -1 day" +%d/%m/%Y)

make_database() {
    sqlite3 "$work/punches.db" <<SQL
CREATE TABLE marcacoes (id integer, dataval datetime, datahora datetime, sentido smallint,
                        empid integer, empname varchar(50), sentidochar varchar(10),
                        diasemana varchar(10));
WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < $DAYS),
     p(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM p WHERE i < $PUNCHES_A_DAY)
INSERT INTO marcacoes
SELECT n * 100000 + i, date('$FIRST', '+' || (n - 1) || ' days') || ' 00:00:00.000',
       date('$FIRST', '+' || (n - 1) || ' days') || ' 08:00:00.000', 1, i,
       'José Gonçalves ' || i, 'Entrada', 'Terça'
FROM d, p;
SQL
}

# A folder of its own for each case: the database, the connection, settings
# whose start minute is now, and an earlier file for every day.
prepare_folder() { # FOLDER
    local folder=$1 n
    mkdir -p "$folder/out"
    printf 'Driver=SQLite3;Database=%s/punches.db\r\n' "$work" >"$folder/Tivano.UDL"
    for n in $(seq 0 $((DAYS - 1))); do
        printf 'earlier\r\n' >"$folder/out/M-$(ymd "$FIRST +$n day").csv"
    done
}
settings_starting_now() { # FOLDER
    # The first tick comes a second after the window shows: keep clear of
    # the end of a minute so that the start minute is still the current one.
    while (($(date +%-S) >= 45)); do sleep 1; done
    printf '[OPCOES]\r\nINICIO=%s\r\nDATA=%s\r\nFICHEIRO=.\\out\\M\r\n' "$(date +%H:%M)" \
        "$BEFORE_FIRST" >"$1/TivanoMarcacoes.ini"
}

start_in() { # FOLDER [DISPLAY]
    # No session bus: the tray is the display's XEmbed one.
    (cd "$1" && exec env DISPLAY="${2:-$DISPLAY}" DBUS_SESSION_BUS_ADDRESS="unix:path=$1/no-bus" \
        LANG=pt_PT.UTF-8 LC_ALL=pt_PT.UTF-8 "$PROGRAM" >>"$1/program.log" 2>&1) &
    app=$!
    pids+=("$app")
}

first_day_written() { # FOLDER
    [ "$(wc -l <"$1/out/M-$(ymd "$FIRST").csv")" -gt 1 ]
}

# What an export stopped in the middle leaves: whole days, then the days
# not reached with their earlier file; no temporary file; DATA as it was.
stopped_cleanly() { # FOLDER
    local folder=$1 n name lines whole=0 untouched=0 reached_end=0
    for n in $(seq 0 $((DAYS - 1))); do
        name="$folder/out/M-$(ymd "$FIRST +$n day").csv"
        lines=$(wc -l <"$name")
        if [ "$(cat "$name")" = $'earlier\r' ]; then
            untouched=$((untouched + 1))
            reached_end=1
        elif ((reached_end == 0 && lines == PUNCHES_A_DAY + 1)); then
            whole=$((whole + 1))
        else
            fail "day file $(basename "$name") has $lines lines" || return
        fi
    done
    ((whole >= 1 && untouched >= 1)) || fail "$whole whole days, $untouched untouched" || return
    local temporary
    temporary=$(find "$folder" -name '.*.tmp')
    [ -z "$temporary" ] || fail "temporary files left: $temporary" || return
    grep -q "^DATA=$BEFORE_FIRST" "$folder/TivanoMarcacoes.ini" ||
        fail "DATA moved: $(tr '\r\n' '| ' <"$folder/TivanoMarcacoes.ini")" || return
}

# ---------------------------------------------------------------- steps

# Sets BOX, a window of the program `app` (the message box of a program that
# has no main window).
find_box() {
    BOX=$(xdotool search --all --pid "$app" --name '^Tivano Export$' 2>/dev/null | head -n 1)
    [ -n "$BOX" ] && is_viewable "$BOX"
}

# A second start in the folder of a running program shows that program's
# window and ends with status 0; the first goes on.
second_start_hands_over() {
    local folder="$work/twice" first
    prepare_folder "$folder"
    printf '[OPCOES]\r\nFICHEIRO=.\\out\\M\r\n' >"$folder/TivanoMarcacoes.ini"
    start_in "$folder"
    first=$app
    wait_for 10 has_tray_icon "$ICON" || fail "the first program shows no icon" || return
    local window
    window=$(xdotool search --all --pid "$first" --name '^Tivano Export$' | head -n 1)
    is_hidden "$window" || fail "the first program's window is not hidden" || return
    start_in "$folder"
    exit_within 5 "$app" || fail "the second program still runs after 5 s" || return
    [ "$RC" = 0 ] || fail "the second program's exit status is $RC" || return
    wait_for 5 is_viewable "$window" || fail "the first program's window was not shown" || return
    wait_for 3 no_tray_icon "$ICON" || fail "the icon stayed in the tray" || return
    ! has_exited "$first" || fail "the first program ended" || return
    PREVIOUS=$first
}

# A running program that does not answer: after 2 s the second start says
# so and ends with status 2. Once the first has ended, the folder is free.
second_start_without_answer_goes() {
    local folder="$work/twice" first=$PREVIOUS
    [ -n "$first" ] || fail "no first program" || return
    kill -STOP "$first"
    start_in "$folder"
    wait_for 10 find_box || { kill -CONT "$first"; fail "the second program showed no message box"; } ||
        return
    kill -CONT "$first"
    grep -q "Já há um TivanoMarcacoes a trabalhar nesta pasta" "$folder/program.log" ||
        fail "no word of the folder in use: $(cat "$folder/program.log")" || return
    xdotool windowactivate --sync "$BOX" key Return 2>/dev/null || xdotool key --window "$BOX" Return
    exit_within 5 "$app" || fail "the second program still runs after OK" || return
    [ "$RC" = 2 ] || fail "the second program's exit status is $RC" || return
    ! has_exited "$first" || fail "the first program ended" || return
    kill -TERM "$first"
    exit_within 5 "$first" || fail "the first program did not end on SIGTERM" || return
    # Now the folder is free.
    start_in "$folder"
    wait_for 10 has_tray_icon "$ICON" || fail "a program after the first shows no icon" || return
    ! has_exited "$app" || fail "a program after the first could not start" || return
    kill -TERM "$app"
    exit_within 5 "$app" || fail "the third program did not end on SIGTERM" || return
    wait_for 3 no_tray_icon "$ICON" || fail "icon left in the tray" || return
}

signal_in_the_middle_of_a_catch_up() { # SIGNAL
    local folder="$work/$1"
    prepare_folder "$folder"
    settings_starting_now "$folder"
    start_in "$folder"
    wait_for 30 first_day_written "$folder" || fail "the catch-up did not begin" || return
    kill -"$1" "$app"
    exit_within 10 "$app" || fail "still running 10 s after SIG$1" || return
    [ "$RC" = 0 ] || fail "exit status $RC after SIG$1" || return
    wait_for 3 no_tray_icon "$ICON" || fail "icon left in the tray" || return
    stopped_cleanly "$folder" || return
    interrupted_in_the_journal "$folder"
}
# The journal line of the interrupted run: its days and the punches of the
# days written whole.
interrupted_in_the_journal() { # FOLDER
    local line days
    line=$(grep ' Exportação interrompida!' "$1/program.log") ||
        fail "no journal line of the interrupted run: $(cat "$1/program.log")" || return
    days=$(date -d "$FIRST" +%F)" a "$(day -1)
    [[ $line =~ ^[0-9-]{10}\ [0-9:]{8}\ Exportação\ interrompida!\ \(dias\ $days\;\ ([0-9]+)\ marcações\ escritas\)$ ]] ||
        fail "the interrupted run's line reads: $line" || return
    local punches=${BASH_REMATCH[1]}
    ((punches > 0 && punches % PUNCHES_A_DAY == 0)) ||
        fail "$punches punches written is not a number of whole days" || return
}
sigterm_stops_the_export() { signal_in_the_middle_of_a_catch_up TERM; }
sigint_stops_the_export() { signal_in_the_middle_of_a_catch_up INT; }
sighup_stops_the_export() { signal_in_the_middle_of_a_catch_up HUP; }

x_server_gone_in_the_middle_of_a_catch_up() {
    local folder="$work/x-gone" display
    prepare_folder "$folder"
    display=$("$XSESSION" start "$work/private-x") || fail "no private X session" || return
    settings_starting_now "$folder"
    start_in "$folder" "$display"
    wait_for 30 first_day_written "$folder" || fail "the catch-up did not begin" || return
    kill -TERM "$(cat "$work/private-x/xvfb.pid")"
    exit_within 60 "$app" || fail "still running 60 s after its X server went" || return
    [ "$RC" != 0 ] || fail "exit status 0 without an X server" || return
    "$XSESSION" stop "$work/private-x" >/dev/null 2>&1 || true
    stopped_cleanly "$folder"
}

make_database
step "a second start in the folder shows the running program's window and ends with 0" \
    second_start_hands_over
step "a second start whose running program does not answer says so and ends with 2" \
    second_start_without_answer_goes
step "SIGTERM in the middle of a catch-up stops it cleanly" sigterm_stops_the_export
step "SIGINT in the middle of a catch-up stops it cleanly" sigint_stops_the_export
step "SIGHUP in the middle of a catch-up stops it cleanly" sighup_stops_the_export
step "the X server going away in the middle of a catch-up leaves nothing half-written" \
    x_server_gone_in_the_middle_of_a_catch_up

report_steps
