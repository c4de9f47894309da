#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; ends with ctest's summary.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
source scripts/deps.sh

ensure_packages "${TIVANO_BUILD_PACKAGES[@]}" "${TIVANO_TEST_PACKAGES[@]}"
ensure_locales

build=${TIVANO_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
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
    rm -rf "$work"
}
trap cleanup EXIT

# A throwaway PostgreSQL server and a virtual X session (window manager and
# tray host included) for the tests that need them.
pg_port=$(scripts/pg-cluster.sh start "$work/pg")
export TIVANO_TEST_PG="Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$pg_port;Database=postgres;Uid=postgres;"
export TIVANO_TEST_DISPLAY=$(scripts/xsession.sh start "$work/x")

cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
