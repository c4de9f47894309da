#!/usr/bin/env bash
# Measures the export against the drivers' own limit (a bare ODBC fetch loop
# through the same driver and query, which reads every value and writes
# nothing), unixODBC's isql, and the native tools (the sqlite3 shell, psql's
# \copy); its peak memory, a long catch-up over empty days, the idle
# program's cost and the window's answer time during an export; prints the
# tables (Markdown).
#   bench/run.sh            (BENCH_RUNS=N for the runs behind each median, default 5)
#   bench/run.sh latency [LABEL=PROGRAM...]   the export over a slow link, as root:
#                           bench/latency.sh, which says more
# Installs what is missing, builds Release in build-bench/, starts a throwaway
# PostgreSQL server and a virtual X session, and removes them at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ "${1:-}" = latency ] && shift && exec "$top/bench/latency.sh" "$@"
cd "$top"
source scripts/deps.sh
source bench/benchbuild.sh

runs=${BENCH_RUNS:-5}
sizes=(10000 100000 1000000)
# The day of each size, and a stretch of ten years without punches.
declare -A day=([10000]=2026-12-01 [100000]=2026-12-02 [1000000]=2026-12-03)
empty_first=2000-01-01 empty_last=2009-12-28 empty_days=3650

ensure_packages "${TIVANO_BUILD_PACKAGES[@]}" "${TIVANO_BENCH_PACKAGES[@]}"
ensure_locales
# The script's own numbers in C; the program's day files in Portuguese formats.
export LC_ALL=C.UTF-8
program_locale=(env LC_ALL=pt_PT.UTF-8)

bench_build TivanoMarcacoes bench_export bench_fetch bench_pump
bin=$top/$build/bench

work=$(mktemp -d /tmp/tivano-bench.XXXXXX)
chmod 755 "$work"
cleanup() {
    "$top/scripts/pg-cluster.sh" stop "$work/pgdata" || true
    "$top/scripts/xsession.sh" stop "$work/x" || true
    rm -rf "$work"
}
trap cleanup EXIT
port=$(scripts/pg-cluster.sh start "$work/pgdata")
display=$(scripts/xsession.sh start "$work/x")
pg=(psql -X -q -h 127.0.0.1 -p "$port" -U postgres -d postgres)

# --- Data -----------------------------------------------------------------------
# Every size on a day of its own, times spread over the day, names with accents
# (the day files are Windows-1252); an index that serves the day query's order.
columns="id integer, terminal integer, dataval {TS}, datahora {TS}, obs varchar(40),
         sentido smallint, empid integer, empname varchar(80), sentidochar varchar(10),
         diasemana varchar(10)"
echo "Preparing the databases..." >&2
sqlite_rows() { # day count
    echo "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
      INSERT INTO marcacoes SELECT i, 7, '$1 00:00:00.000',
        strftime('%Y-%m-%d %H:%M:%f', '$1', '+' || (i * 86399.0 / $2) || ' seconds'), NULL,
        1 + i % 2, 100 + i % 5000, 'Funcionário ' || (i % 5000) || ' Gonçalves',
        CASE i % 2 WHEN 0 THEN 'Entrada' ELSE 'Saída' END, 'Terça' FROM n;"
}
pg_rows() { # day count
    echo "INSERT INTO marcacoes SELECT i, 7, '$1', '$1'::timestamp + i * 86399.0 / $2 * interval '1 second',
        NULL, 1 + i % 2, 100 + i % 5000, 'Funcionário ' || (i % 5000) || ' Gonçalves',
        CASE i % 2 WHEN 0 THEN 'Entrada' ELSE 'Saída' END, 'Terça'
        FROM generate_series(1, $2) AS i;"
}
{
    echo "CREATE TABLE marcacoes (${columns//\{TS\}/datetime});"
    for n in "${sizes[@]}"; do sqlite_rows "${day[$n]}" "$n"; done
    echo "CREATE INDEX marcacoes_dia ON marcacoes (dataval, datahora, sentido);"
} | sqlite3 "$work/punches.db"
{
    echo "CREATE TABLE marcacoes (${columns//\{TS\}/timestamp(3)});"
    for n in "${sizes[@]}"; do pg_rows "${day[$n]}" "$n"; done
    echo "CREATE INDEX marcacoes_dia ON marcacoes (dataval, datahora, sentido); VACUUM ANALYZE marcacoes;"
} | "${pg[@]}" >/dev/null

