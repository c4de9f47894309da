#!/usr/bin/env bash
# The whole program as its operator sees it, on a real X display with a
# window manager and a tray host: it goes into the tray by itself, comes back
# on a double click, is frameless and round-cornered, moves when dragged,
# exports on "Processar já" and for a typed day, runs the --day and
# --run-now started beside it, and leaves no icon behind when it ends by "X"
# or by SIGTERM.
#   test_program.sh PROGRAM XSHOT SCREENSHOT
# Display: TIVANO_TEST_DISPLAY (skipped, exit 77, without one). The screenshot
# of the window alone after an export goes to SCREENSHOT when
# TIVANO_SAVE_SCREENSHOT=1, else into the working folder.
set -euo pipefail

PROGRAM=${1:?program}
XSHOT=${2:?xshot}
SAVED_SCREENSHOT=${3:?screenshot path}
source "$(dirname "$0")/xhelpers.sh"
source "$(dirname "$0")/steps.sh"

use_test_display

TITLE='^Tivano Export$'
ICON=TivanoMarcacoes
# Offsets inside the window (the shape grows it beyond its 491x211 layout).
TITLE_PANEL_RIGHT_GAP=104 # the "_"/"X" panel is at (width-104, 15), 96x25
TITLE_BUTTON_Y=$((15 + 12))
PROCESSAR_X=$((384 + 48)) PROCESSAR_Y=$((170 + 16))
PICTURE_X=20 PICTURE_Y=25               # the 32x32 icon picture at (7, 12)
DATE_FIELD_X=$((387 + 47)) DATE_FIELD_Y=$((136 + 10))
SURFACE_X=200 SURFACE_Y=140             # bare gray surface

work=$(mktemp -d "${TMPDIR:-/tmp}/tivano-e2e.XXXXXX")
# The program under test and what the steps learn about it.
pids=() app="" RC=""
WIN="" X=0 Y=0 W=0 H=0 SHOWN_GEOMETRY=""
ICON_X=0 ICON_Y=0 ICON_W=0 ICON_H=0

finish() {
    stop_programs
    stop_map_watch
    leave_work
}
trap finish EXIT
end_on_signals

# ---------------------------------------------------------------- fixture

day() { date -d "$1 days" +%F; }          # YYYY-MM-DD, relative to today
ddmmyyyy() { date -d "$1" +%d/%m/%Y; }
weekday() { # the Portuguese weekday name, as the clock stores it
    local names=(Domingo Segunda Terça Quarta Quinta Sexta Sábado)
    echo "${names[$(date -d "$1" +%w)]}"
}
punch() { # ID DAY HH:MM:SS SENTIDO EMPID NAME SENTIDOCHAR
    printf "INSERT INTO marcacoes VALUES (%s, '%s 00:00:00.000', '%s %s.000', %s, %s, '%s', '%s', '%s');\n" \
        "$1" "$2" "$2" "$3" "$4" "$5" "$6" "$7" "$(weekday "$2")"
}

EARLIEST=$(day -5)
MANUAL_DAY=$(day -3)
YESTERDAY=$(day -1)
TODAY=$(day 0)

make_fixture() {
    mkdir -p "$work/out"
    {
        echo "CREATE TABLE marcacoes (id integer, dataval datetime, datahora datetime,
              sentido smallint, empid integer, empname varchar(50), sentidochar varchar(10),
              diasemana varchar(10));"
        punch 1 "$EARLIEST" 08:01:02 1 103 'José Gonçalves' Entrada
        punch 2 "$MANUAL_DAY" 17:30:00 2 104 'Ana Sofia' Saída
        punch 3 "$MANUAL_DAY" 08:00:00 1 104 'Ana Sofia' Entrada
        punch 4 "$(day -2)" 09:15:00 1 103 'José Gonçalves' Entrada
        punch 5 "$TODAY" 08:00:00 1 103 'José Gonçalves' Entrada
    } | sqlite3 "$work/punches.db"
    printf 'Driver=SQLite3;Database=%s/punches.db\r\n' "$work" >"$work/Tivano.UDL"
    # No INICIO: nothing runs on its own.
    printf '[OPCOES]\r\nFICHEIRO=.\\out\\MARCACOES\r\n' >"$work/TivanoMarcacoes.ini"
}

