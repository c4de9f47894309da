#!/usr/bin/env bash
# build_package.sh SOURCE WORK: builds the source and binary Debian
# packages as the README's recipe does (dpkg-buildpackage, through
# scripts/package.sh, which builds on a copy of SOURCE), from scratch in
# WORK/build, with every program it runs traced into WORK/trace; keeps the
# program's package in WORK/deb, the .changes in WORK/build, and unpacks
# the package into WORK/root. The test build may carry sanitizers, which
# must never reach a package: this build is its own.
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

# One trace file per process: execve calls that succeeded. -F: the source
# package too, for lintian's look at debian/.
step package strace -f -ff -qq --seccomp-bpf -z -e trace=execve -e signal=none \
    -o "$work/trace/exec" "$source/scripts/package.sh" "$work/build" -F
cp "$work"/build/tivano-marcacoes_*.deb "$work/deb/"
dpkg-deb -x "$work"/deb/*.deb "$work/root"
ls "$work"/deb/*.deb "$work"/build/*.changes