# A working folder per engine: the connection file, the settings file, the
# output. The connection strings are the plain ones an operator writes: the
# program adds the streaming options itself.
folder() { # name connection-string
    mkdir -p "$work/$1/out"
    printf '%s\r\n' "$2" >"$work/$1/Tivano.UDL"
    printf '[OPCOES]\r\nFICHEIRO=out\\MARCACOES\r\n' >"$work/$1/TivanoMarcacoes.ini"
}
folder sqlite "Driver=SQLite3;Database=$work/punches.db;"
folder pg "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$port;Database=postgres;Uid=postgres;"
# isql gets the connection string the program gives the driver.
declare -A driver_connection
for e in sqlite pg; do driver_connection[$e]=$("$bin/bench_fetch" "$work/$e" --connection); done

# --- Helpers --------------------------------------------------------------------
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; } # key < line
# Wall and CPU seconds (user and system) of a command, its output to $work/last.
timed() {
    local TIMEFORMAT='%3R %3U %3S' out
    out=$({ time "$@" >"$work/last" 2>&1; } 2>&1) || { cat "$work/last" >&2; return 1; }
    echo "$out" | awk '{printf "%.3f %.3f\n", $1, $2 + $3}'
}
query() { echo "SELECT * FROM marcacoes WHERE dataval = '$1' ORDER BY datahora, sentido"; }
export_day() { "${program_locale[@]}" "$bin/bench_export" "$work/$1" "$2" "$2"; }
sqlite_shell() {
    sqlite3 "$work/punches.db" ".mode list" ".separator ; \\r\\n" ".once $work/sqlite/out/shell.csv" \
        "$(query "$1 00:00:00.000")"
}
psql_copy() {
    "${pg[@]}" -c "\\copy ($(query "$1")) TO '$work/pg/out/psql.csv' WITH (DELIMITER ';')"
}
bare_sqlite() { "$bin/bench_fetch" "$work/sqlite" "$1"; }
bare_pg() { "$bin/bench_fetch" "$work/pg" "$1"; }
threaded_sqlite() { "$bin/bench_fetch" "$work/sqlite" "$1" --threaded; }
threaded_pg() { "$bin/bench_fetch" "$work/pg" "$1" --threaded; }
odbc_isql() { # engine day
    echo "SELECT * FROM marcacoes WHERE dataval = {ts '$2 00:00:00.000'} ORDER BY datahora, sentido" |
        isql -b -d';' -k "${driver_connection[$1]}" >"$work/$1/out/isql.csv"
}
isql_sqlite() { odbc_isql sqlite "$1"; }
isql_pg() { odbc_isql pg "$1"; }