day_file() { echo "$work/out/MARCACOES-$(date -d "$1" +%Y%m%d).csv"; }

# ---------------------------------------------------------------- steps

start_program() {
    start_map_watch "$work/x-events.log" || return
    # No session bus: the tray is the display's XEmbed one.
    (cd "$work" && exec env DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
        LANG=pt_PT.UTF-8 LC_ALL=pt_PT.UTF-8 "$PROGRAM" \
        >>"$work/program.log" 2>&1) &
    app=$!
    pids+=("$app")
}

# Sets WIN, the program's window found by its title, once it has been mapped
# since the start. The window keeps its id while it lives; a search can miss
# it while other windows come and go, so it runs once per program instance.
window_was_shown() {
    WIN=""
    wait_for 10 find_window && wait_for 10 was_mapped "$WIN" "$work/x-events.log"
}
find_window() {
    WIN=$(window_by_title "$TITLE")
    [ -n "$WIN" ]
}

# Sets X Y W H from the window.
read_window() {
    local geometry
    geometry=$(geometry "$WIN") || return 1
    read -r X Y W H <<<"$geometry"
}

# Sets ICON_X ICON_Y ICON_W ICON_H from the program's tray icon.
find_icon() {
    local icon
    icon=$(tray_icon "$ICON") || return 1
    read -r ICON_X ICON_Y ICON_W ICON_H <<<"$icon"
}
icon_centre() {
    find_icon && echo $((ICON_X + ICON_W / 2)) $((ICON_Y + ICON_H / 2))
}

# The steps that act on the window need the one the first step found.
need_window() {
    window_info "$WIN" >/dev/null || fail "no program window" || return
}
need_shown_window() {
    need_window || return
    is_viewable "$WIN" || fail "the window is not shown" || return
    read_window || fail "window $WIN has gone" || return
}

restore_from_tray() {
    need_window || return
    wait_for 3 find_icon || fail "no tray icon to double click" || return
    click_tray_icon icon_centre double || fail "the icon did not settle, or a tooltip stayed" || return
    wait_for 5 is_viewable "$WIN" || fail "double click on the icon did not show the window" || return
    read_window || fail "window $WIN has gone" || return
}

hidden_in_tray() { # what "in the tray" means: checked after every hide
    is_hidden "$WIN" || fail "window still viewable" || return
    ! is_iconified "$WIN" || fail "window was iconified instead of hidden" || return
    wait_for 3 has_tray_icon "$ICON" || fail "no $ICON icon in the tray host" || return
}

near() { # ACTUAL EXPECTED TOLERANCE
    local d=$(($1 - $2))
    ((d >= -$3 && d <= $3))
}

# 1
window_shows_then_goes_to_tray() {
    start_program || fail "could not watch the display's events" || return
    window_was_shown || fail "no window titled 'Tivano Export' was mapped" || return
    stop_map_watch
    read_window || fail "window $WIN has gone" || return
    SHOWN_GEOMETRY="$X $Y $W $H"
    wait_for 3 is_hidden "$WIN" || fail "window still mapped 3 s after it showed" || return
    hidden_in_tray
}

# 2
tray_icon_is_embedded() {
    wait_for 3 tray_tree || fail "no tray host window 'panel' (class trayer)" || return
    wait_for 3 find_icon || fail "no $ICON window below the tray host" || return
    ((ICON_W > 0 && ICON_H > 0)) || fail "icon has no size (${ICON_W}x$ICON_H)" || return
    # trayer sits at the bottom-right edge of the 1280x800 screen.
    ((ICON_X >= 1280 - 200 && ICON_Y >= 800 - 24)) ||
        fail "icon at +$ICON_X+$ICON_Y is not in the tray at the bottom right" || return
}

