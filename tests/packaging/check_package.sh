#!/usr/bin/env bash
# check_package.sh CHECK WORK VERSION: one check of what build_package.sh
# installed into WORK/root and packaged into WORK/deb.
set -euo pipefail
check=$1
work=$2
version=$3
root=$work/root
name=tivano-marcacoes
start_script=/usr/bin/$name
autostart=/etc/xdg/autostart/$name.desktop
unit=/usr/lib/systemd/user/$name.service
icon_sizes=(16 22 24 32 48 64 128 256)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Fails unless the command prints nothing at all (warnings included).
expect_silent() {
    local out
    out=$("$@" 2>&1) || { fail "$* exited with $?: $out"; return; }
    [ -z "$out" ] || fail "$* printed: $out"
}

expected_files() {
    printf '%s\n' /usr/bin/TivanoMarcacoes "$start_script" "$autostart" "$unit" \
        /usr/share/applications/$name.desktop \
        /usr/share/icons/hicolor/scalable/apps/$name.svg \
        /usr/share/man/man1/TivanoMarcacoes.1.gz /usr/share/man/man1/$name.1.gz \
        /usr/share/doc/$name/README.md /usr/share/doc/$name/docs/window.png
    local size
    for size in "${icon_sizes[@]}"; do
        echo "/usr/share/icons/hicolor/${size}x${size}/apps/$name.png"
    done
}

installed_files() {
    (cd "$root" && find . -type f -printf '/%P\n')
}

