#!/usr/bin/env bash
# nspawn_autopkgtest.sh [DEB]: the package's autopkgtest tests
# (debian/tests) against DEB (default: built by scripts/package.sh in
# build-deb), in a Debian 12 root booted with systemd-nspawn: the booted
# container is the testbed, and autopkgtest runs in it with its null
# runner, which a container of its own satisfies (isolation-machine). The
# purge's breaks-testbed is let through: the container goes at the end.
# Prints autopkgtest's log (each test's ok/not ok lines, then its summary)
# and ends with autopkgtest's status.
#
# Run by hand as root (it is no ctest), after nspawn_handover.sh made the
# root under $TIVANO_NSPAWN_CACHE (default /var/cache/tivano-nspawn);
# autopkgtest is installed in it the first time (the network is needed
# then). Each run boots a throw-away copy (--ephemeral) that powers off when
# autopkgtest ends; the boot is bounded by a timeout.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cache=${TIVANO_NSPAWN_CACHE:-/var/cache/tivano-nspawn}
base=$cache/root

[ "$(id -u)" = 0 ] || { echo "nspawn_autopkgtest.sh: run it as root" >&2; exit 2; }
[ -d "$base" ] ||
    { echo "nspawn_autopkgtest.sh: no root in $base: run nspawn_handover.sh first" >&2; exit 2; }

deb=${1:-}
if [ -z "$deb" ]; then
    "$top/scripts/package.sh" "$top/build-deb" >/dev/null
    deb=$(ls "$top"/build-deb/tivano-marcacoes_*.deb)
fi
deb=$(realpath "$deb")

if [ ! -x "$base/usr/bin/autopkgtest" ]; then
    echo "installing autopkgtest in the root" >&2
    systemd-nspawn -q -D "$base" --register=no --keep-unit sh -c '
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
            --no-install-recommends autopkgtest >/dev/null && apt-get clean'
fi

# The tests' source (debian/ is what autopkgtest reads), the package, and
# the unit that runs autopkgtest at boot (systemd.wants= on init's line).
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
mkdir "$check/src"
cp -a "$top/debian" "$check/src/"
cp "$deb" "$check/"
cat >"$check/tivano-autopkgtest.service" <<UNIT
[Unit]
Description=The autopkgtest tests of TivanoMarcacoes
After=multi-user.target
SuccessAction=poweroff-force
FailureAction=poweroff-force

[Service]
Type=oneshot
ExecStart=/bin/sh -c 'autopkgtest --ignore-restrictions=breaks-testbed /check/$(basename "$deb") \
    /check/src/ -- null >/check/log 2>&1; echo \$? >/check/status'
TimeoutStartSec=900
UNIT

echo "booting the container with $(basename "$deb")" >&2
status=0
timeout --kill-after=20 1000 systemd-nspawn -q -D "$base" --ephemeral --register=no --keep-unit \
    --bind="$check:/check" \
    --bind-ro="$check/tivano-autopkgtest.service:/etc/systemd/system/tivano-autopkgtest.service" \
    -b -- systemd.wants=tivano-autopkgtest.service >"$check/console.log" 2>&1 || status=$?
if [ ! -f "$check/status" ]; then
    echo "autopkgtest did not run (nspawn status $status)" >&2
    tail -n 30 "$check/console.log" >&2
    exit 1
fi
cat "$check/log"
exit "$(cat "$check/status")"