# 3
double_click_restores() {
    restore_from_tray || return
    [ "$X $Y $W $H" = "$SHOWN_GEOMETRY" ] ||
        fail "window back at '$X $Y $W $H', was '$SHOWN_GEOMETRY'" || return
    wait_for 3 no_tray_icon "$ICON" || fail "icon still in the tray" || return
}

# 4
frameless_and_round() {
    need_shown_window || return
    local extents parent px py
    extents=$(xprop -id "$WIN" _NET_FRAME_EXTENTS)
    [[ $extents == *"not found"* || $extents == *"= 0, 0, 0, 0" ]] ||
        fail "window manager frame: $extents" || return
    parent=$(parent_of "$WIN")
    if ! is_root "$parent"; then
        read -r px py _ < <(geometry "$parent")
        [ "$px $py" = "$X $Y" ] || fail "frame at +$px+$py, window at +$X+$Y" || return
    fi
    local corner colour
    for corner in "$X $Y" "$((X + W - 1)) $Y" "$X $((Y + H - 1))" "$((X + W - 1)) $((Y + H - 1))"; do
        # shellcheck disable=SC2086
        colour=$(pixel $corner)
        [ "$colour" = "#000000" ] ||
            fail "corner pixel at $corner is $colour, not the black desktop" || return
    done
    colour=$(pixel $((X + 15)) $((Y + 15)))
    # The band runs from white to the window's gray: a gray, never black.
    is_gray "$colour" && [ "$colour" != "#000000" ] ||
        fail "pixel 15,15 inside is $colour, not the window's gray or its band" || return
    colour=$(pixel $((X + SURFACE_X)) $((Y + SURFACE_Y)))
    [ "$colour" = "#808080" ] || fail "bare surface at $SURFACE_X,$SURFACE_Y is $colour" || return
}

# 5
minimize_button_hides() {
    need_shown_window || return
    click_at $((X + W - TITLE_PANEL_RIGHT_GAP + 22)) $((Y + TITLE_BUTTON_Y))
    wait_for 3 is_hidden "$WIN" || fail "window still viewable after '_'" || return
    hidden_in_tray
}

# 6
drag_moves_window() {
    restore_from_tray || return
    local x0=$X y0=$Y
    drag_window "$WIN" $((X + SURFACE_X)) $((Y + SURFACE_Y)) 60 40
    wait_for 3 moved_from "$x0" "$y0" || fail "window stayed at +$x0+$y0" || return
    # The window manager ends the move when it sees the release; a press of
    # the next step before that would be lost to the move.
    wait_for 3 window_rests "$WIN" || fail "the window keeps moving after the release" || return
    read_window || fail "window $WIN has gone" || return
    moved_along $((X - x0)) 60 && moved_along $((Y - y0)) 40 ||
        fail "moved from +$x0+$y0 to +$X+$Y, by $((X - x0)),$((Y - y0)) for a drag of 60,40" ||
        return
}
moved_from() {
    read_window && [ "$X $Y" != "$1 $2" ]
}

