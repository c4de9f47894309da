#!/usr/bin/env bash
# The program idle in the tray for a minute, its start time three hours
# away, on the two kinds of desktop session (scripts/xsession.sh): an XEmbed
# tray (trayer), and a StatusNotifierItem host (Xfce's panel) with dunst on a
# session bus of its own. For each: the CPU time it took, from the
# scheduler's own count in nanoseconds (/proc/PID/task/*/schedstat, every
# thread), as a share of one core; its resident memory; and, on the bus,
# the messages it sent or was sent during the minute (dbus-monitor).
#   bench/idle.sh PROGRAM SQLITE_DATABASE   (prints Markdown lines)
# A minute is a long time for a program that wakes once a minute: the
# figure holds one tick of the minute timer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:?program}
database=${2:?a SQLite punch database}
seconds=${IDLE_SECONDS:-60}

work=$(mktemp -d /tmp/tivano-idle.XXXXXX)
pid="" monitor=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$monitor" ] && kill "$monitor" 2>/dev/null || true
    "$top/scripts/xsession.sh" stop "$work/xembed" >/dev/null 2>&1 || true
    "$top/scripts/xsession.sh" stop "$work/sni" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS COMMAND...
source "$top/scripts/wait.sh"

cpu_ns() { # every thread's time on a CPU so far
    cat "/proc/$pid/task/"*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%d\n", ns}'
}

# The program in FOLDER on DISPLAY (and BUS), in the tray; sets pid.
start_program() { # FOLDER DISPLAY BUS
    mkdir -p "$1"
    printf 'Driver=SQLite3;Database=%s;\r\n' "$database" >"$1/Tivano.UDL"
    printf '[OPCOES]\r\nINICIO=%s\r\nFICHEIRO=out\\MARCACOES\r\n' "$(date -d '+3 hours' +%H:%M)" \
        >"$1/TivanoMarcacoes.ini"
    (cd "$1" && DISPLAY=$2 DBUS_SESSION_BUS_ADDRESS=$3 LC_ALL=pt_PT.UTF-8 exec "$program" \
        >"$1/log" 2>&1) &
    pid=$!
}

window_hidden() { # DISPLAY
    local id
    id=$(DISPLAY=$1 xdotool search --all --pid "$pid" --name '^Tivano Export$' | head -n 1)
    [ -n "$id" ] && ! DISPLAY=$1 xwininfo -id "$id" | grep -q IsViewable
}

count_messages() { # UNIQUE_NAME
    grep -cE "(sender|destination)=$1( |$)" "$work/bus.log" || true
}

counted() { # UNIQUE_NAME AT_LEAST
    [ "$(count_messages "$1")" -ge "$2" ]
}

# CPU share and memory over the minute; on a bus, the messages to and from
# the program. Prints "cpu_percent rss_mib messages".
measure() { # DISPLAY [BUS]
    wait_for 15 window_hidden "$1" || { echo "the window did not go into the tray" >&2; return 1; }
    # Settled: the start's work is done.
    sleep 5
    local name="" t0 t1 s0 s1
    if [ -n "${2:-}" ]; then
        name=$(DBUS_SESSION_BUS_ADDRESS=$2 dbus-send --session --print-reply \
            --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner \
            "string:org.kde.StatusNotifierItem-$pid-1" | awk -F'"' '/string/ { print $2 }')
        [ -n "$name" ] || { echo "the item is not on the bus" >&2; return 1; }
        DBUS_SESSION_BUS_ADDRESS=$2 dbus-monitor --session --monitor >"$work/bus.log" 2>&1 &
        monitor=$!
        wait_for 5 grep -q NameAcquired "$work/bus.log"
    fi
    t0=$(cpu_ns) s0=$EPOCHREALTIME
    sleep "$seconds"
    t1=$(cpu_ns) s1=$EPOCHREALTIME
    local messages=-
    if [ -n "$name" ]; then
        messages=$(count_messages "$name")
        # The monitor sees the program's messages: a question to the item
        # and its answer are counted.
        DBUS_SESSION_BUS_ADDRESS=$2 gdbus call --session -d "org.kde.StatusNotifierItem-$pid-1" \
            -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.Get \
            org.kde.StatusNotifierItem Title >/dev/null
        wait_for 5 counted "$name" $((messages + 2)) ||
            { echo "dbus-monitor does not see the program's messages" >&2; return 1; }
        kill "$monitor"
        wait "$monitor" 2>/dev/null || true
        monitor=""
    fi
    awk -v a="$t0" -v b="$t1" -v s="$s0" -v e="$s1" -v m="$messages" \
        -v rss="$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")" \
        'BEGIN {printf "%.4f %.1f %s\n", (b - a) / 1e9 / (e - s) * 100, rss / 1024, m}'
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
}

display=$("$top/scripts/xsession.sh" start "$work/xembed")
start_program "$work/xembed/folder" "$display" "unix:path=$work/no-bus"
read -r xembed_cpu xembed_rss _ < <(measure "$display")

display=$("$top/scripts/xsession.sh" start-sni "$work/sni")
bus=$(cat "$work/sni/bus")
start_program "$work/sni/folder" "$display" "$bus"
read -r sni_cpu sni_rss sni_messages < <(measure "$display" "$bus")

echo "| Idle in the tray for ${seconds} s | CPU, % of a core | resident memory, MiB | bus messages to and from the program |"
echo "|---|---:|---:|---:|"
echo "| XEmbed tray (trayer), no session bus | $xembed_cpu | $xembed_rss | - |"
echo "| StatusNotifierItem host (Xfce's panel) and dunst on a session bus | $sni_cpu | $sni_rss | $sni_messages |"
