#!/usr/bin/env bash
# Builds the program and starts it in FOLDER (a folder holding Tivano.UDL and
# TivanoMarcacoes.ini). Without FOLDER it prepares demo/: a SQLite punch
# database of about 60 days, its Tivano.UDL and a TivanoMarcacoes.ini whose
# start time is one minute ahead, so that the daily export happens before
# your eyes. Without a display it runs under Xvfb, waits for the export,
# lists the day files and saves a screenshot (demo/window.png).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
source scripts/deps.sh

folder=${1:-}
headless=0
[ -z "${DISPLAY:-}" ] && headless=1

packages=("${TIVANO_BUILD_PACKAGES[@]}")
[ $headless = 1 ] && packages+=(xvfb xauth openbox trayer x11-utils xdotool)
ensure_packages "${packages[@]}"

echo "Building..."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target TivanoMarcacoes xshot >build/run-build.log 2>&1 \
    || { tail -n 40 build/run-build.log >&2; exit 1; }

if [ -z "$folder" ]; then
    folder="$top/demo"
    if [ ! -f "$folder/punches.db" ]; then
        echo "Preparing the demo punch database in demo/..."
        mkdir -p "$folder"
        sqlite3 "$folder/punches.db" <scripts/demo.sql
    fi
    printf 'Driver=SQLite3;Database=%s/punches.db\r\n' "$folder" >"$folder/Tivano.UDL"
    start=$(date -d '+1 minute' +%H:%M)
    printf '; Tivano Export demo\r\n[OPCOES]\r\nINICIO=%s\r\nFICHEIRO=.\\export\\MARCACOES\r\n' \
        "$start" >"$folder/TivanoMarcacoes.ini"
    mkdir -p "$folder/export"
    rm -f "$folder"/export/MARCACOES-*.csv
    echo "Demo ready: the export starts at $start and writes into demo/export/."
fi
[ -d "$folder" ] || { echo "run.sh: no folder $folder" >&2; exit 1; }
cd "$folder"

if [ $headless = 0 ]; then
    exec "$top/build/TivanoMarcacoes"
fi

# No display: a throwaway X session, the program in it, and a look at what it did.
session=$(mktemp -d /tmp/tivano-run.XXXXXX)
cleanup() {
    if [ -n "${app:-}" ] && kill -0 "$app" 2>/dev/null; then
        kill "$app" 2>/dev/null
        wait "$app" 2>/dev/null || true
    fi
    "$top/scripts/xsession.sh" stop "$session"
    rm -rf "$session"
}
trap cleanup EXIT
DISPLAY=$("$top/scripts/xsession.sh" start "$session")
export DISPLAY
"$top/build/TivanoMarcacoes" &
app=$!
echo "TivanoMarcacoes runs on the virtual display $DISPLAY (pid $app)."

if [ "$folder" != "$top/demo" ]; then
    echo "Stop it with Ctrl+C."
    wait "$app"
    exit
fi

echo "Waiting for the start minute and the export (up to 3 minutes)..."
for _ in $(seq 1 180); do
    sleep 1
    kill -0 "$app" 2>/dev/null || { echo "run.sh: the program has ended" >&2; exit 1; }
    grep -q '^DATA=' TivanoMarcacoes.ini && break
done
grep -q '^DATA=' TivanoMarcacoes.ini || { echo "run.sh: no export was recorded" >&2; exit 1; }

echo "Day files written in $folder/export:"
ls -l export | tail -n +2
echo "Last day exported in full (DATA): $(grep '^DATA=' TivanoMarcacoes.ini | cut -d= -f2- | tr -d '\r')"

# The window lives in the notification area: a double click on its icon
# brings it back for the screenshot, of the window alone when it shows. The
# end-to-end tests' helpers find the icon and the window.
XSHOT="$top/build/xshot"
source "$top/tests/e2e/xhelpers.sh"
window=""
if icon=$(tray_icon TivanoMarcacoes); then
    read -r x y width height <<<"$icon"
    double_click_at $((x + width / 2)) $((y + height / 2))
    wait_for 5 eval 'window=$(window_by_title "^Tivano Export$") && is_viewable "$window"' ||
        window=""
fi
if [ -n "$window" ] && box=$(geometry "$window"); then
    read -r -a place <<<"$box"
    "$XSHOT" --window "${place[@]}" "$folder/window.png"
else
    "$XSHOT" "$folder/window.png"
fi && echo "Screenshot: $folder/window.png"
