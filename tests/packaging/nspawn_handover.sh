#!/usr/bin/env bash
# nspawn_handover.sh [DEB]: the headless service as its unit starts it and
# an administrator's one-shot run in its folder, as the operator's guide
# writes them, under a real systemd: a Debian 12 root booted with
# systemd-nspawn. The package DEB (default: built by scripts/package.sh in
# build-deb) is installed there with dpkg; the service is started; then
#   sudo -u tivano-marcacoes tivano-marcacoes /var/lib/tivano-marcacoes --day DAY
# must be run by the service (its journal has the day's line, it goes on
# running) and end with status 0, and a second --headless must find the
# folder held (status 2). Prints "ok"/"not ok" lines; ends with 0 when all
# are ok.
#
# Run by hand as root (it is no ctest): it needs debootstrap and
# systemd-container, and the network for the root's first making. The root
# is made once under $TIVANO_NSPAWN_CACHE (default /var/cache/tivano-nspawn)
# with the package's dependencies; each check boots a copy of it
# (--ephemeral) that goes when it ends, so a second run takes about a
# minute. The container is not registered (--register=no --keep-unit): no
# system bus is needed on the host. It runs the check itself, from a unit of
# the root that starts at boot when the check's folder is bound in, and
# powers off when the check ends; the whole boot is bounded by a timeout.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cache=${TIVANO_NSPAWN_CACHE:-/var/cache/tivano-nspawn}
base=$cache/root
mirror=${TIVANO_NSPAWN_MIRROR:-http://deb.debian.org/debian}

[ "$(id -u)" = 0 ] || { echo "nspawn_handover.sh: run it as root" >&2; exit 2; }
for tool in debootstrap systemd-nspawn dpkg-deb; do
    command -v $tool >/dev/null ||
        { echo "nspawn_handover.sh: $tool is missing (apt-get install debootstrap systemd-container)" >&2; exit 2; }
done

deb=${1:-}
if [ -z "$deb" ]; then
    "$top/scripts/package.sh" "$top/build-deb" >/dev/null
    deb=$(ls "$top"/build-deb/tivano-marcacoes_*.deb)
fi
deb=$(realpath "$deb")

# shellcheck source=SCRIPTDIR/nspawn_common.sh
source "$top/tests/packaging/nspawn_common.sh"

# --- The root, made once: Debian 12 with systemd, sudo, sqlite3 and what
# the package depends on (installed with it, then the package purged). -------
mkdir -p "$cache"
if [ ! -d "$base" ]; then
    rm -rf "$cache/root.new"
    echo "making the Debian 12 root in $base (a few minutes)" >&2
    quietly debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,sudo,adduser \
        bookworm "$cache/root.new" "$mirror"
    mv "$cache/root.new" "$base"
fi
depends=$(dpkg-deb -f "$deb" Depends)
if [ "$(cat "$base/.tivano-depends" 2>/dev/null)" != "$depends" ]; then
    echo "installing the package's dependencies in the root" >&2
    cp "$deb" "$base/var/tmp/package.deb"
    quietly systemd-nspawn -q -D "$base" --register=no --keep-unit sh -c '
        apt-get update &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            /var/tmp/package.deb sqlite3 &&
        dpkg --purge tivano-marcacoes && deluser --system tivano-marcacoes &&
        rm -f /var/tmp/package.deb && apt-get clean'
    # The check's unit: at boot, when the check's folder is bound in.
    cat >"$base/etc/systemd/system/tivano-check.service" <<'EOF'
[Unit]
Description=The hand-over check of TivanoMarcacoes
ConditionPathExists=/check/run.sh
After=multi-user.target
SuccessAction=poweroff-force
FailureAction=poweroff-force

[Service]
Type=oneshot
ExecStart=/bin/sh /check/run.sh
TimeoutStartSec=240

[Install]
WantedBy=multi-user.target
EOF
    ln -sf /etc/systemd/system/tivano-check.service \
        "$base/etc/systemd/system/multi-user.target.wants/tivano-check.service"
    echo "$depends" >"$base/.tivano-depends"
fi

# --- The check, run inside the booted container. ---------------------------
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
cp "$deb" "$check/package.deb"
cat >"$check/run.sh" <<'EOF'
#!/bin/sh
# Inside the container: writes ok/not ok lines to /check/result.
exec 2>/check/trace
set -x
result=/check/result
ok() { echo "ok - $1" >>$result; }
notok() { echo "not ok - $1" >>$result; }
user=tivano-marcacoes
folder=/var/lib/tivano-marcacoes
unit=tivano-marcacoes-headless.service
day=2026-12-01

# sudo looks the host's name up.
grep -qw "$(hostname)" /etc/hosts || echo "127.0.1.1 $(hostname)" >>/etc/hosts
dpkg -i /check/package.deb >/check/dpkg.log 2>&1 && ok "the package installs" ||
    { notok "the package installs: $(tail -3 /check/dpkg.log)"; exit 1; }
# The runtime folder from the package's tmpfiles.d line, before the service
# ever ran; the working folder closed to others.
[ "$(stat -c '%U %a' /run/tivano-marcacoes 2>&1)" = "$user 700" ] &&
    ok "the package made /run/tivano-marcacoes" ||
    notok "/run/tivano-marcacoes: $(stat -c '%U %a' /run/tivano-marcacoes 2>&1)"
[ "$(stat -c '%a' $folder)" = 700 ] && ok "the working folder has mode 0700" ||
    notok "the working folder has mode $(stat -c '%a' $folder)"
# The guide's set-up: the connection, the settings, the day files' folder.
sqlite3 $folder/punches.db "CREATE TABLE marcacoes (id integer, dataval datetime,
    datahora datetime, sentido smallint, empid integer, empname varchar(50),
    sentidochar varchar(10), diasemana varchar(10));
    INSERT INTO marcacoes VALUES (1, '$day 00:00:00.000', '$day 08:00:00.000',
    1, 101, 'Ana', 'Entrada', 'Terça');"
