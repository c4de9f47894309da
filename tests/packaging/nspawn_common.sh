# shellcheck shell=bash
# What the scripts that boot the Debian 12 root share. Sourced by
# nspawn_handover.sh and nspawn_units.sh.

# quietly COMMAND...: quiet, with its output kept for when it fails; a
# failure ends the script with 2.
quietly() {
    local log
    log=$(mktemp)
    if ! "$@" >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        rm -f "$log"
        echo "failed: $*" >&2
        exit 2
    fi
    rm -f "$log"
}
