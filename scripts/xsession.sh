#!/usr/bin/env bash
# Throwaway X sessions for the window's tests and for run.sh on a machine
# without display. Two kinds, as desktops have them:
#   xembed: Xvfb, a window manager (openbox) and an XEmbed tray host (trayer);
#   sni:    Xvfb, openbox, a D-Bus session bus of its own carrying a
#           StatusNotifierItem host (Xfce's panel, whose tray hosts both
#           kinds) and a notification server (dunst).
#   xsession.sh start DIR [--no-host]      -> an xembed session; prints ":N"
#   xsession.sh start-sni DIR [--no-host]  -> an sni session; prints ":N"
#                                             (the bus's address in DIR/bus)
#   xsession.sh start-gnome DIR            -> GNOME Shell on Xvfb as an X11
#                                             session, with its AppIndicator
#                                             extension (a StatusNotifierItem
#                                             host), a private system bus and
#                                             a session bus; prints ":N" (the
#                                             session bus's address in DIR/bus)
#   xsession.sh host DIR       starts the session's tray host (late)
#   xsession.sh host-stop DIR  stops it
#   xsession.sh stop DIR
# Nothing leaves this machine: the buses listen on sockets in DIR. The sni
# kind's only activatable service is Xfce's settings store; the gnome kind's
# session bus starts the services the Shell asks for, as a session would.
set -euo pipefail

cmd=${1:?start|start-sni|start-gnome|host|host-stop|stop}
dir=${2:?folder}
option=${3:-}

# wait_for SECONDS COMMAND...
source "$(dirname "${BASH_SOURCE[0]}")/wait.sh"

start_x() {
    start_xvfb
    DISPLAY=$display openbox --sm-disable >"$dir/openbox.log" 2>&1 &
    echo $! >"$dir/openbox.pid"
    wait_for 10 sh -c "DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window" ||
        { echo "xsession: openbox did not start" >&2; exit 1; }
}

start_xvfb() {
    mkdir -p "$dir"
    local n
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
}

# The sni kind's environment: the folders Xfce and dunst read and write,
# all inside DIR.
sni_environment() {
    export DISPLAY
    DISPLAY=$(cat "$dir/display")
    export XDG_CONFIG_HOME=$dir/config XDG_CACHE_HOME=$dir/cache XDG_DATA_HOME=$dir/data
    export XDG_RUNTIME_DIR=$dir/runtime NO_AT_BRIDGE=1
    [ -f "$dir/bus" ] && export DBUS_SESSION_BUS_ADDRESS=$(cat "$dir/bus")
    return 0
}

# A panel with the tray alone, so that Xfce's panel asks nothing on its
# first start.
write_panel_config() {
    local channel=$dir/config/xfce4/xfconf/xfce-perchannel-xml
    mkdir -p "$channel" "$dir/cache" "$dir/data" "$dir/runtime" "$dir/services"
    chmod 700 "$dir/runtime"
    cat >"$channel/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=10;x=0;y=0"/>
      <property name="length" type="uint" value="10"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="24"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
    cp /usr/share/dbus-1/services/org.xfce.Xfconf.service "$dir/services/"
    cat >"$dir/bus.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
XML
}

bus_has() { # NAME
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'
}

start_sni_bus() {
    write_panel_config
    sni_environment
    dbus-daemon --config-file="$dir/bus.conf" --fork --print-address=3 --print-pid=4 \
        3>"$dir/bus" 4>"$dir/bus.pid"
    sni_environment
    dunst >"$dir/dunst.log" 2>&1 &
    echo $! >"$dir/dunst.pid"
    wait_for 10 bus_has org.freedesktop.Notifications ||
        { echo "xsession: dunst did not start" >&2; exit 1; }
}

start_host() {
    display=$(cat "$dir/display")
    if [ -f "$dir/bus" ]; then
        sni_environment
        xfce4-panel --disable-wm-check >>"$dir/panel.log" 2>&1 &
        echo $! >"$dir/host.pid"
        wait_for 20 bus_has org.kde.StatusNotifierWatcher ||
            { echo "xsession: xfce4-panel did not start" >&2; exit 1; }
    else
        DISPLAY=$display trayer --edge bottom --align right --SetDockType true \
            --SetPartialStrut true --expand false --widthtype request --height 24 \
            --transparent false --tint 0x333333 >>"$dir/trayer.log" 2>&1 &
        echo $! >"$dir/host.pid"
        # The tray host owns the selection _NET_SYSTEM_TRAY_S0 once it is up.
        wait_for 10 sh -c "DISPLAY=$display xprop -name panel >/dev/null" || true
    fi
}