printf 'Driver=SQLite3;Database=%s/punches.db\r\n' $folder >/tmp/Tivano.UDL
# The start time far from now: the service only waits.
printf '[OPCOES]\r\nINICIO=%s\r\nFICHEIRO=.\\export\\M\r\n' "$(date -d '+12 hours' +%H:%M)" \
    >/tmp/TivanoMarcacoes.ini
install -o $user -g $user -m 600 /tmp/Tivano.UDL /tmp/TivanoMarcacoes.ini $folder/
install -d -o $user -g $user $folder/export
chown $user: $folder/punches.db

systemctl start $unit
pid=$(systemctl show -P MainPID $unit)
waited=0
until ls /run/tivano-marcacoes/*.sock >/dev/null 2>&1; do
    [ $waited -lt 300 ] || break
    waited=$((waited + 1))
    sleep 0.1
done
ls -la /run/tivano-marcacoes >/check/runtime.txt 2>&1
if ls /run/tivano-marcacoes/*.sock >/dev/null 2>&1; then
    ok "the service listens in /run/tivano-marcacoes"
else
    notok "the service listens in /run/tivano-marcacoes: $(journalctl -u $unit -o cat | tail -3)"
fi

# The guide's command, as the administrator types it.
status=0
sudo -u $user tivano-marcacoes $folder --day $day >/check/day.out 2>/check/day.err || status=$?
[ $status = 0 ] && ok "--day ends with status 0" ||
    notok "--day ends with status $status: $(cat /check/day.err)"
lines=$(wc -l <$folder/export/M-20261201.csv 2>/dev/null || echo none)
[ "$lines" = 2 ] && ok "the day file has the header and the punch" ||
    notok "the day file has $lines lines"
journalctl -u $unit -o cat >/check/journal.txt
grep -q "Exportação concluida! (dia $day; 1 marcação escrita)" /check/journal.txt &&
    ok "the service ran the day (its journal)" ||
    notok "the service's journal has no line of the day: $(tail -3 /check/journal.txt)"
grep -q "Warning" /check/journal.txt && notok "the service warned: $(grep Warning /check/journal.txt)"
grep -q "Exportação concluida! (dia $day; 1 marcação escrita)" /check/day.err &&
    ok "the caller printed the outcome" || notok "the caller printed: $(cat /check/day.err)"
[ "$(systemctl show -P MainPID $unit)" = "$pid" ] && systemctl -q is-active $unit &&
    ok "the service goes on (pid $pid)" || notok "the service ended or started again"

# The lock is shared too: a second schedule in the folder is refused.
status=0
timeout 20 sudo -u $user tivano-marcacoes $folder --headless >/dev/null 2>/check/second.err ||
    status=$?
[ $status = 2 ] && ok "a second --headless ends with status 2" ||
    notok "a second --headless ends with status $status: $(cat /check/second.err)"
systemctl stop $unit
echo done >>$result
EOF

echo "booting the container with $(basename "$deb")" >&2
status=0
timeout --kill-after=20 300 systemd-nspawn -q -D "$base" --ephemeral --register=no --keep-unit \
    --bind="$check:/check" -b >"$check/console.log" 2>&1 || status=$?
if [ ! -f "$check/result" ]; then
    echo "not ok - the check did not run (nspawn status $status)" >&2
    tail -n 30 "$check/console.log" >&2
    exit 1
fi
cat "$check/result"
echo "# /run/tivano-marcacoes in the container:"
sed 's/^/#   /' "$check/runtime.txt"
grep -q '^done$' "$check/result" || { echo "not ok - the check did not end" >&2; exit 1; }
! grep -q '^not ok' "$check/result"
