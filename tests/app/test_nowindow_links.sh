#!/usr/bin/env bash
# The program built without the window needs no library of a display: not
# Qt Gui, not Qt Widgets, not X, not Wayland, as the dynamic linker loads
# them (those the libraries it needs bring included).
# Usage: test_nowindow_links.sh PROGRAM
set -uo pipefail
program=$1
loaded=$(ldd "$program") || { echo "not ok: ldd $program failed"; exit 1; }
if ! grep -q 'libQt6Core\.so' <<<"$loaded"; then
    echo "not ok: ldd shows no Qt Core, so it shows nothing to judge:"
    echo "$loaded"
    exit 1
fi
display=$(grep -E 'libQt6(Gui|Widgets|XcbQpa)|libX11|libxcb|libwayland|libGL|libEGL' <<<"$loaded")
if [[ -n $display ]]; then
    echo "not ok: the program without the window loads display libraries:"
    echo "$display"
    exit 1
fi
echo "ok: the program without the window loads no display library"
