# shellcheck shell=bash
# The Release build of the bench scripts, sourced from the top of the tree.

# bench_build TARGET...: builds TARGET... in Release in $build (build-bench),
# without the tests; on failure shows the end of its log and ends the script.
bench_build() {
    build="build-bench"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTIVANO_BUILD_TESTS=OFF \
        -DTIVANO_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" -j2 --target "$@" >"$build/build.log" 2>&1 \
        || { tail -n 40 "$build/build.log" >&2; exit 1; }
}