# 7
processar_exports_up_to_yesterday() {
    need_shown_window || return
    click_at $((X + PROCESSAR_X)) $((Y + PROCESSAR_Y))
    local last
    last=$(ddmmyyyy "$YESTERDAY")
    wait_for 15 test -f "$(day_file "$YESTERDAY")" ||
        fail "no $(basename "$(day_file "$YESTERDAY")") after 'Processar já'" || return
    wait_for 5 grep -q "^DATA=$last"$'\r'"\$" "$work/TivanoMarcacoes.ini" ||
        fail "ini has no DATA=$last line: $(tr '\r\n' '| ' <"$work/TivanoMarcacoes.ini")" || return

    local d
    for d in -5 -4 -3 -2 -1; do
        [ -f "$(day_file "$(day "$d")")" ] || fail "no file for $(day "$d")" || return
    done
    [ ! -e "$(day_file "$TODAY")" ] || fail "today's punches were exported" || return

    # Windows-1252, CRLF: é is 0xE9, ç 0xE7.
    local expected weekday_cp1252
    weekday_cp1252=$(weekday "$EARLIEST" | iconv -f UTF-8 -t CP1252)
    expected=$(printf 'DATAVALOR;DATAHORA;CODMOV;SENTIDO;OPERADOR;NOME;DSEMANA\r\n%s;%s 08:01:02;1;Entrada;103;Jos\xe9 Gon\xe7alves;%s\r\n' \
        "$(ddmmyyyy "$EARLIEST")" "$(ddmmyyyy "$EARLIEST")" "$weekday_cp1252" | od -An -c)
    [ "$(od -An -c <"$(day_file "$EARLIEST")")" = "$expected" ] ||
        fail "earliest day's file differs: $(od -An -c <"$(day_file "$EARLIEST")" | tr -s ' \n' ' ')" || return

    local shot="$work/window.png"
    [ "${TIVANO_SAVE_SCREENSHOT:-0}" = 1 ] && shot=$SAVED_SCREENSHOT
    wait_for 3 screen_settled "$work" || true
    window_screenshot "$shot" "$X" "$Y" "$W" "$H" || fail "could not save the screenshot $shot" || return
    local size wanted="$((W + 2 * WINDOW_SHOT_MARGIN)) x $((H + 2 * WINDOW_SHOT_MARGIN))"
    size=$(png_size "$shot")
    [ "$size" = "$wanted" ] || fail "the screenshot is $size, not the window's $wanted" || return
    echo "# screenshot of the window after the export: $shot"
}

