#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; ends with ctest's summary.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
source scripts/deps.sh
source scripts/testtree.sh

ensure_packages "${TIVANO_BUILD_PACKAGES[@]}" "${TIVANO_TEST_PACKAGES[@]}"
ensure_locales

# One build for every test (scripts/testtree.sh): clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer in everything and the fuzz
# targets beside the tests. The package test builds the program again as an
# operator does, with GCC (run.sh keeps its plain build in build/). The log
# stays in the build folder.
build=${TIVANO_BUILD_DIR:-build-test}
configure_test_tree "$build"
if ! cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1; then
    grep -E 'error|Error' -A3 "$build/build.log" | head -n 80 >&2
    echo "build failed; see $build/build.log" >&2
    exit 1
fi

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

# Many tests mostly wait (for a minute tick, a timeout, a window), so twice
# as many run at once as there are processors; the package's build counts
# for as many as its make runs.
cd "$build"
ctest --output-on-failure -j"$(($(nproc) * 2))" --timeout 600
