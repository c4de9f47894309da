#!/usr/bin/env bash
# Each folder of src/ imports only the folders below it, read off its
# #include lines: app over ui and desktop, over control, over export, over
# platform; desktop over nothing of ours. The core (platform, export,
# control) includes no Qt header; the program without a window (the sources
# of tivano_app, as src/app/CMakeLists.txt lists them) includes nothing of
# ui or desktop, and no header of Qt Gui or Qt Widgets.
#
# Usage: check_layers.sh SOURCE-TREE QT-HEADERS-FOLDER
# Prints each import that breaks a rule; exit status 1 when there is one.
set -euo pipefail
src=$1/src
qt=$2

declare -A may_import=(
    [platform]="platform"
    [export]="export platform"
    [control]="control export platform"
    [desktop]="desktop"
    [ui]="ui desktop control export platform programinfo.h"
    [app]="app ui desktop control export platform programinfo.h"
)
core="platform export control"

broken=0
say() {
    echo "$*"
    broken=1
}

# "FILE:LINE:NAME" for each #include of FILE; QUOTE is '"' or '<'.
includes() { # QUOTE FILE...
    local open=$1 close
    shift
    [[ $open == '"' ]] && close='"' || close='>'
    grep -Hn "^#include *${open}" "$@" | sed -E "s/^([^:]+:[0-9]+):#include *${open}([^${close}]+)${close}.*/\1:\2/"
}

for folder in "$src"/*/; do
    layer=$(basename "$folder")
    if [[ -z ${may_import[$layer]+set} ]]; then
        say "src/$layer: a folder of no layer; name what it may import in ${BASH_SOURCE[0]}"
        continue
    fi
    mapfile -t files < <(find "$folder" -name '*.h' -o -name '*.cpp' | sort)
    [[ ${#files[@]} -gt 0 ]] || continue
    while IFS=: read -r file line name; do
        [[ -n $file ]] || continue
        imported=${name%%/*}
        if [[ " ${may_import[$layer]} " != *" $imported "* ]]; then
            say "${file#"$1"/}:$line: includes \"$name\"; $layer may import ${may_import[$layer]}"
        fi
    done < <(includes '"' "${files[@]}" || true)
    if [[ " $core " == *" $layer "* ]]; then
        while IFS=: read -r file line name; do
            [[ $name == Q* ]] && say "${file#"$1"/}:$line: includes <$name>; $layer links no Qt"
        done < <(includes '<' "${files[@]}" || true)
    fi
done

# The program without a window: the sources of tivano_app.
mapfile -t headless < <(awk '/^add_library\(tivano_app STATIC/ { on = 1; next }
                             on && /^\)/ { exit }
                             on { for (i = 1; i <= NF; i++) print $i }' "$src/app/CMakeLists.txt")
if [[ ${#headless[@]} -eq 0 ]]; then
    say "src/app/CMakeLists.txt: no sources of tivano_app found"
else
    files=()
    for name in "${headless[@]}"; do
        files+=("$src/app/$name")
    done
    while IFS=: read -r file line name; do
        case $name in
        ui/* | desktop/*) say "${file#"$1"/}:$line: includes \"$name\" without the window" ;;
        esac
    done < <(includes '"' "${files[@]}" || true)
    while IFS=: read -r file line name; do
        for module in QtGui QtWidgets; do
            if [[ -e $qt/$module/$name || $name == $module/* ]]; then
                say "${file#"$1"/}:$line: includes <$name> of $module without the window"
            fi
        done
    done < <(includes '<' "${files[@]}" || true)
fi

exit $broken
