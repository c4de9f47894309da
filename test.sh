#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; ends with ctest's summary.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
source scripts/deps.sh

ensure_packages "${TIVANO_BUILD_PACKAGES[@]}" "${TIVANO_TEST_PACKAGES[@]}"
ensure_locales

# Builds FOLDER with the given CMake options; the log stays in FOLDER/build.log.
build_in() { # FOLDER CMAKE-OPTION...
    local folder=$1
    shift
    cmake -S . -B "$folder" "$@" >/dev/null
    if ! cmake --build "$folder" -j"$(nproc)" >"$folder/build.log" 2>&1; then
        grep -E 'error|Error' -A3 "$folder/build.log" | head -n 80 >&2
        echo "build failed; see $folder/build.log" >&2
        exit 1
    fi
}

# One build for every test (the preset "test" in CMakePresets.json): clang,
# with AddressSanitizer and UndefinedBehaviorSanitizer in everything and the
# fuzz targets beside the tests. The package test builds the program again
# as an operator does, with GCC (run.sh keeps its plain build in build/).
build=${TIVANO_BUILD_DIR:-build-test}
build_in "$build" --preset test

work=$(mktemp -d /tmp/tivano-test.XXXXXX)
chmod 755 "$work"
cleanup() {
    "$top/scripts/pg-cluster.sh" stop "$work/pg" || true
    "$top/scripts/xsession.sh" stop "$work/x" || true
    "$top/scripts/xsession.sh" stop "$work/sni" || true
    rm -rf "$work"
}
trap cleanup EXIT

# A throwaway PostgreSQL server and two virtual X sessions for the tests that
# need them: one with an XEmbed tray host, one with a D-Bus session bus of its
# own carrying a StatusNotifierItem host and a notification server.
pg_port=$(scripts/pg-cluster.sh start "$work/pg")
export TIVANO_TEST_PG="Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$pg_port;Database=postgres;Uid=postgres;"
export TIVANO_TEST_DISPLAY=$(scripts/xsession.sh start "$work/x")
export TIVANO_TEST_SNI_DISPLAY=$(scripts/xsession.sh start-sni "$work/sni")
export TIVANO_TEST_SNI_BUS=$(cat "$work/sni/bus")

cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