# 8
typed_day_is_exported_again() {
    need_shown_window || return
    local file before_colour typed
    file=$(day_file "$MANUAL_DAY")
    cp "$file" "$work/manual-day.before"
    rm -f "$work"/out/*.csv
    before_colour=$(pixel $((X + DATE_FIELD_X)) $((Y + DATE_FIELD_Y))) ||
        fail "could not read the screen" || return
    ctrl_click_at $((X + PICTURE_X)) $((Y + PICTURE_Y))
    wait_for 3 pixel_is_not $((X + DATE_FIELD_X)) $((Y + DATE_FIELD_Y)) "$before_colour" ||
        fail "Ctrl+click on the picture did not reveal the date field" || return

    # Day and month alone mean the current year.
    typed=$(date -d "$MANUAL_DAY" +%-d/%-m)
    [ "${MANUAL_DAY:0:4}" = "$(date +%Y)" ] || typed=$(ddmmyyyy "$MANUAL_DAY")
    xdotool type --delay 30 "$typed"
    xdotool key Return
    xdotool key Return
    wait_for 10 test -f "$file" || fail "typed '$typed' + Enter, Enter: no $(basename "$file")" || return
    cmp -s "$file" "$work/manual-day.before" || fail "the day's file differs from its first export" || return
    # A one-day run: no other day appears.
    ! wait_for 1 other_day_file "$file" || fail "other days exported: $(ls "$work/out")" || return
    grep -q "^DATA=$(ddmmyyyy "$YESTERDAY")"$'\r'"\$" "$work/TivanoMarcacoes.ini" ||
        fail "DATA changed by the manual run: $(tr '\r\n' '| ' <"$work/TivanoMarcacoes.ini")" || return
}
other_day_file() {
    local f
    for f in "$work"/out/*.csv; do [ "$f" != "$1" ] && [ -e "$f" ] && return 0; done
    return 1
}

# 9
beside_window() { # OPTION... : a one-shot start in the window's folder
    (cd "$work" && exec env DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
        LANG=pt_PT.UTF-8 LC_ALL=pt_PT.UTF-8 "$PROGRAM" "$@" 2>&1)
}
one_shots_are_run_by_the_window() {
    need_window || return
    local file out rc=0
    file=$(day_file "$MANUAL_DAY")
    rm -f "$work"/out/*.csv
    out=$(beside_window --day "$MANUAL_DAY") || rc=$?
    [ "$rc" = 0 ] || fail "--day: exit status $rc: $out" || return
    [[ "$out" == *" Exportação concluida! (dia $MANUAL_DAY; 2 marcações escritas)" ]] ||
        fail "--day printed: $out" || return
    cmp -s "$file" "$work/manual-day.before" || fail "the day's file differs from its first export" || return
    grep -q " Exportação concluida! (dia $MANUAL_DAY; " "$work/program.log" ||
        fail "the window's journal has no such run" || return
    # DATA is yesterday already: nothing to export, status 0.
    out=$(beside_window --run-now) || rc=$?
    [ "$rc" = 0 ] || fail "--run-now: exit status $rc: $out" || return
    [[ "$out" == *" Ultima data maior que o dia de ontem!"* ]] || fail "--run-now printed: $out" || return
    has_exited "$app" && fail "the window ended" || return 0
}

# 10
close_button_ends_program() {
    need_window || return
    if is_hidden "$WIN"; then restore_from_tray || return; fi
    click_at $((X + W - TITLE_PANEL_RIGHT_GAP + 47 + 25)) $((Y + TITLE_BUTTON_Y))
    exit_within 5 "$app" || fail "still running 5 s after 'X'" || return
    [ "$RC" = 0 ] || fail "exit code $RC" || return
    wait_for 3 no_tray_icon "$ICON" || fail "icon left in the tray" || return
}

# 11
sigterm_in_tray_ends_program() {
    start_program || fail "could not watch the display's events" || return
    window_was_shown || fail "second start: no window was mapped" || return
    stop_map_watch
    wait_for 3 is_hidden "$WIN" || fail "second start: window did not go to the tray" || return
    hidden_in_tray || return
    kill -TERM "$app"
    exit_within 5 "$app" || fail "still running 5 s after SIGTERM" || return
    [ "$RC" = 0 ] || fail "exit code $RC after SIGTERM" || return
    wait_for 3 no_tray_icon "$ICON" || fail "icon left in the tray" || return
}

# 12
start_minute_exports_on_its_own() {
    rm -f "$work"/out/*.csv
    # The first tick comes a second after the window shows: keep clear of the
    # end of a minute so that the start minute is still the current one.
    while (($(date +%-S) >= 45)); do sleep 1; done
    printf '[OPCOES]\r\nINICIO=%s\r\nFICHEIRO=.\\out\\MARCACOES\r\n' "$(date +%H:%M)" \
        >"$work/TivanoMarcacoes.ini"
    start_program || fail "could not watch the display's events" || return
    stop_map_watch
    wait_for 10 test -f "$(day_file "$YESTERDAY")" ||
        fail "no day file 10 s after a start in the INICIO minute" || return
    [ -f "$(day_file "$EARLIEST")" ] || fail "the catch-up did not start at the earliest punch" || return
    wait_for 5 grep -q "^DATA=$(ddmmyyyy "$YESTERDAY")" "$work/TivanoMarcacoes.ini" ||
        fail "DATA not recorded: $(tr '\r\n' '| ' <"$work/TivanoMarcacoes.ini")" || return
    kill -TERM "$app"
    exit_within 5 "$app" || fail "still running 5 s after SIGTERM" || return
}

make_fixture
step "the window shows, then goes into the tray by itself" window_shows_then_goes_to_tray
step "the tray icon is embedded in the tray host" tray_icon_is_embedded
step "a double click on the icon brings the window back in place" double_click_restores
step "the window is frameless with cut corners" frameless_and_round
step "'_' hides the window into the tray" minimize_button_hides
step "a drag on the surface moves the window" drag_moves_window
step "'Processar já' exports from the earliest punch day to yesterday" \
    processar_exports_up_to_yesterday
step "Ctrl+click, a typed day and Enter export that day again" typed_day_is_exported_again
step "--day and --run-now started beside the window are run by it" \
    one_shots_are_run_by_the_window
step "'X' ends the program and leaves no icon" close_button_ends_program
step "SIGTERM while in the tray ends the program and leaves no icon" sigterm_in_tray_ends_program
step "started in the INICIO minute it exports up to yesterday within seconds" \
    start_minute_exports_on_its_own

report_steps "program output: $work/program.log"