# The program and each reference in turn, $runs times; prints the medians
# "wall cpu" of the program, then of each reference, then the largest peak
# memory of the program (KiB).
compare() { # engine day reference-command...
    local engine=$1 day=$2 i j t
    shift 2
    local refs=("$@") k=() out=""
    declare -A wall cpu
    for ((i = 0; i < runs; i++)); do
        t=$(timed export_day "$engine" "$day") || return 1
        wall[p]+="${t% *} " cpu[p]+="${t#* } "
        k+=("$(field peak_kib <"$work/last")")
        for j in "${!refs[@]}"; do
            t=$(timed "${refs[$j]}" "$day") || return 1
            wall[$j]+="${t% *} " cpu[$j]+="${t#* } "
        done
    done
    for j in p "${!refs[@]}"; do
        out+="$(printf '%s\n' ${wall[$j]} | median) $(printf '%s\n' ${cpu[$j]} | median) "
    done
    echo "$out$(printf '%s\n' "${k[@]}" | sort -n | tail -n 1)"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# --- Export against the references -----------------------------------------------
declare -A result
for n in "${sizes[@]}"; do
    echo "Exporting ${day[$n]} ($n punches), $runs runs each..." >&2
    result[sqlite,$n]=$(compare sqlite "${day[$n]}" bare_sqlite threaded_sqlite isql_sqlite \
        sqlite_shell) || exit 1
    echo "  SQLite: ${result[sqlite,$n]}" >&2
    result[pg,$n]=$(compare pg "${day[$n]}" bare_pg threaded_pg isql_pg psql_copy) || exit 1
    echo "  PostgreSQL: ${result[pg,$n]}" >&2
done
lines=$(($(wc -l <"$work/sqlite/out/MARCACOES-20261203.csv") - 1))
[ "$lines" = 1000000 ] || { echo "the 1M day file has $lines punch lines" >&2; exit 1; }
for e in sqlite pg; do
    rows=$(wc -l <"$work/$e/out/isql.csv")
    [ "$rows" = 1000000 ] || { echo "isql wrote $rows rows for $e" >&2; exit 1; }
done

# --- Catch-up over empty days ---------------------------------------------------
# Each day connects anew; the connects alone are timed over a tenth of the days.
echo "Catching up over $empty_days days without punches..." >&2
for e in sqlite pg; do
    result[$e,catchup]=$(timed "${program_locale[@]}" "$bin/bench_export" "$work/$e" "$empty_first" "$empty_last") || exit 1
    result[$e,connect]=$(timed "$bin/bench_export" "$work/$e" --connect $((empty_days / 10))) || exit 1
    echo "  $e: ${result[$e,catchup]} / connects: ${result[$e,connect]}" >&2
done

# --- The window during an export -------------------------------------------------
echo "Answer time of the window while the 1M day is exported..." >&2
for e in sqlite pg; do
    # A new file, as on a daily run: replacing the earlier one costs its removal.
    rm -f "$work/$e/out/MARCACOES-${day[1000000]//-/}.csv"
    DISPLAY=$display "${program_locale[@]}" "$bin/bench_pump" "$work/$e" "${day[1000000]}" "${day[1000000]}" >"$work/last" 2>&1 \
        || { cat "$work/last" >&2; exit 1; }
    result[$e,pump]=$(cat "$work/last")
done

# --- The idle program -----------------------------------------------------------
echo "The program idle in the tray for a minute, on each kind of tray..." >&2
idle_table=$(bench/idle.sh "$top/$build/TivanoMarcacoes" "$work/punches.db")

# --- Table ----------------------------------------------------------------------
col() { echo "${result[$1]}" | awk -v i="$2" '{print $i}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
# Columns of a result: program wall 1, cpu 2; bare loop 3, 4; the same with
# a thread 5, 6; isql 7, 8; native tool 9, 10; peak KiB 11.
for e in sqlite pg; do
    if [ $e = sqlite ]; then name=SQLite native="sqlite3 shell"; else name=PostgreSQL native="psql \\copy"; fi
    echo
    echo "$name, wall s (CPU s):"
    echo
    echo "| Punches in the day | program | bare ODBC loop | the same, threaded | isql | $native | program ÷ bare loop, wall (CPU) | ÷ threaded loop | ÷ isql | ÷ $native | peak RSS MiB |"
    echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for n in "${sizes[@]}"; do
        r=$e,$n
        echo "| $n | $(col $r 1) ($(col $r 2)) | $(col $r 3) ($(col $r 4)) | $(col $r 5) ($(col $r 6)) | $(col $r 7) ($(col $r 8)) | $(col $r 9) ($(col $r 10)) | $(ratio "$(col $r 1)" "$(col $r 3)") ($(ratio "$(col $r 2)" "$(col $r 4)")) | $(ratio "$(col $r 1)" "$(col $r 5)") ($(ratio "$(col $r 2)" "$(col $r 6)")) | $(ratio "$(col $r 1)" "$(col $r 7)") | $(ratio "$(col $r 1)" "$(col $r 9)") | $(mib "$(col $r 11)") |"
    done
done
echo
echo "| Measure | SQLite | PostgreSQL |"
echo "|---|---:|---:|"
echo "| Peak memory growth 10k → 1M punches | $(mib $(($(col sqlite,1000000 11) - $(col sqlite,10000 11)))) MiB | $(mib $(($(col pg,1000000 11) - $(col pg,10000 11)))) MiB |"
per_day() { awk -v s="$1" -v n="$2" 'BEGIN {printf "%.1f", s / n * 1000}'; }
echo "| Catch-up over $empty_days empty days, wall s (CPU s) | $(col sqlite,catchup 1) ($(col sqlite,catchup 2)) | $(col pg,catchup 1) ($(col pg,catchup 2)) |"
echo "| per day, ms | $(per_day "$(col sqlite,catchup 1)" $empty_days) | $(per_day "$(col pg,catchup 1)" $empty_days) |"
echo "| of which the driver's connect, ms | $(per_day "$(col sqlite,connect 1)" $((empty_days / 10))) | $(per_day "$(col pg,connect 1)" $((empty_days / 10))) |"
echo "| Worst answer time of the window during the 1M export | $(echo "${result[sqlite,pump]}" | field max_ms) ms | $(echo "${result[pg,pump]}" | field max_ms) ms |"
echo "| 99th percentile of the answer time | $(echo "${result[sqlite,pump]}" | field p99_ms) ms | $(echo "${result[pg,pump]}" | field p99_ms) ms |"
echo
echo "$idle_table"
echo "Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), shared with other work; $(date -u +%Y-%m-%d); medians of $runs runs, program and reference in turn."
