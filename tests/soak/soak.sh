#!/usr/bin/env bash
# Years unattended, in minutes: the real program run one-shot (--run-now,
# sometimes --day, sometimes handed to a --headless beside it) over simulated
# days under faketime, on SQLite and on a PostgreSQL server of the soak's
# own, with faults between and during the runs. After every run: it ended
# (60 s at most), its exit status is a documented one and matches its
# journal line, DATA moved only as that line allows, no temporary file stays,
# and --status tells what the last outcome and DATA call for. At checkpoints
# and at the end: every day file holds its day as the database held it when
# the day was last read whole (late punches once a review has read their day
# again), each punch once.
#   soak.sh PROGRAM PG_CLUSTER_SCRIPT [--runs N] [--seed S] [--engine sqlite|pg]
# N runs on each engine (TIVANO_SOAK_RUNS, default 14; --engine sqlite,pg); the seed
# (TIVANO_SOAK_SEED, default random) is printed, and replays the same
# choices. The PostgreSQL half needs TIVANO_TEST_PG (its driver is taken from
# it); it is skipped, with a note, without it. Disk full and read-only
# folders need root (mounts in a private mount namespace); skipped, with a
# note, otherwise.
set -euo pipefail

PROGRAM=$(realpath "${1:?program}")
PG_CLUSTER=$(realpath "${2:?pg-cluster.sh}")
shift 2
RUNS=${TIVANO_SOAK_RUNS:-14}
SEED=${TIVANO_SOAK_SEED:-$((RANDOM * 32768 + RANDOM))}
ENGINES=(sqlite pg)
while (($# > 0)); do
    case $1 in
    --runs) RUNS=$2 && shift 2 ;;
    --seed) SEED=$2 && shift 2 ;;
    --engine) IFS=, read -ra ENGINES <<<"$2" && shift 2 ;;
    *) echo "soak.sh: unknown option $1" >&2; exit 64 ;;
    esac
done

# Mounts (a small tmpfs for the working folder, read-only remounts) stay in
# a mount namespace of the soak's own, and go with it however it ends.
if [ "$(id -u)" = 0 ] && [ -z "${TIVANO_SOAK_NAMESPACE:-}" ] && unshare -m true 2>/dev/null; then
    exec env TIVANO_SOAK_NAMESPACE=1 unshare -m --propagation private \
        bash "$0" "$PROGRAM" "$PG_CLUSTER" --runs "$RUNS" --seed "$SEED" --engine "$(IFS=,; echo "${ENGINES[*]}")"
fi
MOUNTS=0
[ -n "${TIVANO_SOAK_NAMESPACE:-}" ] && MOUNTS=1

here=$(dirname "$(realpath "$0")")
source "$here/engines.sh"
source "$here/model.sh"
source "$here/runs.sh"
source "$here/days.sh"
source "$here/edges.sh"

export TZ=UTC
LIBFAKETIME=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
[ -e "$LIBFAKETIME" ] || { echo "soak: faketime is not installed (scripts/deps.sh)" >&2; exit 1; }
# A program built with AddressSanitizer wants its runtime first.
PRELOAD=$LIBFAKETIME
asan=$(ldd "$PROGRAM" | awk '/libasan/ { print $3 }')
[ -n "$asan" ] && PRELOAD=$asan:$LIBFAKETIME
# AddressSanitizer's allocator reads the clock when it first maps memory of
# a size; with libfaketime preloaded that can be faketime's first call, whose
# set-up allocates under the allocator's lock: the program hangs before main.
# An allocator that never gives memory back to the system never reads it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_release_to_os_interval_ms=-1"

work=$(mktemp -d "${TMPDIR:-/tmp}/tivano-soak.XXXXXX")
chmod 755 "$work" # the PostgreSQL server runs as its own user when we are root
finish() {
    local e
    for e in "${ENGINES[@]}"; do
        engine=$e base=$work/$e
        [ -d "$base" ] && engine_end
    done
    if ((failures == 0)); then
        umount -l "$work"/*/w 2>/dev/null || true
        rm -rf "$work"
    else
        echo "# working folder kept: $work"
    fi
}
failures=0
trap finish EXIT
# A command of the soak itself that fails ends it, and says where.
set -E
trap 'failures=$((failures + 1)); echo "not ok - the soak stopped: \"$BASH_COMMAND\" failed (${BASH_SOURCE[0]##*/}:$LINENO)"' ERR
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Bash tells of each program that the faults killed ("... Killed ..."): the
# soak tells of them itself.
exec 2> >(grep --line-buffered -v '^[^ ]*: line [0-9]*: *[0-9]* Killed ' >&2 || true)

replay="tests/soak/soak.sh $PROGRAM scripts/pg-cluster.sh --runs $RUNS --seed $SEED"
echo "# seed $SEED, $RUNS runs an engine; the same choices again: $replay"
RANDOM=$SEED

if [ -z "${TIVANO_TEST_PG:-}" ]; then
    echo "# PostgreSQL half skipped: TIVANO_TEST_PG is not set (test.sh sets it)"
    kept=()
    for engine in "${ENGINES[@]}"; do
        [ "$engine" = pg ] || kept+=("$engine")
    done
    ENGINES=("${kept[@]}")
else
    PG_DRIVER=$(sed -n 's/.*Driver=\({[^}]*}\|[^;]*\).*/\1/p' <<<"$TIVANO_TEST_PG")
fi
((MOUNTS)) || echo "# disk full and read-only folders skipped: they need root and a mount namespace"

started=$SECONDS
for engine in "${ENGINES[@]}"; do
    soak_engine "$engine"
done
echo "# soak: $((SECONDS - started)) s in all"
if ((failures > 0)); then
    echo "$failures check(s) failed; the same choices again: $replay"
    exit 1
fi
