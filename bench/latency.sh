#!/usr/bin/env bash
# The export over a slow link: PostgreSQL in a network namespace of its own,
# reached only through bench/delay_relay at 0, 2 and 20 ms of round trip, and
# the program run as an operator runs it (--run-now for a catch-up, --day for
# one day) against bare ODBC loops doing the same work (bench/bare_catchup);
# SQLite beside them. Prints the medians as Markdown tables.
#   sudo bench/latency.sh [LABEL=PROGRAM...]
# LABEL=PROGRAM measures another build of TivanoMarcacoes in the same run,
# side by side with the one built here (LATENCY_BUILT=0: only the programs
# given). LATENCY_RUNS=N runs behind each
# median (default 5); LATENCY_RTTS="0 2 20" the round trips in ms;
# LATENCY_PER_DAY=0 leaves out the loop with a connection per day (the
# slowest). Needs root (the namespace); installs what is missing, builds
# Release in build-bench/, and removes the namespace and the server at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
[ "$(id -u)" = 0 ] || { echo "latency.sh: run it as root (it makes a network namespace)" >&2; exit 1; }
source scripts/deps.sh
source bench/benchbuild.sh

runs=${LATENCY_RUNS:-5}
read -r -a rtts <<<"${LATENCY_RTTS:-0 2 20}"
per_day=${LATENCY_PER_DAY:-1}
punches_a_day=20 days=365 big=100000 big_day=2001-06-05

ensure_packages "${TIVANO_BUILD_PACKAGES[@]}" "${TIVANO_BENCH_PACKAGES[@]}"
ensure_locales
export LC_ALL=C.UTF-8
program_locale=(env LC_ALL=pt_PT.UTF-8)

