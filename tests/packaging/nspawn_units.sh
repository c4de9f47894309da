#!/usr/bin/env bash
# nspawn_units.sh [DEB]: the hardened units and the operator's guide's
# commands under a real systemd, in a Debian 12 root booted with
# systemd-nspawn (see nspawn_handover.sh, whose root it copies). The package
# DEB (default: built by scripts/package.sh in build-deb) is installed
# there, and the database is a PostgreSQL server of the host, reached over
# TCP by the name localhost. In the container, with the units as the
# package ships them and the guide's own lines:
# - the headless service's scheduled run, its day files in a folder on
#   another mount (a tmpfs) opened by a drop-in's ReadWritePaths=, readable
#   by the pickup's group (UMask=0027); the unit's exposure as
#   systemd-analyze security judges the installed unit;
# - the hand-over of --day to it, and --status as the monitor's user
#   through the guide's sudoers lines, Nagios command and Zabbix items;
# - a stop of the service while the database is frozen (SIGSTOP on the
#   host) under a handed-over run: the service ends in time, with status 0;
# - the one-shot timer's service: without the drop-in it fails (the journal
#   has the error at priority err, and the failure's unit the --status
#   line), with it the run completes; the timer enabled as the guide says;
# - the user unit in a user's manager, its window on the host's Xvfb
#   (scripts/xsession.sh), exporting a run handed over by a second start;
# - the guide's "Uninstalling completely", line by line: nothing of the
#   program is left.
# Prints "ok"/"not ok" lines; ends with 0 when all are ok. Run it as root,
# by hand (it is no ctest); the boot is bounded to 6 minutes.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cache=${TIVANO_NSPAWN_CACHE:-/var/cache/tivano-nspawn}
base=$cache/root
root=$cache/root-units
# TIVANO_GUIDE: another copy of the guide, to see that the check fails with it.
guide=${TIVANO_GUIDE:-$top/docs/operator.md}

[ "$(id -u)" = 0 ] || { echo "nspawn_units.sh: run it as root" >&2; exit 2; }
[ -d "$base" ] || { echo "nspawn_units.sh: no root in $base: run nspawn_handover.sh once" >&2; exit 2; }

deb=${1:-}
if [ -z "$deb" ]; then
    "$top/scripts/package.sh" "$top/build-deb" >/dev/null
    deb=$(ls "$top"/build-deb/*.deb)
fi
deb=$(realpath "$deb")

# shellcheck source=SCRIPTDIR/nspawn_common.sh
source "$top/tests/packaging/nspawn_common.sh"

# --- A copy of the root with PostgreSQL's ODBC driver and the monitors' agents
# (Nagios's core, Zabbix's agent) and a user's manager (libpam-systemd sets
# its XDG_RUNTIME_DIR), made once. ---------------------------------
extra="odbc-postgresql sqlite3 sudo zabbix-agent nagios4-core libpam-systemd"
stamp="$(dpkg-deb -f "$deb" Depends) + $extra"
if [ "$(cat "$root/.tivano-units" 2>/dev/null)" != "$stamp" ]; then
    echo "making $root from $base with $extra" >&2
    rm -rf "$root"
    cp -a --reflink=auto "$base" "$root"
    cp "$deb" "$root/var/tmp/package.deb"
    quietly systemd-nspawn -q -D "$root" --register=no --keep-unit sh -c "
        apt-get update &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            /var/tmp/package.deb $extra &&
        dpkg --purge tivano-marcacoes && (deluser --system tivano-marcacoes || true) &&
        rm -f /var/tmp/package.deb && apt-get clean"
    # The check runs longer than nspawn_handover.sh's.
    mkdir -p "$root/etc/systemd/system/tivano-check.service.d"
    printf '[Service]\nTimeoutStartSec=330\n' >"$root/etc/systemd/system/tivano-check.service.d/longer.conf"
    echo "$stamp" >"$root/.tivano-units"
fi

# --- The database: a throwaway PostgreSQL server of the host. ----------------
check=$(mktemp -d)
chmod 755 "$check"
pg=$check/pg
port=$("$top/scripts/pg-cluster.sh" start "$pg")
cleanup() {
    "$top/scripts/pg-cluster.sh" thaw "$pg" >/dev/null 2>&1 || true
    "$top/scripts/pg-cluster.sh" stop "$pg" >/dev/null 2>&1 || true
    "$top/scripts/xsession.sh" stop "$check/x" >/dev/null 2>&1 || true
    rm -rf "$check"
}
trap cleanup EXIT
yesterday=$(date -d yesterday +%F)
su postgres -s /bin/sh -c "psql -q -h 127.0.0.1 -p $port -U postgres -d postgres" <<EOF >/dev/null
CREATE TABLE marcacoes (id integer, dataval timestamp, datahora timestamp, sentido smallint,
    empid integer, empname varchar(50), sentidochar varchar(10), diasemana varchar(10));
INSERT INTO marcacoes VALUES
    (1, '2026-12-01', '2026-12-01 08:00', 1, 101, 'Ana', 'Entrada', 'Terça'),
    (2, '$yesterday', '$yesterday 08:00', 1, 101, 'Ana', 'Entrada', 'x'),
    (3, '$yesterday', '$yesterday 17:00', 2, 101, 'Ana', 'Saida', 'x');
EOF
echo "$port" >"$check/pgport"
# The display of the user unit's window.
"$top/scripts/xsession.sh" start "$check/x" >"$check/display"
cp "$deb" "$check/package.deb"
cp "$guide" "$check/operator.md"
cp "$top/tests/packaging/nspawn_units_check.sh" "$check/run.sh"

echo "booting the container with $(basename "$deb")" >&2
timeout --kill-after=20 360 systemd-nspawn -q -D "$root" --ephemeral --register=no --keep-unit \
    --bind="$check:/check" -b >"$check/console.log" 2>&1 &
nspawn=$!
# The container asks for the database to freeze and to thaw through files.
while kill -0 $nspawn 2>/dev/null; do
    if [ -f "$check/freeze" ] && [ ! -f "$check/frozen" ]; then
        "$top/scripts/pg-cluster.sh" freeze "$pg" && touch "$check/frozen"
    fi
    if [ -f "$check/thaw" ] && [ ! -f "$check/thawed" ]; then
        "$top/scripts/pg-cluster.sh" thaw "$pg" && touch "$check/thawed"
    fi
    sleep 0.2
done
status=0
wait $nspawn || status=$?
if [ ! -f "$check/result" ]; then
    echo "not ok - the check did not run (nspawn status $status)" >&2
    tail -n 30 "$check/console.log" >&2
    exit 1
fi
cat "$check/result"
if ! grep -q '^done$' "$check/result" || grep -q '^not ok' "$check/result"; then
    echo "# the check's trace, last lines:" >&2
    tail -n 40 "$check/trace" | sed 's/^/#   /' >&2
    exit 1
fi
