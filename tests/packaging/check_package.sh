#!/usr/bin/env bash
# check_package.sh CHECK SOURCE WORK VERSION: one check of what
# build_package.sh built from SOURCE: the package in WORK/deb, unpacked into
# WORK/root, and the .changes in WORK/build; VERSION is the program's.
set -euo pipefail
check=$1
source=$2
work=$3
version=$4
root=$work/root
name=tivano-marcacoes
app_id=pt.calvetra.TivanoMarcacoes
start_script=/usr/bin/$name
autostart=/etc/xdg/autostart/$app_id.desktop
unit=/usr/lib/systemd/user/$name.service
service=/lib/systemd/system/$name-headless.service
defaults=/etc/default/$name
docdir=/usr/share/doc/$name
examples=$docdir/examples
# The operator's documentation (TIVANO_OPERATOR_DOC), compressed.
operator_doc=$docdir/operator.md.gz
metainfo=/usr/share/metainfo/$app_id.metainfo.xml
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

# The files, and the symbolic links as "LINK -> TARGET".
expected_files() {
    printf '%s\n' /usr/bin/TivanoMarcacoes "$start_script" "$autostart" "$unit" "$service" \
        "$defaults" /usr/share/applications/$app_id.desktop "$metainfo" \
        /usr/share/icons/hicolor/scalable/apps/$name.svg \
        /usr/share/man/man1/TivanoMarcacoes.1.gz \
        "/usr/share/man/man1/$name.1.gz -> TivanoMarcacoes.1.gz" \
        $operator_doc $docdir/changelog.Debian.gz $docdir/copyright \
        $docdir/window.png $examples/$name-run-now.service $examples/$name-run-now.timer \
        $examples/$name-failed.service $examples/$name.cron /usr/share/lintian/overrides/$name \
        /usr/lib/tmpfiles.d/$name.conf
    local size
    for size in "${icon_sizes[@]}"; do
        echo "/usr/share/icons/hicolor/${size}x${size}/apps/$name.png"
    done
}

installed_files() {
    (cd "$root" && find . -type f -printf '/%P\n' -o -type l -printf '/%P -> %l\n')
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
    # The operator's documentation links only to what is installed beside it.
    zcat "$root$operator_doc" | bash "$(dirname "$0")/../docs/doc_links.sh" "$root$docdir" >/dev/null ||
        fail "the operator's documentation links to files that are not installed"
}

