#!/usr/bin/env bash
# Builds the Debian package: scripts/package.sh [FOLDER [OPTION...]]
# What the README's recipe does (dpkg-buildpackage -us -uc -b, debian/),
# on a copy of the sources in FOLDER (default build-deb), so that the tree
# stays clean and a build folder of the tree is not packed: leaves
# FOLDER/tivano-marcacoes_VERSION_ARCH.deb, its -dbgsym package, .buildinfo
# and .changes. The OPTIONs go to dpkg-buildpackage in place of -b: -S for
# the source package alone, -F for the source and the binary; the copy
# without debian/ is the upstream tarball (.orig.tar.gz) they need.
# It needs the packages that debian/control's Build-Depends name and
# build-essential (apt-get build-dep .), and no others.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build-deb}")
[ $# = 0 ] || shift
[ $# -gt 0 ] || set -- -b

cd "$top"
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
source=$build/tivano-marcacoes-$upstream
rm -rf "$build"
mkdir -p "$source"
# The build folders (.gitignore), and what a build in the tree leaves.
tar -c --exclude-vcs --exclude=./build --exclude='./build-*' --exclude=./demo \
    --exclude=./Testing --exclude='*.swp' --exclude='./obj-*' \
    --exclude=./debian/tivano-marcacoes --exclude=./debian/.debhelper \
    --exclude=./debian/files --exclude='./debian/*.substvars' \
    --exclude=./debian/debhelper-build-stamp . | tar -x -C "$source"
tar -C "$build" -c --exclude="tivano-marcacoes-$upstream/debian" "tivano-marcacoes-$upstream" |
    gzip -9n >"$build/tivano-marcacoes_$upstream.orig.tar.gz"

cd "$source"
dpkg-buildpackage -us -uc -j"$(nproc)" "$@"