# GNOME Shell's settings in a key file of DIR's (no dconf service), its
# extension for StatusNotifierItems enabled; its system bus (which it asks
# for accounts and the like, and finds nothing on) and its session bus are
# the session's own.
APPINDICATOR=ubuntu-appindicators@ubuntu.com
start_gnome() {
    start_xvfb
    mkdir -p "$dir/home" "$dir/runtime"
    chmod 700 "$dir/runtime"
    cat >"$dir/system.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
XML
    gnome_environment
    dbus-daemon --config-file="$dir/system.conf" --fork --print-address=3 --print-pid=4 \
        3>"$dir/system-bus" 4>"$dir/system-bus.pid"
    dbus-daemon --session --address="unix:dir=$dir" --fork --print-address=3 --print-pid=4 \
        3>"$dir/bus" 4>"$dir/bus.pid"
    gnome_environment
    gsettings set org.gnome.shell disable-user-extensions false
    gsettings set org.gnome.shell enabled-extensions "['$APPINDICATOR']"
    gsettings set org.gnome.desktop.interface enable-animations false
    gnome-shell --x11 --replace --sm-disable >"$dir/gnome-shell.log" 2>&1 &
    echo $! >"$dir/host.pid"
    # The extensions start, and start again once the Shell has started.
    wait_for 90 grep -q 'GNOME Shell started at' "$dir/gnome-shell.log" &&
        wait_for 30 bus_has org.kde.StatusNotifierWatcher ||
        { echo "xsession: GNOME Shell did not start its StatusNotifierItem host" >&2; exit 1; }
}

gnome_environment() {
    export DISPLAY
    DISPLAY=$(cat "$dir/display")
    export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_CACHE_HOME=$dir/home/.cache
    export XDG_DATA_HOME=$dir/home/.local/share XDG_RUNTIME_DIR=$dir/runtime
    export GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1
    [ -f "$dir/system-bus" ] && export DBUS_SYSTEM_BUS_ADDRESS=$(cat "$dir/system-bus")
    [ -f "$dir/bus" ] && export DBUS_SESSION_BUS_ADDRESS=$(cat "$dir/bus")
    return 0
}

# The Shell first; what the session bus started for it is ended by its pid
# on the bus, then the buses.
stop_gnome() {
    [ -f "$dir/system-bus.pid" ] || return 0
    stop_pid_file "$dir/host.pid"
    gnome_environment
    local name pid
    for name in $(dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.ListNames 2>/dev/null |
        grep -o '"[a-z][^"]*"' | tr -d '"'); do
        [ "$name" != org.freedesktop.DBus ] || continue
        pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null |
            awk '/uint32/ { print $2 }') || true
        if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    done
    stop_pid_file "$dir/bus.pid"
    stop_pid_file "$dir/system-bus.pid"
}

stop_pid_file() { # FILE
    [ -f "$1" ] || return 0
    local pid
    pid=$(cat "$1")
    kill "$pid" 2>/dev/null || true
    wait_for 5 sh -c "! kill -0 $pid" || kill -KILL "$pid" 2>/dev/null || true
    rm -f "$1"
}

# Xfce's settings store was started by the bus: its pid comes from the bus.
stop_bus() {
    [ -f "$dir/bus.pid" ] || return 0
    sni_environment
    local xfconfd
    xfconfd=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.xfce.Xfconf 2>/dev/null |
        awk '/uint32/ { print $2 }') || true
    if [ -n "$xfconfd" ]; then kill "$xfconfd" 2>/dev/null || true; fi
    stop_pid_file "$dir/bus.pid"
}

case "$cmd" in
start)
    start_x
    [ "$option" = --no-host ] || start_host
    echo "$display"
    ;;
start-sni)
    start_x
    start_sni_bus
    [ "$option" = --no-host ] || start_host
    echo "$display"
    ;;
host)
    start_host
    ;;
start-gnome)
    start_gnome
    echo "$display"
    ;;
host-stop)
    stop_pid_file "$dir/host.pid"
    ;;
stop)
    stop_gnome
    stop_pid_file "$dir/host.pid"
    stop_pid_file "$dir/dunst.pid"
    stop_bus
    for p in openbox xvfb; do stop_pid_file "$dir/$p.pid"; done
    ;;
*)
    echo "usage: $0 start|start-sni|start-gnome|host|host-stop|stop DIR [--no-host]" >&2
    exit 2
    ;;
esac
