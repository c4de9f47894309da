# shellcheck shell=bash
# Helpers for the program on a desktop session with a D-Bus session bus: its
# start in a folder, its window, its StatusNotifierItem as the host reads it,
# Xfce's panel, dunst's notifications and the journal's lines. Sourced by the
# end-to-end scripts after xhelpers.sh; they expect PROGRAM, TITLE and
# `pids`, and use DISPLAY and DBUS_SESSION_BUS_ADDRESS as they are.

day() { date -d "$1 days" +%F; } # YYYY-MM-DD, relative to today
ddmmyyyy() { date -d "$1" +%d/%m/%Y; }

start_in() { # FOLDER [ENV...]
    local folder=$1
    shift
    (cd "$folder" && exec env "$@" LANG=pt_PT.UTF-8 LC_ALL=pt_PT.UTF-8 "$PROGRAM" \
        >>"$folder/program.log" 2>&1) &
    app=$!
    pids+=("$app")
}

find_window() {
    WIN=$(xdotool search --all --pid "$app" --name "$TITLE" 2>/dev/null | head -n 1)
    [ -n "$WIN" ]
}

in_tray() { is_hidden "$WIN" && ! is_iconified "$WIN"; }

# ---------------------------------------------------------------- D-Bus

watcher_items() {
    gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
        -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
        RegisteredStatusNotifierItems 2>/dev/null
}
item_service() { echo "org.kde.StatusNotifierItem-$app-1"; }
item_registered() { watcher_items | grep -q "$(item_service)"; }
no_item() { watcher_items >/dev/null && ! item_registered; }

item_property() { # NAME
    gdbus call --session -d "$(item_service)" -o /StatusNotifierItem \
        -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
item_status_is() { # STATUS
    [ "$(item_property Status 2>/dev/null)" = "(<'$1'>,)" ]
}

menu_event_show() {
    dbus-send --session --print-reply --dest="$(item_service)" /MenuBar \
        com.canonical.dbusmenu.Event int32:1 string:clicked variant:int32:0 uint32:0 >/dev/null
}

# Xfce's panel: one panel window, the tray its only plugin, our item its
# only icon: the first icon's place is the panel's left end.
panel_icon_centre() {
    local id x y w h
    for id in $(xdotool search --onlyvisible --class '^xfce4-panel$' 2>/dev/null); do
        read -r x y w h < <(geometry "$id") || continue
        ((w > 20 && h > 10)) || continue
        echo $((x + h / 2)) $((y + h / 2))
        return 0
    done
    return 1
}

notifications_displayed() { dunstctl count displayed; }
notifications_in_history() { dunstctl count history; }
# The bodies of the notifications dunst keeps, one a line.
history_bodies() {
    dunstctl history | awk '/"body" :/ { body = 1; next }
        body && /"data" :/ { sub(/^[^"]*"data" : "/, ""); sub(/"$/, ""); print; body = 0 }'
}

# The journal's outcome lines in a program's output.
journal_lines() { # FILE
    grep -E '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ' "$1" || true
}
