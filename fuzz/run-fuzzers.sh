#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each from its committed seed
# corpus (fuzz/corpus/<target>/); what a run adds goes to build-fuzz/corpus/<target>/.
#   fuzz/run-fuzzers.sh                       FUZZ_RUNS inputs per target (default 50000: CI)
#   FUZZ_SECONDS=600 fuzz/run-fuzzers.sh      each target for ten minutes instead
#   fuzz/run-fuzzers.sh fuzz_time_reader      only the targets named
# A finding stops the script with the failing input saved as build-fuzz/crash-<target>-*;
# rerun it with build-fuzz/fuzz/<target> <file>.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

build=build-fuzz
runs=${FUZZ_RUNS:-50000}
seconds=${FUZZ_SECONDS:-}
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" -DKIKRIK_BUILD_FUZZERS=ON \
    -DKIKRIK_BUILD_TESTS=OFF -DKIKRIK_BUILD_BENCH=OFF >/dev/null
mapfile -t fuzzers < "$build/fuzzers.txt"
[ $# -gt 0 ] && fuzzers=("$@")
cmake --build "$build" --parallel "$jobs" --target "${fuzzers[@]}"

limit=(-runs="$runs")
[ -n "$seconds" ] && limit=(-max_total_time="$seconds")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for fuzzer in "${fuzzers[@]}"; do
    work="$build/corpus/$fuzzer"
    mkdir -p "$work"
    echo "== $fuzzer (${limit[*]})"
    # -seed fixes the inputs of the CI runs, so that a failure there reproduces; longer runs
    # pick their own.
    seed=()
    [ -z "$seconds" ] && seed=(-seed=1)
    log="$build/$fuzzer.log"
    if ! "$build/fuzz/$fuzzer" "${limit[@]}" "${seed[@]}" -max_len=4096 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/crash-$fuzzer-" \
        "$work" "fuzz/corpus/$fuzzer" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "$fuzzer found a failing input (log: $log)" >&2
        exit 1
    fi
    grep -E '^(Done [0-9]+ runs|stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' "$log" || true
done
