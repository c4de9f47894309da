#!/usr/bin/env bash
# guide_late_data.sh PROGRAM GUIDE: the journal line the guide shows for a
# DATA later than yesterday is the program's own. The guide's case is run
# as it says (15 December 2026 at 07:30, DATA=20/12/2026 under pt_PT,
# --run-now under faketime); the line must be the guide's, but for the
# second of its time, which the start may move on.
set -euo pipefail
program=$(realpath "${1:?program}")
guide=${2:?guide}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
# The guide's line: the code line that follows the paragraph naming the case.
shown=$(awk '/^notification\. On 15 December 2026, with `DATA=20\/12\/2026`/ { found = 1; next }
    found && /^    / { sub(/^    /, ""); print; exit }' "$guide")
[ -n "$shown" ] || { echo "FAIL: the guide shows no line for the case" >&2; exit 1; }

sqlite3 "$work/punches.db" "CREATE TABLE marcacoes (id integer, dataval datetime,
    datahora datetime, sentido smallint, empid integer, empname varchar(50),
    sentidochar varchar(10), diasemana varchar(10));"
printf 'Driver=SQLite3;Database=%s/punches.db\r\n' "$work" >"$work/Tivano.UDL"
chmod 600 "$work/Tivano.UDL"
printf '[OPCOES]\r\nINICIO=07:30\r\nDATA=20/12/2026\r\nFICHEIRO=.\\M\r\n' >"$work/TivanoMarcacoes.ini"
# libfaketime as the soak preloads it: after AddressSanitizer's runtime when
# the program links it dynamically, and with an allocator that never reads
# the clock before main.
preload=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
asan=$(ldd "$program" | awk '/libasan/ { print $3 }')
[ -z "$asan" ] || preload=$asan:$preload
status=0
line=$(cd "$work" && env -u LC_ALL -u LANG LC_TIME=pt_PT.UTF-8 LD_PRELOAD="$preload" \
    FAKETIME='2026-12-15 07:30:00' FAKETIME_DONT_FAKE_MONOTONIC=1 \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_release_to_os_interval_ms=-1" \
    "$program" --run-now 2>&1) || status=$?
[ $status = 0 ] || { echo "FAIL: the run ended with $status: $line" >&2; exit 1; }
# Seconds apart, the lines must be alike.
if [ "${line:0:17}${line:19}" != "${shown:0:17}${shown:19}" ]; then
    printf 'FAIL: the guide shows\n  %s\nthe program writes\n  %s\n' "$shown" "$line" >&2
    exit 1
fi
echo "the guide's line is the program's: $line"
