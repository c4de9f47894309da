#!/usr/bin/env bash
# Builds the Debian package: scripts/package.sh [FOLDER [CMAKE-OPTION...]]
# A Release build in FOLDER (default build-deb) with Debian's build flags,
# hardening, BIND_NOW and fortify included, and the package made from it:
# FOLDER/tivano-marcacoes_VERSION_ARCH.deb. The options go to the configure
# step, e.g. -DTIVANO_PACKAGE_CONTACT="Name <address>" for the Maintainer.
# It needs the packages that TIVANO_PACKAGE_BUILD_PACKAGES in scripts/deps.sh
# lists, and no others.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build-deb}")
[ $# = 0 ] || shift
cd "$top"

# Flags from the environment would end up in a fresh cache beside these.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake has no place for the preprocessor's flags of their own.
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTIVANO_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" "$@"
cmake --build "$build" -j"$(nproc)"
cd "$build"
rm -f ./*.deb
cpack -G DEB