check_install() {
    diff -u <(expected_files | sort) <(installed_files | sort) >"$scratch/diff" ||
        fail "installed files differ from the expected ones:
$(cat "$scratch/diff")"
    local size kind
    for size in "${icon_sizes[@]}"; do
        kind=$(file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/$name.png")
        [[ $kind == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] ||
            fail "the ${size}x$size icon is: $kind"
    done
    kind=$(file -b "$root/usr/share/icons/hicolor/scalable/apps/$name.svg")
    [[ $kind == "SVG Scalable Vector Graphics image"* ]] || fail "the scalable icon is: $kind"
    grep -q 'viewBox="0 0 32 32"' "$root/usr/share/icons/hicolor/scalable/apps/$name.svg" ||
        fail "the scalable icon has no 32-unit view box"
    [ -x "$root$start_script" ] && [ -x "$root/usr/bin/TivanoMarcacoes" ] ||
        fail "the program or its start script is not executable"
}

check_desktop_entries() {
    local entry icon
    for entry in "$root/usr/share/applications/$name.desktop" "$root$autostart"; do
        expect_silent desktop-file-validate "$entry"
        grep -qx "Exec=$start_script" "$entry" || fail "$entry does not start $start_script"
        icon=$(sed -n 's/^Icon=//p' "$entry")
        [ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] &&
            [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
            fail "$entry names the icon '$icon', which is not installed"
    done
}

check_man_page() {
    local page out
    cd "$root/usr/share/man"
    for page in man1/TivanoMarcacoes.1.gz man1/$name.1.gz; do
        out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$scratch/warnings") ||
            fail "man $page exited with $?"
        [ -s "$scratch/warnings" ] && fail "man $page warns: $(cat "$scratch/warnings")"
        grep -q '^NAME' <<<"$out" && grep -q 'TivanoMarcacoes.ini' <<<"$out" ||
            fail "man $page does not show the manual page: $out"
    done
}

check_systemd_unit() {
    local file=$root$unit key
    grep -qx "ExecStart=$start_script" "$file" || fail "the unit does not run $start_script"
    for key in Restart=on-failure 'RestartPreventExitStatus=2( .*)?' \
        PartOf=graphical-session.target WantedBy=graphical-session.target; do
        grep -Eqx "$key" "$file" || fail "the unit has no line $key"
    done
    # The unit as installed, but with its program where the install tree
    # has it, so that the verifier can find it; the manual page too.
    sed "s|^ExecStart=/|ExecStart=$root/|" "$file" >"$scratch/$name.service"
    mkdir -p "$scratch/run"
    chmod 700 "$scratch/run"
    expect_silent env XDG_RUNTIME_DIR="$scratch/run" MANPATH="$root/usr/share/man" \
        systemd-analyze verify --user "$scratch/$name.service"
}

# The start script beside a stand-in program that tells where it was
# started and with which LC_TIME.
check_start_script() {
    mkdir -p "$scratch/bin" "$scratch/home/TivanoMarcacoes" "$scratch/other folder" \
        "$scratch/env" "$scratch/links"
    cp "$root$start_script" "$scratch/bin/$name"
    printf '#!/bin/sh\necho "$PWD|${LC_TIME:-}"\n' >"$scratch/bin/TivanoMarcacoes"
    chmod +x "$scratch/bin/TivanoMarcacoes"
    ln -s "$scratch/bin/$name" "$scratch/links/$name"
    local script=$scratch/bin/$name
    local -a cases=(
        # environment | arguments | expected output
        "HOME=$scratch/home||$scratch/home/TivanoMarcacoes|"
        "HOME=$scratch/home|$scratch/other folder|$scratch/other folder|"
        "HOME=$scratch/home TIVANO_MARCACOES_FOLDER=$scratch/env||$scratch/env|"
        "HOME=$scratch/home TIVANO_MARCACOES_FOLDER=$scratch/env|$scratch/other folder|$scratch/other folder|"
        "HOME=$scratch/home LC_TIME=pt_PT.UTF-8||$scratch/home/TivanoMarcacoes|pt_PT.UTF-8"
    )
    local c environment argument expected out
    for c in "${cases[@]}"; do
        IFS='|' read -r environment argument expected <<<"$c"
        expected=${c#*|*|}
        # shellcheck disable=SC2086
        out=$(env -i PATH=/usr/bin:/bin $environment "$script" ${argument:+"$argument"} 2>&1) ||
            fail "[$c] exited with $?: $out"
        [ "$out" = "$expected" ] || fail "[$c] printed: $out"
    done
    out=$(env -i PATH=/usr/bin:/bin HOME="$scratch/home" "$scratch/links/$name" 2>&1) ||
        fail "through a link: exited with $?"
    [ "$out" = "$scratch/home/TivanoMarcacoes|" ] || fail "through a link: $out"

    local status=0
    out=$(env -i PATH=/usr/bin:/bin HOME="$scratch/home" "$script" "$scratch/missing" 2>&1) ||
        status=$?
    [ $status = 78 ] || fail "a missing folder gives status $status, not 78"
    [[ $out == *"$scratch/missing"* && $out != *"|"* ]] ||
        fail "a missing folder: the message does not name it or the program ran: $out"
}

check_deb() {
    local debs=("$work"/deb/*.deb)
    [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { fail "not one package: ${debs[*]}"; return; }
    local deb=${debs[0]} field value
    [ "$(dpkg-deb -f "$deb" Package)" = $name ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
        fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"
    local -A wanted=(
        [Depends]="libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins unixodbc libodbc2"
        [Recommends]="tdsodbc odbc-postgresql libsqliteodbc"
    )
    for field in "${!wanted[@]}"; do
        value=$(dpkg-deb -f "$deb" "$field" | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//')
        for package in ${wanted[$field]}; do
            grep -qx "$package" <<<"$value" || fail "$field does not name $package: $value"
        done
    done
    dpkg-deb -f "$deb" Depends | grep -Eq 'lib(a|ub|t|l)san' &&
        fail "Depends names a sanitizer: $(dpkg-deb -f "$deb" Depends)"
    [ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" = "$autostart" ] ||
        fail "the autostart entry is not a conffile"

    # The package holds what the install tree holds, owned by root.
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' | sort >"$scratch/packaged"
    diff -u <(expected_files | sort) "$scratch/packaged" >"$scratch/diff" ||
        fail "packaged files differ from the expected ones:
$(cat "$scratch/diff")"
    dpkg-deb -c "$deb" | awk '$2 != "root/root" {print}' >"$scratch/owners"
    [ -s "$scratch/owners" ] && fail "files not owned by root: $(cat "$scratch/owners")"

    dpkg-deb -x "$deb" "$scratch/unpacked"
    local program=$scratch/unpacked/usr/bin/TivanoMarcacoes
    readelf -d --dyn-syms -W "$program" | grep -E '__(a|ub|t|l)san_|lib(a|ub|t|l)san' >"$scratch/sanitizer" &&
        fail "the packaged program carries a sanitizer: $(head -n 5 "$scratch/sanitizer")"
    [[ $(file -b "$program") == *", stripped"* ]] || fail "the packaged program is not stripped"
}

case $check in
install | desktop_entries | man_page | systemd_unit | start_script | deb) "check_$check" ;;
*)
    echo "check_package.sh: no check $check" >&2
    exit 2
    ;;
esac
[ $failures = 0 ] || exit 1
echo "$check: ok"
