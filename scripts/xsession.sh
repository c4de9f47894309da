#!/usr/bin/env bash
# A throwaway X session: Xvfb, a window manager (openbox) and a tray host
# (trayer), for the window's tests and for run.sh on a machine without display.
#   xsession.sh start DIR   -> prints the display (":N") on stdout
#   xsession.sh stop DIR
set -euo pipefail

cmd=${1:?start|stop}
dir=${2:?folder}

wait_for() { # seconds, command...
    local tries=$(( $1 * 10 )); shift
    for _ in $(seq 1 "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

case "$cmd" in
start)
    mkdir -p "$dir"
    for n in $(seq 90 140); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
        echo $! >"$dir/xvfb.pid"
        if wait_for 10 xdpyinfo -display ":$n"; then
            display=":$n"
            break
        fi
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    done
    [ -n "${display:-}" ] || { echo "xsession: Xvfb did not start" >&2; exit 1; }
    echo "$display" >"$dir/display"

    DISPLAY=$display openbox --sm-disable >"$dir/openbox.log" 2>&1 &
    echo $! >"$dir/openbox.pid"
    wait_for 10 sh -c "DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window" \
        || { echo "xsession: openbox did not start" >&2; exit 1; }

    DISPLAY=$display trayer --edge bottom --align right --SetDockType true --SetPartialStrut true \
        --expand false --widthtype request --height 24 --transparent false --tint 0x333333 \
        >"$dir/trayer.log" 2>&1 &
    echo $! >"$dir/trayer.pid"
    # The tray host owns the selection _NET_SYSTEM_TRAY_S0 once it is up.
    wait_for 10 sh -c "DISPLAY=$display xprop -name panel >/dev/null" || true
    echo "$display"
    ;;
stop)
    for p in trayer openbox xvfb; do
        [ -f "$dir/$p.pid" ] && kill "$(cat "$dir/$p.pid")" 2>/dev/null || true
    done
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
