#!/usr/bin/env bash
# The start script leaves the Qt platform to Qt (Wayland itself in a
# Wayland session) or to the user: it sets none, in any session.
#   test_start_platform.sh START_SCRIPT
set -euo pipefail
script=${1:?start script}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/folder"
cp "$script" "$scratch/bin/tivano-marcacoes"
# A program that tells which platform it was given.
printf '#!/bin/sh\necho "${QT_QPA_PLATFORM-unset}"\n' >"$scratch/bin/TivanoMarcacoes"
chmod +x "$scratch/bin/tivano-marcacoes" "$scratch/bin/TivanoMarcacoes"

failures=0
cases=(
    # environment | platform the program gets
    "WAYLAND_DISPLAY=wayland-0|unset"
    "XDG_SESSION_TYPE=wayland|unset"
    "WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland|unset"
    "WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland|wayland"
    "WAYLAND_DISPLAY=wayland-0 DISPLAY=:0 QT_QPA_PLATFORM=xcb|xcb"
    "XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=offscreen|offscreen"
    "DISPLAY=:0 XDG_SESSION_TYPE=x11|unset"
    "DISPLAY=:0|unset"
)
for c in "${cases[@]}"; do
    environment=${c%|*}
    expected=${c##*|}
    # shellcheck disable=SC2086
    out=$(env -i PATH=/usr/bin:/bin HOME="$scratch" $environment \
        "$scratch/bin/tivano-marcacoes" "$scratch/folder" 2>&1) || out="exit $?: $out"
    if [ "$out" = "$expected" ]; then
        echo "ok - $environment: $expected"
    else
        echo "not ok - $environment: the program got '$out', not '$expected'"
        failures=$((failures + 1))
    fi
done
((failures == 0))
