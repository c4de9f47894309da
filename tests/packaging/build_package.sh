#!/usr/bin/env bash
# build_package.sh SOURCE WORK: builds the program from SOURCE in WORK/build
# as a plain Release (no tests, none of the test build's compiler flags),
# installs it into WORK/root and makes the Debian package in WORK/deb.
set -euo pipefail
source=$1
work=$2
mkdir -p "$work"
rm -rf "$work/root" "$work/deb"

# Flags from the environment would end up in a fresh cache.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

step() {
    local log=$work/$1.log
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "failed: $*" >&2
        exit 1
    fi
}

# Only what the package carries is built, for install and cpack too.
step configure cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DTIVANO_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
step build cmake --build "$work/build" -j"$(nproc)" --target TivanoMarcacoes program_icons man_pages
step install env DESTDIR="$work/root" cmake --install "$work/build"
step cpack bash -c 'cd "$1" && cpack -G DEB -B "$2"' _ "$work/build" "$work/deb"
ls "$work"/deb/*.deb
