#!/usr/bin/env bash
# One bounded run of a fuzz target for the test suite: the committed seeds,
# the dictionary, SECONDS of fuzzing; the inputs it finds go to a scratch
# folder, a crash or a broken property fails the test.
#   check.sh BINARY NAME SECONDS
set -euo pipefail
binary=${1:?binary} name=${2:?target name} seconds=${3:?seconds}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-$name.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir "$scratch/corpus"
status=0
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -dict="$here/$name.dict" -artifact_prefix="$scratch/" -print_final_stats=1 \
    "$scratch/corpus" "$here/corpus/$name" >"$scratch/log" 2>&1 || status=$?
tail -n 40 "$scratch/log"
if [ "$status" != 0 ]; then
    for crash in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*; do
        [ -e "$crash" ] || continue
        echo "# input that failed ($(basename "$crash")):"
        od -An -c "$crash" | head -n 20
    done
    exit "$status"
fi
