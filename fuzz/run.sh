#!/usr/bin/env bash
# The long fuzzing run: builds the fuzz targets (clang, libFuzzer, ASan and
# UBSan) in the tree that test.sh builds, build-test/ (or $TIVANO_BUILD_DIR),
# and runs each for RUNS inputs, growing its corpus in
# build-test/fuzz-corpus/<target> from the committed seeds. Stops at the
# first crash, leak, sanitizer report or broken property and keeps the input
# in build-test/fuzz-artifacts/. Prints executions, time, coverage and
# corpus size.
#   fuzz/run.sh [RUNS [TARGET...]]     (RUNS defaults to 1000000)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/deps.sh
source scripts/testtree.sh

runs=${1:-1000000}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(date time inifile udl)

# That tree's configure looks for GoogleTest too.
ensure_packages "${TIVANO_BUILD_PACKAGES[@]}" "${TIVANO_FUZZ_PACKAGES[@]}" libgtest-dev
# test.sh's tree: the fuzz targets are built there.
build=${TIVANO_BUILD_DIR:-build-test}
configure_test_tree "$build"
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >"$build/fuzz-build.log" 2>&1 ||
    { tail -n 40 "$build/fuzz-build.log" >&2; exit 1; }

export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp"
mkdir -p "$build/fuzz-artifacts"
summary=()
for name in "${targets[@]}"; do
    corpus="$build/fuzz-corpus/$name"
    log="$build/fuzz-$name.log"
    mkdir -p "$corpus"
    echo "fuzz_$name: $runs runs..."
    start=$(date +%s)
    status=0
    "$build/fuzz/fuzz_$name" -runs="$runs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -dict="fuzz/$name.dict" -artifact_prefix="$build/fuzz-artifacts/$name-" -print_final_stats=1 \
        "$corpus" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
    seconds=$(($(date +%s) - start))
    if [ $status != 0 ]; then
        tail -n 30 "$log" >&2
        echo "fuzz_$name failed after $seconds s; see $log and $build/fuzz-artifacts/" >&2
        exit 1
    fi
    executed=$(sed -n 's/^stat::number_of_executed_units: //p' "$log")
    # The last status line: "#N DONE cov: C ft: F corp: U/S ..."
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
    cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
    ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")
    corp=$(sed -E 's/.* corp: ([^ ]+).*/\1/' <<<"$last")
    summary+=("$(printf '%-12s %9s runs %6s s %7s exec/s  cov %5s  ft %6s  corpus %s (%s files kept)' \
        "fuzz_$name" "$executed" "$seconds" "$((executed / (seconds > 0 ? seconds : 1)))" \
        "$cov" "$ft" "$corp" "$(find "$corpus" -type f | wc -l)")")
done
printf '%s\n' "${summary[@]}"