bench_build TivanoMarcacoes delay_relay relay_check bare_catchup
bin=$top/$build/bench
labels=() programs=()
[ "${LATENCY_BUILT:-1}" = 0 ] || labels=(program) programs=("$top/$build/TivanoMarcacoes")
for arg in "$@"; do
    [[ $arg == *=* && -x ${arg#*=} ]] || { echo "latency.sh: LABEL=PROGRAM, not $arg" >&2; exit 2; }
    labels+=("${arg%%=*}") programs+=("$(realpath "${arg#*=}")")
done
[ ${#programs[@]} -gt 0 ] || { echo "latency.sh: no program to measure" >&2; exit 2; }

work=$(mktemp -d /tmp/tivano-latency.XXXXXX)
chmod 755 "$work"
ns=tivano-latency-$$
relay_pid=
stop_relay() {
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null
    relay_pid=
}
cleanup() {
    stop_relay || true
    "$top/scripts/pg-cluster.sh" stop "$work/pgdata" || true
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# --- The server in its namespace ------------------------------------------------
# Its only network is the namespace's loopback; the relay listens on this
# machine's and connects in. The data goes in over the server's Unix socket.
ip netns add "$ns"
ip netns exec "$ns" ip link set lo up
port=$(ip netns exec "$ns" scripts/pg-cluster.sh start "$work/pgdata")
pg() { psql -X -q -v ON_ERROR_STOP=1 -h "$work/pgdata" -p "$port" -U postgres -d "$1"; }

# A year of days of $punches_a_day punches up to yesterday; another database
# with none in that year (its punches on one day long before); the big day.
yesterday=$(date -d yesterday +%F)
first=$(date -d "$yesterday -$((days - 1)) days" +%F)
data=$(date -d "$first -1 day" +%d/%m/%Y) # DATA in the pt_PT format the program reads
columns="id integer, terminal integer, dataval {TS}, datahora {TS}, obs varchar(40),
         sentido smallint, empid integer, empname varchar(80), sentidochar varchar(10),
         diasemana varchar(10)"
pg_year="INSERT INTO marcacoes SELECT row_number() OVER (), 7, d, d + i * interval '41 minutes',
    NULL, 1 + i % 2, 100 + i, 'Funcionário ' || i || ' Gonçalves',
    CASE i % 2 WHEN 0 THEN 'Entrada' ELSE 'Saída' END, 'Terça'
    FROM generate_series('$first'::timestamp, '$yesterday', interval '1 day') AS d,
         generate_series(1, $punches_a_day) AS i;"
pg_big="INSERT INTO marcacoes SELECT i, 7, '$big_day', '$big_day'::timestamp + i * 86399.0 / $big * interval '1 second',
    NULL, 1 + i % 2, 100 + i % 5000, 'Funcionário ' || (i % 5000) || ' Gonçalves',
    CASE i % 2 WHEN 0 THEN 'Entrada' ELSE 'Saída' END, 'Terça' FROM generate_series(1, $big) AS i;"
echo "Preparing the databases..." >&2
echo "CREATE DATABASE punches; CREATE DATABASE empty;" | pg postgres
for db in punches empty; do
    {
        echo "CREATE TABLE marcacoes (${columns//\{TS\}/timestamp(3)});"
        [ $db = punches ] && echo "$pg_year"
        echo "$pg_big"
        echo "CREATE INDEX marcacoes_dia ON marcacoes (dataval, datahora, sentido); VACUUM ANALYZE marcacoes;"
    } | pg $db >/dev/null
done
{
    echo "CREATE TABLE marcacoes (${columns//\{TS\}/datetime});"
    echo "WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < $((days - 1))),
          i(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM i WHERE k < $punches_a_day)
      INSERT INTO marcacoes SELECT n * $punches_a_day + k, 7, date('$first', '+' || n || ' days') || ' 00:00:00.000',
        strftime('%Y-%m-%d %H:%M:%f', '$first', '+' || n || ' days', '+' || (k * 41) || ' minutes'), NULL,
        1 + k % 2, 100 + k, 'Funcionário ' || k || ' Gonçalves',
        CASE k % 2 WHEN 0 THEN 'Entrada' ELSE 'Saída' END, 'Terça' FROM d, i;"
    echo "CREATE INDEX marcacoes_dia ON marcacoes (dataval, datahora, sentido);"
} | sqlite3 "$work/punches.db"

# --- Runs -------------------------------------------------------------------------
# The relay for a round trip; $link is where it listens.
start_relay() { # rtt
    stop_relay
    mkfifo "$work/relay.port"
    # At a real-time priority: the wire's delay is not the machine's load.
    chrt -f 10 "$bin/delay_relay" "$1" 127.0.0.1 "$port" "/run/netns/$ns" >"$work/relay.port" &
    relay_pid=$!
    link=$(sed -n 's/^port=//p;q' <"$work/relay.port")
    rm "$work/relay.port"
    [ -n "$link" ] || { echo "the relay did not start" >&2; exit 1; }
}
# The connection strings: the operator's, as docs/operator.md writes them; the
# bare loops get the streaming options the program adds, with their Fetch.
operator_string() { # engine database
    if [ "$1" = sqlite ]; then
        echo "Driver=SQLite3;Database=$work/punches.db"
    else
        echo "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$link;Database=$2;Uid=postgres"
    fi
}
bare_string() { # engine database [fetch]
    if [ "$1" = sqlite ]; then
        echo "$(operator_string "$@");StepAPI=1;NoCreat=1"
    else
        echo "$(operator_string "$@");UseDeclareFetch=1;Fetch=${3:-1000}"
    fi
}
# A working folder as an operator leaves it after an outage: DATA on the day
# before the year, the day files' folder empty.
folder=$work/folder
prepare_folder() { # engine database
    rm -rf "$folder" && mkdir -m 700 "$folder" && mkdir "$folder/out"
    printf '%s\r\n' "$(operator_string "$@")" >"$folder/Tivano.UDL"
    printf '[OPCOES]\r\nFICHEIRO=out\\MARCACOES\r\nDATA=%s\r\n' "$data" >"$folder/TivanoMarcacoes.ini"
}
# Wall seconds of a command, its output in $work/last.
timed() {
    local TIMEFORMAT=%3R out
    out=$({ time "$@" >"$work/last" 2>&1; } 2>&1) || { cat "$work/last" >&2; return 1; }
    echo "$out"
}
day_files() { find "$folder/out" -name 'MARCACOES-*.csv' | wc -l; }
# A day file's first line is its header.
punch_lines() { echo $(($(cat "$folder/out"/MARCACOES-*.csv | wc -l) - $(day_files))); }
# The program and each loop check what they wrote: every day's file, every punch.
expect() { # what days rows
    [ "$(day_files)" = "$2" ] && [ "$(punch_lines)" = "$3" ] \
        || { echo "$1 wrote $(day_files) day files, $(punch_lines) punch lines; expected $2, $3" >&2; exit 1; }
}
run_program() { # index engine database workload
    prepare_folder "$2" "$3"
    local option=(--run-now) want_days=$days want_rows=$((days * punches_a_day))
    [ "$4" = empty ] && want_rows=0
    [ "$4" = big ] && option=(--day "$big_day") want_days=1 want_rows=$big
    (cd "$folder" && timed "${program_locale[@]}" "${programs[$1]}" "${option[@]}") || exit 1
    expect "${labels[$1]}" "$want_days" "$want_rows"
}
run_bare() { # engine database workload write|nowrite [fetch] [--connection-per-day]
    prepare_folder "$1" "$2"
    local span=("$first" "$yesterday") want_days=$days want_rows=$((days * punches_a_day)) out=()
    [ "$3" = empty ] && want_rows=0
    [ "$3" = big ] && span=("$big_day" "$big_day") want_days=1 want_rows=$big
    [ "$4" = write ] && out=(--write "$folder/out")
    timed "$bin/bare_catchup" "$(bare_string "$1" "$2" "${5:-}")" "${span[@]}" "${out[@]}" ${6:-} || exit 1
    grep -q " rows=$want_rows " "$work/last" || { echo "bare loop: $(cat "$work/last"), expected $want_rows rows" >&2; exit 1; }
    [ "$4" = write ] && expect "the bare loop" "$want_days" "$want_rows"
    return 0
}
median() { sort -g | awk '{v[NR] = $1} END {printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Each measure of a case, $runs times in turn; result[case,measure] is the median.
declare -A result
measure() { # case measure-name:command...
    local case=$1 i m
    shift
    declare -A times
    for ((i = 0; i < runs; i++)); do
        for m in "$@"; do times[${m%%:*}]+="$(${m#*:}) "; done
    done
    for m in "$@"; do result[$case,${m%%:*}]=$(printf '%s\n' ${times[${m%%:*}]} | median); done
    echo "  $case: $(for m in "$@"; do printf '%s %s  ' "${m%%:*}" "${result[$case,${m%%:*}]}"; done)" >&2
}
program_measures() { # engine database workload
    local i
    for i in "${!programs[@]}"; do echo "p$i:run_program $i $*"; done
}

for rtt in "${rtts[@]}"; do
    echo "Round trip $rtt ms: checking the relay..." >&2
    chrt -f 10 "$bin/relay_check" "$bin/delay_relay" "$rtt" >&2
    start_relay "$rtt"
    for workload in year empty; do
        db=punches && [ $workload = empty ] && db=empty
        extra=() && [ "$per_day" = 1 ] && extra=("perday:run_bare pg $db $workload write 1000 --connection-per-day")
        mapfile -t ours < <(program_measures pg $db $workload)
        measure "$rtt,$workload" "${ours[@]}" "bare:run_bare pg $db $workload nowrite" \
            "write:run_bare pg $db $workload write" "${extra[@]}"
    done
    mapfile -t ours < <(program_measures pg punches big)
    measure "$rtt,big" "${ours[@]}" "fetch1000:run_bare pg punches big write 1000" \
        "fetch10000:run_bare pg punches big write 10000"
    stop_relay
done
mapfile -t ours < <(program_measures sqlite - year)
measure "sqlite,year" "${ours[@]}" "bare:run_bare sqlite - year nowrite" "write:run_bare sqlite - year write"

# --- Tables -----------------------------------------------------------------------
r() { echo "${result[$1]:-}"; }
per_day_ms() { awk -v s="$1" -v n="$days" 'BEGIN {printf "%.0f", s / n * 1000}'; }
head1="| round trip | work |" sep1="|---|---|"
for l in "${labels[@]}"; do head1+=" $l |" sep1+="---:|"; done
head1+=" bare loop, one connection | the same, writing and syncing each day |"
sep1+="---:|---:|"
for l in "${labels[@]}"; do head1+=" $l ÷ writing loop |" sep1+="---:|"; done
[ "$per_day" = 1 ] && head1+=" bare, a connection per day (writing) |" sep1+="---:|"
row1() { # case round-trip work
    local line="| $2 | $3 |" i
    for i in "${!programs[@]}"; do line+=" $(r "$1,p$i") s ($(per_day_ms "$(r "$1,p$i")") ms a day) |"; done
    line+=" $(r "$1,bare") s | $(r "$1,write") s |"
    for i in "${!programs[@]}"; do line+=" $(ratio "$(r "$1,p$i")" "$(r "$1,write")") |"; done
    if [ "$per_day" = 1 ]; then
        local v && v=$(r "$1,perday")
        if [ -n "$v" ]; then line+=" $v s |"; else line+=" - |"; fi
    fi
    echo "$line"
}
echo
echo "$head1"
echo "$sep1"
for rtt in "${rtts[@]}"; do
    row1 "$rtt,year" "$rtt ms" "$days days × $punches_a_day punches"
    row1 "$rtt,empty" "$rtt ms" "$days empty days"
done
row1 sqlite,year SQLite "$days days × $punches_a_day punches"
echo
head2="| round trip |" sep2="|---|"
for l in "${labels[@]}"; do head2+=" $l |" sep2+="---:|"; done
head2+=" bare loop, \`Fetch=1000\` | bare loop, \`Fetch=10000\` |" sep2+="---:|---:|"
for l in "${labels[@]}"; do head2+=" $l ÷ \`Fetch=10000\` loop |" sep2+="---:|"; done
echo "One day of $big punches, written and synced, wall s:"
echo
echo "$head2"
echo "$sep2"
for rtt in "${rtts[@]}"; do
    line="| $rtt ms |"
    for i in "${!programs[@]}"; do line+=" $(r "$rtt,big,p$i") |"; done
    line+=" $(r "$rtt,big,fetch1000") | $(r "$rtt,big,fetch10000") |"
    for i in "${!programs[@]}"; do line+=" $(ratio "$(r "$rtt,big,p$i")" "$(r "$rtt,big,fetch10000")") |"; done
    echo "$line"
done
echo
for i in "${!programs[@]}"; do echo "${labels[$i]}: ${programs[$i]}"; done
echo "Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), load average $(cut -d' ' -f1-3 /proc/loadavg); $(date -u +%Y-%m-%d); medians of $runs runs, each program and loop in turn."