check_desktop_entries() {
    local entry icon
    for entry in "$root/usr/share/applications/$app_id.desktop" "$root$autostart"; do
        expect_silent desktop-file-validate "$entry"
        grep -qx "Exec=$start_script" "$entry" || fail "$entry does not start $start_script"
        # Without it an autostart entry left after a removal runs nothing.
        grep -qx "TryExec=$start_script" "$entry" || fail "$entry has no TryExec=$start_script"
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

check_systemd_units() {
    local file=$root$unit key
    grep -qx "ExecStart=$start_script" "$file" || fail "the user unit does not run $start_script"
    for key in Restart=on-failure 'RestartPreventExitStatus=2( .*)?' \
        PartOf=graphical-session.target WantedBy=graphical-session.target; do
        grep -Eqx "$key" "$file" || fail "the user unit has no line $key"
    done
    # systemd 252 verifies user units on the host only: the unit as
    # installed, but with its program where the install tree has it.
    sed "s|^ExecStart=/|ExecStart=$root/|" "$file" >"$scratch/$name.service"
    mkdir -p "$scratch/run"
    chmod 700 "$scratch/run"
    expect_silent env XDG_RUNTIME_DIR="$scratch/run" MANPATH="$root/usr/share/man" \
        systemd-analyze verify --user "$scratch/$name.service"

    # The system units in a root of their own: the install tree, the one-shot
    # examples where an administrator puts them, and the host's system units
    # that they refer to.
    local vroot=$scratch/vroot
    cp -a "$root" "$vroot"
    cp -an /usr/lib/systemd/system/. "$vroot/usr/lib/systemd/system/"
    mkdir -p "$vroot/etc/systemd/system"
    cp "$root$examples/$name-run-now.service" "$root$examples/$name-run-now.timer" \
        "$root$examples/$name-failed.service" "$vroot/etc/systemd/system/"
    local u
    for u in "$(basename "$service")" $name-run-now.service $name-run-now.timer \
        $name-failed.service; do
        expect_silent env MANPATH="$root/usr/share/man" systemd-analyze verify --root="$vroot" "$u"
    done

    # The service: its folder from the defaults file, its user, its sandbox
    # open for writing in the defaults file's folder.
    file=$root$service
    local folder
    folder=$(env -i sh -c 'set -a && . "$1" && echo "$TIVANO_MARCACOES_FOLDER"' _ "$root$defaults")
    [ -n "$folder" ] || fail "$defaults sets no folder"
    for key in "EnvironmentFile=$defaults" "ExecStart=$start_script \${TIVANO_MARCACOES_FOLDER} --headless" \
        User=$name Group=$name ProtectSystem=strict "ReadWritePaths=$folder" ProtectHome=yes \
        PrivateTmp=yes NoNewPrivileges=yes Restart=on-failure 'RestartPreventExitStatus=2 78' \
        WantedBy=multi-user.target RuntimeDirectory=$name RuntimeDirectoryMode=0700 \
        RuntimeDirectoryPreserve=yes; do
        grep -qxF "$key" "$file" || fail "the service has no line $key"
    done
    # The runtime folder that the program looks in first for the service's
    # user (kServiceRuntimeFolder), made at boot as the unit makes it.
    grep -qxF "d /run/$name 0700 $name $name -" "$root/usr/lib/tmpfiles.d/$name.conf" ||
        fail "tmpfiles.d does not make /run/$name for $name"
    grep -qF "\"/run/$name\"" "$source/src/platform/runtimefolder.h" ||
        fail "the program does not look in /run/$name first"
    for key in "ExecStart=$start_script \${TIVANO_MARCACOES_FOLDER} --run-now" User=$name \
        ProtectSystem=strict "ReadWritePaths=$folder"; do
        grep -qxF "$key" "$root$examples/$name-run-now.service" ||
            fail "the one-shot service has no line $key"
    done
    grep -qxF "OnFailure=$name-failed.service" "$root$examples/$name-run-now.service" ||
        fail "the one-shot service starts nothing when it fails"
    for key in "ExecStart=$start_script \${TIVANO_MARCACOES_FOLDER} --status" User=$name \
        SyslogLevel=err 'SuccessExitStatus=1 2 3'; do
        grep -qxF "$key" "$root$examples/$name-failed.service" ||
            fail "the failure's unit has no line $key"
    done
    for key in 'OnCalendar=*-*-* 07:30:00' Persistent=true; do
        grep -qxF "$key" "$root$examples/$name-run-now.timer" || fail "the timer has no line $key"
    done
    # The operator's documentation shows the timer, the one-shot service and
    # the cron line as the package ships them.
    zcat "$root$operator_doc" >"$scratch/doc"
    local shown
    while IFS= read -r shown; do
        grep -qxF "    $shown" "$scratch/doc" || fail "the documentation does not show: $shown"
    done < <(grep -hv -e '^#' -e '^$' "$root$examples/$name-run-now.timer" "$root$examples/$name.cron"
        grep -hv -e '^#' -e '^$' "$root$examples/$name-run-now.service"
        grep -h -e '^OnFailure=' "$root$examples/$name-run-now.service"
        grep -hv -e '^#' -e '^$' "$root$examples/$name-failed.service")
    # The cron line as cron's shell runs it, with a stand-in start script
    # that says what it was given and ends as told: it prints (and cron
    # mails) only when the export fails.
    local line out status stand_in=$scratch/start-script
    line=$(grep -v '^#' "$root$examples/$name.cron" | grep -E '^[0-9]+ [0-9]+ \* \* \* ')
    read -r _ _ _ _ _ user command <<<"$line"
    [ "$user" = $name ] || fail "the cron line runs as $user"
    command=${command//$defaults/$root$defaults}
    command=${command//$start_script/$stand_in}
    printf '#!/bin/sh\necho "$*"\nexit "$CRON_TEST_STATUS"\n' >"$stand_in"
    chmod +x "$stand_in"
    out=$(env -i PATH=/usr/bin:/bin CRON_TEST_STATUS=0 sh -c "$command") ||
        fail "the cron command failed: $command"
    [ -z "$out" ] || fail "the cron command printed on success: $out"
    status=0
    out=$(env -i PATH=/usr/bin:/bin CRON_TEST_STATUS=1 sh -c "$command") || status=$?
    [ $status = 1 ] || fail "a failed export ends the cron command with $status"
    [ "$out" = "$folder --run-now" ] || fail "a failed export's cron command printed: $out"
}

# The service's command as systemd runs it, on the installed program: the
# folder from an environment file, nothing of a desktop in the environment.
# The first look at the start time exports the days up to yesterday; SIGTERM
# (systemctl stop) ends it with status 0.
check_headless_service() {
    local folder=$scratch/ponto yesterday command pid status=0 line
    mkdir -p "$folder/out" "$scratch/run"
    chmod 700 "$scratch/run" "$folder"
    yesterday=$(date -d yesterday +%F)
    sqlite3 "$scratch/punches.db" "CREATE TABLE marcacoes (id integer, dataval datetime,
        datahora datetime, sentido smallint, empid integer, empname varchar(50),
        sentidochar varchar(10), diasemana varchar(10));
        INSERT INTO marcacoes VALUES (1, '$yesterday 00:00:00.000', '$yesterday 08:00:00.000',
        1, 101, 'Ana', 'Entrada', 'Terça');"
    printf 'Driver=SQLite3;Database=%s/punches.db\r\n' "$scratch" >"$folder/Tivano.UDL"
    printf 'TIVANO_MARCACOES_FOLDER=%s\nLC_TIME=pt_PT.UTF-8\n' "$folder" >"$scratch/defaults"
    # The first look comes a second after the start: in the start minute.
    while (($(date +%-S) >= 40)); do sleep 1; done
    printf '[OPCOES]\r\nINICIO=%s\r\nDATA=%s\r\nFICHEIRO=.\\out\\M\r\n' "$(date +%H:%M)" \
        "$(date -d '2 days ago' +%d/%m/%Y)" >"$folder/TivanoMarcacoes.ini"
    command=$(sed -n 's/^ExecStart=//p' "$root$service")
    command=${command//$start_script/$root$start_script}
    # shellcheck disable=SC2016
    command=${command//'${TIVANO_MARCACOES_FOLDER}'/'"$TIVANO_MARCACOES_FOLDER"'}
    # shellcheck disable=SC2016
    env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$scratch/run" \
        sh -c 'set -a && . "$1" && set +a && eval "exec $2"' _ "$scratch/defaults" "$command" \
        >"$scratch/out" 2>"$scratch/err" &
    pid=$!
    local waited=0
    until grep -q "^DATA=$(date -d yesterday +%d/%m/%Y)" "$folder/TivanoMarcacoes.ini"; do
        kill -0 $pid 2>/dev/null || { fail "the service ended: $(cat "$scratch/err")"; return; }
        ((waited++ < 1200)) || { fail "no export within a minute: $(cat "$scratch/err")"; break; }
        sleep 0.05
    done
    [ "$(wc -l <"$folder/out/M-$(date -d yesterday +%Y%m%d).csv")" = 2 ] ||
        fail "yesterday's file: $(cat "$folder/out/M-"*)"
    kill -TERM $pid
    wait $pid || status=$?
    [ $status = 0 ] || fail "SIGTERM ended the service with status $status"
    line=$(cat "$scratch/err")
    [[ $line =~ ^[0-9-]+\ [0-9:]+\ Exportação\ concluida!\ \(dia\ $yesterday\;\ 1\ marcação\ escrita\)$ ]] ||
        fail "the service wrote: $line"
}

# The start script beside a stand-in program that tells where it was
# started and with which LC_TIME.
check_start_script() {
    mkdir -p "$scratch/bin" "$scratch/home/TivanoMarcacoes" "$scratch/other folder" \
        "$scratch/env" "$scratch/links"
    cp "$root$start_script" "$scratch/bin/$name"
    printf '#!/bin/sh\necho "$PWD|${LC_TIME:-}|$#:$*"\n' >"$scratch/bin/TivanoMarcacoes"
    chmod +x "$scratch/bin/TivanoMarcacoes"
    ln -s "$scratch/bin/$name" "$scratch/links/$name"
    local script=$scratch/bin/$name
    local -a cases=(
        # environment | folder argument | options | expected output
        "HOME=$scratch/home|||$scratch/home/TivanoMarcacoes||0:"
        "HOME=$scratch/home|$scratch/other folder||$scratch/other folder||0:"
        "HOME=$scratch/home TIVANO_MARCACOES_FOLDER=$scratch/env|||$scratch/env||0:"
        "HOME=$scratch/home TIVANO_MARCACOES_FOLDER=$scratch/env|$scratch/other folder||$scratch/other folder||0:"
        "HOME=$scratch/home LC_TIME=pt_PT.UTF-8|||$scratch/home/TivanoMarcacoes|pt_PT.UTF-8|0:"
        # The options pass on; an empty folder (written "-" here), as systemd
        # gives an unset variable, counts as none.
        "HOME=$scratch/home|$scratch/other folder|--run-now|$scratch/other folder||1:--run-now"
        "HOME=$scratch/home TIVANO_MARCACOES_FOLDER=$scratch/env|-|--headless|$scratch/env||1:--headless"
    )
    local c environment argument option expected out
    local -a arguments
    for c in "${cases[@]}"; do
        IFS='|' read -r environment argument option expected <<<"$c"
        expected=${c#*|*|*|}
        arguments=()
        [ -n "$argument$option" ] && arguments+=("${argument#-}")
        [ -n "$option" ] && arguments+=("$option")
        # shellcheck disable=SC2086
        out=$(env -i PATH=/usr/bin:/bin $environment "$script" "${arguments[@]}" 2>&1) ||
            fail "[$c] exited with $?: $out"
        [ "$out" = "$expected" ] || fail "[$c] printed: $out"
    done
    # A first argument that is an option: the folder is the default one.
    out=$(env -i PATH=/usr/bin:/bin HOME="$scratch/home" "$script" --day 2026-12-01 2>&1) ||
        fail "an option first: exited with $?: $out"
    [ "$out" = "$scratch/home/TivanoMarcacoes||2:--day 2026-12-01" ] || fail "an option first: $out"
    out=$(env -i PATH=/usr/bin:/bin HOME="$scratch/home" "$scratch/links/$name" 2>&1) ||
        fail "through a link: exited with $?"
    [ "$out" = "$scratch/home/TivanoMarcacoes||0:" ] || fail "through a link: $out"

    local status=0
    out=$(env -i PATH=/usr/bin:/bin HOME="$scratch/home" "$script" "$scratch/missing" 2>&1) ||
        status=$?
    [ $status = 78 ] || fail "a missing folder gives status $status, not 78"
    [[ $out == *"$scratch/missing"* && $out != *"|"* ]] ||
        fail "a missing folder: the message does not name it or the program ran: $out"
}

# The package's one .deb.
the_deb() {
    local debs=("$work"/deb/*.deb)
    [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "not one package: ${debs[*]}" >&2; return 1; }
    echo "${debs[0]}"
}

# The names a control field lists: each alternative on a line of its own,
# and the alternatives of one dependency joined with "|".
field_names() {
    tr ',' '\n' <<<"$1" | sed 's/([^)]*)//g; s/ //g' | grep -v '^$' || true
}

check_deb() {
    local deb field value
    deb=$(the_deb) || { fail "no package"; return; }
    local changelog_version
    changelog_version=$(zcat "$root$docdir/changelog.Debian.gz" | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')
    local -A wanted=(
        [Package]=$name
        [Version]=$changelog_version
        [Architecture]=$(dpkg --print-architecture)
        [Section]=utils
        [Priority]=optional
    )
    for field in "${!wanted[@]}"; do
        value=$(dpkg-deb -f "$deb" "$field")
        [ "$value" = "${wanted[$field]}" ] || fail "$field: '$value', not '${wanted[$field]}'"
    done
    [[ $changelog_version == "$version"-* ]] ||
        fail "the changelog's latest version $changelog_version has no Debian revision of $version"

    # Each dependency, alternatives included, stands in the field as a whole.
    local -A listed=(
        [Depends]="libsqliteodbc|tdsodbc|odbc-postgresql odbcinst adduser qt6-qpa-plugins
                   libqt6widgets6 libqt6gui6 libqt6core6 libodbc2"
        [Recommends]="tdsodbc odbc-postgresql unixodbc locales"
    )
    local package
    for field in "${!listed[@]}"; do
        value=$(field_names "$(dpkg-deb -f "$deb" "$field")")
        for package in ${listed[$field]}; do
            grep -qxF "$package" <<<"$value" || fail "$field does not name $package: $value"
        done
    done
    field_names "$(dpkg-deb -f "$deb" Depends)" | grep -qx unixodbc &&
        fail "Depends names unixodbc, which the program needs only recommend"
    dpkg-deb -f "$deb" Depends | grep -Eq 'lib(a|ub|t|l)san' &&
        fail "Depends names a sanitizer: $(dpkg-deb -f "$deb" Depends)"
    diff -u <(printf '%s\n' "$autostart" "$defaults" | sort) \
        <(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | sort) >"$scratch/diff" ||
        fail "the conffiles differ: $(cat "$scratch/diff")"

    # The package holds what the install tree holds, owned by root.
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print}' |
        sort >"$scratch/packaged"
    diff -u <(expected_files | sort) "$scratch/packaged" >"$scratch/diff" ||
        fail "packaged files differ from the expected ones:
$(cat "$scratch/diff")"
    dpkg-deb -c "$deb" | awk '$2 != "root/root" {print}' >"$scratch/owners"
    [ -s "$scratch/owners" ] && fail "files not owned by root: $(cat "$scratch/owners")"

    dpkg-deb -x "$deb" "$scratch/unpacked"
    local unpacked=$scratch/unpacked
    # Documents compressed as Policy asks (gzip -9n: no name, no time), and
    # the same text as the install tree's.
    local doc
    for doc in $operator_doc $docdir/changelog.Debian.gz /usr/share/man/man1/TivanoMarcacoes.1.gz; do
        [[ $(file -b "$unpacked$doc") == "gzip compressed data, max compression, from Unix"* ]] ||
            fail "$doc: $(file -b "$unpacked$doc")"
    done
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
        "$unpacked$docdir/copyright" && grep -q '^License: Expat$' "$unpacked$docdir/copyright" ||
        fail "the copyright file is not a DEP-5 file of the MIT (Expat) licence"

    local program=$unpacked/usr/bin/TivanoMarcacoes
    readelf -d --dyn-syms -W "$program" | grep -E '__(a|ub|t|l)san_|lib(a|ub|t|l)san' >"$scratch/sanitizer" &&
        fail "the packaged program carries a sanitizer: $(head -n 5 "$scratch/sanitizer")"
    [[ $(file -b "$program") == *", stripped"* ]] || fail "the packaged program is not stripped"
    local sections headers segments dynamic symbols
    sections=$(readelf -SW "$program")
    headers=$(readelf -hW "$program")
    segments=$(readelf -lW "$program")
    dynamic=$(readelf -dW "$program")
    symbols=$(readelf --dyn-syms -W "$program")
    grep -Eq ' \.comment | \.note ' <<<"$sections" &&
        fail "the packaged program keeps its .comment or .note section"
    # Debian's hardening: position independent, read-only relocations bound
    # at once, a protected stack and fortified calls.
    grep -q 'Type: *DYN' <<<"$headers" || fail "the program is not position independent"
    grep -q GNU_RELRO <<<"$segments" || fail "the program has no RELRO segment"
    grep -Eq '\(FLAGS\) +BIND_NOW' <<<"$dynamic" || fail "the program is not linked with BIND_NOW"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "the program is not built with the stack protector"
    grep -Eq '__[a-z]+_chk@' <<<"$symbols" ||
        fail "the program calls no fortified function (_FORTIFY_SOURCE)"
}

# The package's build is the test suite's one build with GCC (the tests'
# own is clang's): it compiled without a warning.
check_compiler_warnings() {
    local log=$work/package.log
    [ -s "$log" ] || { fail "no build log $log"; return; }
    grep -q 'Built target TivanoMarcacoes' "$log" || fail "the log is not the program's build"
    local warnings
    warnings=$(grep -E -A3 '(warning|error): ' "$log" | head -n 40 || true)
    [ -z "$warnings" ] || fail "GCC warned: $warnings"
}

# lintian on the .changes (the source package, the program's package and
# its debug symbols): no error and no warning; overrides only with the
# reason above them.
check_lintian() {
    local changes out
    changes=$(ls "$work"/build/*.changes) || { fail "no .changes"; return; }
    out=$(lintian --fail-on error,warning --tag-display-limit 0 "$changes" 2>&1) ||
        fail "lintian exited with $?"
    out=$(grep -v '^running with root privileges' <<<"$out" || true)
    [ -z "$out" ] || fail "lintian reports: $out"
    local overrides previous line
    for overrides in "$source"/debian/*lintian-overrides "$source"/debian/source/lintian-overrides; do
        [ -f "$overrides" ] || continue
        previous=
        while IFS= read -r line; do
            [[ $line != "#"* && -n $line && $previous != "#"* ]] &&
                fail "override without a reason in $overrides: $line"
            [ -n "$line" ] && previous=$line
        done <"$overrides"
    done
}

# The AppStream metadata against the validator and the installed files.
check_metainfo() {
    local file=$root$metainfo out
    # --no-net: the screenshot and the home page are not fetched.
    out=$(appstreamcli validate --no-net --explain "$file" 2>&1) || fail "appstreamcli: $out"
    grep -E '^(E|W): ' <<<"$out" && fail "appstreamcli: $out"
    local value
    value=$(xml_values "$file" id)
    [ "$value" = $app_id ] || fail "the component id is $value"
    value=$(xml_values "$file" launchable)
    [ "$value" = $app_id.desktop ] && [ -f "$root/usr/share/applications/$value" ] ||
        fail "the launchable $value is not an installed desktop entry"
    for value in $(xml_values "$file" binary); do
        [ -x "$root/usr/bin/$value" ] || fail "the metadata provides $value, which is not installed"
    done
    [ "$(xml_values "$file" project_license)" = MIT ] || fail "the project licence is not MIT"
    sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$file" | head -n 1 | grep -qx "$version" ||
        fail "the latest release is not $version"
    for value in $(xml_values "$file" image) $(xml_values "$file" url); do
        [[ $value == https://* ]] || fail "not an https address: $value"
    done
}
xml_values() { # FILE ELEMENT
    sed -n "s|.*<$2[^>]*>\([^<]*\)</$2>.*|\1|p" "$1"
}

# The package build ran no program outside the packages that the README's
# recipe installs (apt-get build-dep .: build-essential and debian/control's
# Build-Depends, which scripts/deps.sh lists for the tests): every traced
# program (the interpreters of scripts included) belongs to one of them, to
# what they depend on, or to the essential packages that every Debian root
# has; or the build made it.
check_recipe() {
    source "$source/scripts/deps.sh"
    local listed=("${TIVANO_PACKAGE_BUILD_PACKAGES[@]}")
    grep -qx '    apt-get build-dep \.' "$source/README.md" &&
        grep -qx '    dpkg-buildpackage -us -uc -b' "$source/README.md" ||
        fail "the README's recipe is not apt-get build-dep . and dpkg-buildpackage -us -uc -b"
    diff <(printf '%s\n' "${listed[@]}" | sort) <(build_depends | sort) >"$scratch/diff" ||
        fail "scripts/deps.sh's list differs from debian/control's Build-Depends: $(cat "$scratch/diff")"

    dpkg-query -W -f '${Package}\t${Essential}\t${Pre-Depends}, ${Depends}\t${Provides}\n' |
        awk -v roots="${listed[*]}" -f "$(dirname "$0")/package_closure.awk" >"$scratch/allowed" ||
        fail "the listed packages are not all installed"

    local -A programs=()
    local path interpreter
    while IFS= read -r path; do
        programs[$path]=1
        # A relative path (debian/rules) is the build's own: below.
        interpreter=$(head -c 200 "$path" 2>/dev/null | sed -n '1s/^#! *\([^ ]*\).*/\1/p') || true
        [ -n "$interpreter" ] && programs[$interpreter]=1
    done < <(cat "$work"/trace/exec.* | sed -n 's/^execve("\([^"]*\)".*) = 0$/\1/p' | sort -u)
    [ ${#programs[@]} -gt 10 ] || fail "the trace holds almost no programs: ${!programs[*]}"

    local outside=()
    for path in "${!programs[@]}"; do
        case $path in
        "$source"/* | "$work"/build/*) continue ;;
        /*) outside+=("$path") ;;
        *)
            [ -n "$(find "$work/build" -name "$(basename "$path")" -type f -perm -u+x)" ] ||
                fail "a program run by a relative path that the build did not make: $path"
            ;;
        esac
    done
    local -A owners=()
    find_owners "${outside[@]}"
    local package
    for path in "${outside[@]}"; do
        if ! package=$(owner "$path"); then
            fail "$path belongs to no package"
            continue
        fi
        grep -qxF "$package" "$scratch/allowed" ||
            fail "$path belongs to $package, which the build dependencies do not bring"
    done
}
# build-essential and the names of debian/control's Build-Depends, one a
# line, debhelper-compat as the package that provides it.
build_depends() {
    echo build-essential
    sed -n '/^Build-Depends:/,/^[^ ]/{s/^Build-Depends://; /^[^ ]/d; p}' "$source/debian/control" |
        tr ',' '\n' | sed 's/([^)]*)//g; s/ //g; s/^debhelper-compat$/debhelper/' | grep -v '^$'
}

# The names a program's file may have in the packages' file lists: through
# merged-/usr and alternatives links.
candidates() { # PATH
    local path=$1 real
    real=$(readlink -f "$path")
    printf '%s\n' "$path" "$real" "${path#/usr}" "${real#/usr}" "/usr$path" "/usr$real"
}
# Fills owners[FILE] with the first package that holds FILE, for every
# candidate name of the PATHs, in one dpkg-query: each one reads every
# package's file list, which took seconds a program.
find_owners() { # PATH...
    local path names=() line
    for path in "$@"; do
        mapfile -t -O ${#names[@]} names < <(candidates "$path")
    done
    while IFS= read -r line; do
        [[ $line == "diversion by "* ]] && continue
        path=${line#*: }
        [ -n "${owners[$path]:-}" ] || owners[$path]=${line%%[:,]*}
    done < <(dpkg-query -S "${names[@]}" 2>/dev/null)
}
# The package that holds PATH, from owners.
owner() { # PATH
    local candidate
    while IFS= read -r candidate; do
        [ -n "${owners[$candidate]:-}" ] && echo "${owners[$candidate]}" && return 0
    done < <(candidates "$1")
    return 1
}

case $check in
install | desktop_entries | man_page | systemd_units | headless_service | start_script | deb | lintian | \
    metainfo | recipe | compiler_warnings)
    "check_$check"
    ;;
*)
    echo "check_package.sh: no check $check" >&2
    exit 2
    ;;
esac
[ $failures = 0 ] || exit 1
echo "$check: ok"
