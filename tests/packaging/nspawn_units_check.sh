#!/bin/sh
# Inside the container that nspawn_units.sh boots: the hardened units and
# the guide's commands. Writes ok/not ok lines to /check/result; the host
# freezes and thaws the database when /check/freeze and /check/thaw appear.
exec 2>/check/trace
set -x
result=/check/result
ok() { echo "ok - $1" >>$result; }
notok() { echo "not ok - $1" >>$result; }
check() { # check DESCRIPTION COMMAND...: ok when the command succeeds
    what=$1
    shift
    if "$@" >/check/last.out 2>&1; then ok "$what"; else notok "$what: $(tail -3 /check/last.out)"; fi
}
# wait_for SECONDS COMMAND...: until the command succeeds, at most SECONDS.
wait_for() {
    limit=$(($(date +%s) + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s)" -lt $limit ] || return 1
        sleep 0.2
    done
}
# PID holds a TCP connection to the database's port.
database_connected() {
    ls -l /proc/$1/fd | sed -n 's/.*socket:\[\([0-9]*\)\].*/\1/p' >/tmp/inodes
    awk -v port=":$(printf '%04X' "$port")" 'FNR > 1 && $3 ~ port "$" { print $10 }' \
        /proc/net/tcp /proc/net/tcp6 | grep -qxF -f /tmp/inodes
}
guide=/check/operator.md
# The indented lines of a section of the guide, from its heading to the next.
guide_block() {
    awk -v heading="$1" '$0 == heading { inside = 1; next }
        inside && /^#/ { exit } inside && /^    / { sub(/^    /, ""); print }' $guide >/tmp/block
    [ -s /tmp/block ] || notok "the guide has no lines for: $1"
    cat /tmp/block
}
# The file the guide shows under the line "    # PATH": its indented lines
# up to the next paragraph.
guide_file() {
    awk -v heading="    # $1" '$0 == heading { inside = 1; next }
        inside && /^[^ ]/ { exit } inside { sub(/^    /, ""); print }' $guide >/tmp/block
    [ -s /tmp/block ] || notok "the guide has no lines for: $1"
    cat /tmp/block
}
# The indented block of the guide that follows the first line holding TEXT.
guide_after() {
    awk -v text="$1" '!found && index($0, text) { found = 1; next }
        found && /^    / { started = 1; sub(/^    /, ""); print; next }
        started && /^[^ ]/ { exit }' $guide >/tmp/block
    [ -s /tmp/block ] || notok "the guide has no lines for: $1"
    cat /tmp/block
}
# The lines the guide gives to "sudo systemctl edit UNIT".
guide_edit() {
    awk -v command="    sudo systemctl edit $1" '$0 == command { inside = 1; next }
        inside && /^        / { sub(/^        /, ""); print; next } inside { exit }' $guide >/tmp/block
    [ -s /tmp/block ] || notok "the guide has no lines for: $1"
    cat /tmp/block
}
user=tivano-marcacoes
folder=/var/lib/tivano-marcacoes
unit=tivano-marcacoes-headless.service
oneshot=tivano-marcacoes-run-now.service
export=/srv/ponto/export
yesterday=$(date -d yesterday +%F)
port=$(cat /check/pgport)

grep -qw "$(hostname)" /etc/hosts || echo "127.0.1.1 $(hostname)" >>/etc/hosts
dpkg -i /check/package.deb >/check/dpkg.log 2>&1 && ok "the package installs" ||
    { notok "the package installs: $(tail -3 /check/dpkg.log)"; echo "done" >>$result; exit 1; }

# The installed unit as systemd itself judges it.
exposure=$(systemd-analyze security $unit 2>&1 | sed -n 's/^→ Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
[ -n "$exposure" ] && [ "$(echo "$exposure" | tr -d .)" -le 20 ] &&
    ok "the installed service's exposure is $exposure" || notok "the service's exposure is '$exposure'"

# The guide's set-up: the connection (the database over TCP, by name), the
# settings, the day files on another mount in the pickup's folder.
printf 'Driver={PostgreSQL Unicode};Server=localhost;Port=%s;Database=postgres;Uid=postgres;\r\n' \
    "$port" >/tmp/Tivano.UDL
mount -t tmpfs -o mode=0755 tmpfs /srv
mkdir -p /srv/ponto
adduser --system --no-create-home pickup >/dev/null
guide_after "runs as a user of its own" >/check/pickup.sh
check "the guide's pickup's folder" sh -ex /check/pickup.sh
# The first look at the start time comes a second after the start: in the
# start minute. C's date format, as the service has no locale.
while [ "$(date +%-S)" -ge 45 ]; do sleep 1; done
printf '[OPCOES]\r\nINICIO=%s\r\nDATA=%s\r\nFICHEIRO=%s/M\r\n' "$(date +%H:%M)" \
    "$(date -d '2 days ago' +%m/%d/%y)" $export >/tmp/TivanoMarcacoes.ini
# What "systemctl edit" writes for the guide's lines.
mkdir -p /etc/systemd/system/$unit.d
guide_edit $unit >/etc/systemd/system/$unit.d/override.conf
systemctl daemon-reload
guide_after "Set it up and start it:" >/check/setup.sh
(cd /tmp && sh -ex /check/setup.sh) >/check/setup.out 2>&1 && ok "the guide's set-up of the service" ||
    notok "the guide's set-up: $(tail -3 /check/setup.out)"

# The scheduled run.
day_file=$export/M-$(date -d yesterday +%Y%m%d).csv
if wait_for 90 sh -c "journalctl -u $unit -o cat | grep -q 'Exportação concluida!'"; then
    ok "the scheduled run: $(journalctl -u $unit -o cat | grep 'Exportação concluida!' | head -1)"
else
    notok "no scheduled run: $(journalctl -u $unit -o cat | tail -3)"
fi
[ "$(wc -l <$day_file 2>&1)" = 3 ] && ok "the day file on another mount has both punches" ||
    notok "the day file: $(ls -la $export 2>&1)"
[ "$(stat -c '%a %U %G' $day_file 2>&1)" = "640 $user marcacoes-pickup" ] &&
    ok "the day file is rw-r----- for the pickup's group" ||
    notok "the day file is $(stat -c '%a %U %G' $day_file 2>&1)"
[ -z "$(journalctl -u $unit -p warning -o cat)" ] && ok "no warning or error in the journal" ||
    notok "the service's journal: $(journalctl -u $unit -p warning -o cat | head -3)"
ls /run/tivano-marcacoes/*.sock >/dev/null 2>&1 && ok "the socket is in /run/tivano-marcacoes" ||
    notok "/run/tivano-marcacoes: $(ls -la /run/tivano-marcacoes)"

# The hand-over, as the guide writes it.
status=0
guide_after "So a day can be exported again without stopping the service:" >/check/day.sh
sh -x /check/day.sh >/check/day.out 2>/check/day.err || status=$?
[ $status = 0 ] && [ "$(wc -l <$export/M-20261201.csv)" = 2 ] &&
    journalctl -u $unit -o cat | grep -q "dia 2026-12-01; 1 marcação escrita" &&
    ok "--day handed over to the service" || notok "--day ended with $status: $(cat /check/day.err)"

# --status as the monitor's user, with the guide's sudoers lines and the
# command lines of its Nagios and Zabbix definitions.
# The monitors' users come with their packages (nagios4-core, zabbix-agent).
grep -E '^    (nagios|zabbix) ALL=' $guide | sed 's/^    //' >/etc/sudoers.d/tivano-marcacoes-status
chmod 440 /etc/sudoers.d/tivano-marcacoes-status
check "the guide's sudoers lines" visudo -c -f /etc/sudoers.d/tivano-marcacoes-status
guide_after "try it as the monitor's user:" >/check/monitor.sh
line=$(sh /check/monitor.sh 2>&1) && ok "the guide's try as the monitor: $line" ||
    notok "the guide's try as the monitor: $line"
nagios=$(sed -n 's/^        command_line    //p' $guide)
line=$(sudo -u nagios env -i LANG=C.UTF-8 PATH=/usr/bin:/bin sh -c "$nagios" 2>&1) && status=0 || status=$?
case "$status $line" in
"0 TIVANO OK - "*"| days_behind=0 punches=1 "*) ok "Nagios's command: $line" ;;
*) notok "Nagios's command ended with $status: $line" ;;
esac
# The guide's Nagios definitions, as Nagios checks them.
guide_file /etc/nagios4/conf.d/tivano-marcacoes.cfg >/etc/nagios4/conf.d/tivano-marcacoes.cfg
check "Nagios takes the guide's definitions" nagios4 -v /etc/nagios4/nagios.cfg
# The guide's Zabbix items, where Debian's agent reads them, tried by the
# agent as its user.
guide_file /etc/zabbix/zabbix_agentd.conf.d/tivano-marcacoes.conf \
    >/etc/zabbix/zabbix_agentd.conf.d/tivano-marcacoes.conf
line=$(sudo -u zabbix zabbix_agentd -t tivano.status 2>&1)
case "$line" in
"tivano.status "*"[t|0]") ok "Zabbix's agent: $line" ;;
*) notok "Zabbix's agent: $line" ;;
esac
line=$(sudo -u zabbix zabbix_agentd -t tivano.line 2>&1)
case "$line" in
*"[t|TIVANO OK - "*) ok "Zabbix's tivano.line" ;;
*) notok "Zabbix's tivano.line: $line" ;;
esac

# A stop while the database is frozen, under a run handed over to the
# service: the service ends in time and with status 0, the run interrupted.
touch /check/freeze
wait_for 20 test -f /check/frozen || notok "the database did not freeze"
sudo -u $user tivano-marcacoes $folder --day 2026-12-01 >/check/frozen.out 2>/check/frozen.err &
caller=$!
# The service has taken the run once it holds a TCP connection to the port.
pid=$(systemctl show -P MainPID $unit)
wait_for 20 database_connected $pid || notok "the service did not connect for the run"
start=$(date +%s)
systemctl stop $unit
took=$(($(date +%s) - start))
wait $caller
caller_status=$?
[ $took -le 15 ] && [ "$(systemctl show -P ExecMainStatus $unit)" = 0 ] &&
    ok "a stop during a frozen read took $took s, status 0 ($(journalctl _SYSTEMD_UNIT=$unit -o cat | tail -1))" ||
    notok "the stop took $took s, status $(systemctl show -P ExecMainStatus $unit): $(journalctl _SYSTEMD_UNIT=$unit -o cat | tail -2)"
echo "# the caller ended with $caller_status: $(cat /check/frozen.err)" >>$result
touch /check/thaw
wait_for 20 test -f /check/thawed || notok "the database did not thaw"

# After an interrupted export, the guide's --status and catch-up, handed
# over to the service started again.
systemctl start $unit
wait_for 30 sh -c 'test -e /run/tivano-marcacoes/*.sock' || notok "the service did not listen again"
guide_after "handed to the running service (see" >/check/catchup.sh
head -1 /check/catchup.sh >/check/catchup-status.sh
tail -1 /check/catchup.sh >/check/catchup-run.sh
line=$(sh /check/catchup-status.sh 2>&1)
case "$line" in
"TIVANO WARNING - "*"Exportação interrompida!"*) ok "--status after the stop: $line" ;;
*) notok "--status after the stop: $line" ;;
esac
# A service started again in its start minute runs it first: the guide's
# "try again when it is over".
tries=0
while :; do
    status=0
    line=$(sh /check/catchup-run.sh 2>&1) || status=$?
    [ $status = 2 ] && [ $tries -lt 60 ] && case "$line" in *"a meio de uma exportação"*) ;; *) false ;; esac ||
        break
    tries=$((tries + 1))
    sleep 1
done
# The caller's line has the date and time that the journal adds itself.
text=$(echo "$line" | sed 's/^[0-9-]* [0-9:]* //')
[ $status = 0 ] && [ -n "$text" ] && journalctl -u $unit -o cat | grep -qxF "$text" &&
    ok "the guide's catch-up, handed over: $line" || notok "the catch-up ended with $status: $line"
systemctl stop $unit

# The one-shot timer's service, copied as the guide says. Without
# ReadWritePaths= for the day files' folder it fails, and is heard.
cp /usr/share/doc/tivano-marcacoes/examples/tivano-marcacoes-run-now.service \
    /usr/share/doc/tivano-marcacoes/examples/tivano-marcacoes-run-now.timer \
    /usr/share/doc/tivano-marcacoes/examples/tivano-marcacoes-failed.service /etc/systemd/system/
systemctl daemon-reload
behind() {
    sed "s|^DATA=.*|DATA=$(date -d '3 days ago' +%m/%d/%y)\r|" $folder/TivanoMarcacoes.ini >/tmp/ini
    install -o $user -g $user -m 600 /tmp/ini $folder/TivanoMarcacoes.ini
}
behind
systemctl start $oneshot && notok "the one-shot run without ReadWritePaths= succeeded" ||
    ok "the one-shot run without ReadWritePaths= fails: $(journalctl _SYSTEMD_UNIT=$oneshot -p err -o cat | tail -1)"
wait_for 30 sh -c "journalctl -p err -t tivano-marcacoes -o cat | grep -q 'TIVANO CRITICAL'" &&
    ok "the failure's unit: $(journalctl -p err -t tivano-marcacoes -o cat | grep 'TIVANO' | tail -1)" ||
    notok "the failure's unit wrote no error: $(journalctl -u tivano-marcacoes-failed.service -o cat | tail -2)"
mkdir -p /etc/systemd/system/$oneshot.d
guide_edit $oneshot >/etc/systemd/system/$oneshot.d/override.conf
systemctl daemon-reload
behind
# The guide's journal lines: the one-shot's failure is an error; the
# service's runs were none.
guide_after "lists every failed export, with its reason:" | grep -v -e '--user' >/check/journal.sh
(set -x; . /check/journal.sh) >/check/journal.out 2>&1
grep -q "^Erro: \|Erro: " /check/journal.out && ! grep -q "concluida" /check/journal.out &&
    ok "the guide's journalctl -p err lines show the failure alone" ||
    notok "the guide's journalctl lines: $(cat /check/journal.out)"
check "the one-shot run with the drop-in" systemctl start $oneshot
journalctl -u $oneshot -o cat | grep -q "Exportação concluida!" && ok "its journal line" ||
    notok "its journal: $(journalctl -u $oneshot -o cat | tail -2)"
check "the timer enabled as the guide says" systemctl enable --now tivano-marcacoes-run-now.timer
check "list-timers shows it" sh -c "systemctl list-timers tivano-marcacoes-run-now.timer | grep -q run-now.timer"
# The timer's stamp file, which the guide's uninstalling removes.
wait_for 10 test -e /var/lib/systemd/timers/stamp-tivano-marcacoes-run-now.timer ||
    touch /var/lib/systemd/timers/stamp-tivano-marcacoes-run-now.timer

# The user unit, in a user's manager (lingering: no login needed) with the
# host's X display (its abstract socket: the container shares the host's
# network), exports in the user's folder as the guide's set-up has it.
useradd -m ana
uid=$(id -u ana)
loginctl enable-linger ana
systemctl start user@$uid.service
wait_for 30 test -S /run/user/$uid/systemd/private ||
    notok "no manager for ana: $(systemctl status user@$uid.service 2>&1 | tail -5; journalctl -u user@$uid.service -o cat | tail -5)"
as_ana() { runuser -u ana -- env HOME=/home/ana XDG_RUNTIME_DIR=/run/user/$uid "$@"; }
sqlite3 /home/ana/punches.db "CREATE TABLE marcacoes (id integer, dataval datetime,
    datahora datetime, sentido smallint, empid integer, empname varchar(50),
    sentidochar varchar(10), diasemana varchar(10));
    INSERT INTO marcacoes VALUES (1, '$yesterday 00:00:00.000', '$yesterday 08:00:00.000', 1, 101,
    'Ana', 'Entrada', 'x');"
chown ana: /home/ana/punches.db
as_ana sh -c 'mkdir -m 0700 ~/TivanoMarcacoes && cd ~/TivanoMarcacoes && mkdir export &&
    printf "Driver=SQLite3;Database=/home/ana/punches.db\r\n" >Tivano.UDL && chmod 600 Tivano.UDL'
printf '[OPCOES]\r\nDATA=%s\r\nFICHEIRO=export/M\r\n' "$(date -d '2 days ago' +%m/%d/%y)" >/tmp/ana.ini
install -o ana -g ana -m 600 /tmp/ana.ini /home/ana/TivanoMarcacoes/TivanoMarcacoes.ini
as_ana systemctl --user set-environment DISPLAY="$(cat /check/display)"
check "the user unit starts" as_ana systemctl --user start tivano-marcacoes.service
# Its program listens on its socket once its window is up.
wait_for 60 sh -c "ls /run/user/$uid/tivano-marcacoes-*.sock" &&
    ok "the user unit's window program listens" ||
    notok "the user unit's program: $(journalctl _SYSTEMD_USER_UNIT=tivano-marcacoes.service -o cat | tail -3)"
# "Processar já" from a second start: the running window's program takes
# the --run-now.
status=0
as_ana tivano-marcacoes --run-now >/check/user.out 2>&1 || status=$?
[ $status = 0 ] && [ -f "/home/ana/TivanoMarcacoes/export/M-$(date -d yesterday +%Y%m%d).csv" ] &&
    journalctl _SYSTEMD_USER_UNIT=tivano-marcacoes.service -o cat | grep -q "Exportação concluida!" &&
    ok "the window of the user unit exported: $(tail -1 /check/user.out)" ||
    notok "the user unit's run ended with $status: $(cat /check/user.out); $(journalctl _SYSTEMD_USER_UNIT=tivano-marcacoes.service -o cat | tail -3)"
as_ana systemctl --user is-active -q tivano-marcacoes.service && ok "the user unit goes on" ||
    notok "the user unit: $(journalctl _SYSTEMD_USER_UNIT=tivano-marcacoes.service -o cat | tail -3)"
as_ana systemctl --user stop tivano-marcacoes.service
loginctl disable-linger ana

# "Uninstalling completely", line by line (a user's own lines left out:
# no user of the container enabled the user unit or copied the entry).
guide_block "### Uninstalling completely" | grep -v -e '--user' -e "~/" >/check/uninstall.sh
# apt-get asks before it removes: the administrator's "y".
yes | check "the guide's uninstalling runs" sh -ex /check/uninstall.sh
left=$(
    ls -d /etc/systemd/system/tivano-marcacoes* /etc/systemd/system/*/tivano-marcacoes* \
        /etc/sudoers.d/tivano-marcacoes* /var/lib/systemd/timers/*tivano-marcacoes* \
        /var/lib/tivano-marcacoes /etc/default/tivano-marcacoes /run/tivano-marcacoes /srv/ponto/* \
        /usr/share/doc/tivano-marcacoes 2>/dev/null
    getent passwd tivano-marcacoes
    getent group tivano-marcacoes marcacoes-pickup
    dpkg -l tivano-marcacoes 2>/dev/null | grep '^[a-z][a-z] '
)
[ -z "$left" ] && ok "nothing of the program is left" || notok "left behind: $(echo $left)"
echo "done" >>$result
