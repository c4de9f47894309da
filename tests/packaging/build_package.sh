#!/usr/bin/env bash
# build_package.sh SOURCE WORK: builds the Debian package as the README's
# recipe does (scripts/package.sh), from scratch in WORK/build, with every
# program it runs traced into WORK/trace; installs the same build into
# WORK/root and keeps the package in WORK/deb. The test build may carry
# sanitizers, which must never reach a package: this build is its own.
set -euo pipefail
source=$1
work=$2
mkdir -p "$work"
# A build left from an earlier run would run fewer tools.
rm -rf "$work/build" "$work/root" "$work/deb" "$work/trace"
mkdir -p "$work/trace" "$work/deb"

step() {
    local log=$work/$1.log
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "failed: $*" >&2
        exit 1
    fi
}

# One trace file per process: execve calls that succeeded.
step package strace -f -ff -qq --seccomp-bpf -z -e trace=execve -e signal=none \
    -o "$work/trace/exec" "$source/scripts/package.sh" "$work/build"
step install env DESTDIR="$work/root" cmake --install "$work/build"
mv "$work"/build/*.deb "$work/deb/"
ls "$work"/deb/*.deb
