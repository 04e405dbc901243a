#!/usr/bin/env bash
# run-fuzzers.sh [seconds] [decoder seconds]
#
# Builds the libFuzzer targets in fuzz/ with clang (address and undefined-behaviour sanitizers),
# writes their seed corpora, runs every seed once at full size (a 1 MiB message among them), then
# fuzzes the UTF-8 conversion and the line writer for the given number of seconds each (default
# 60), and the UTF-8 decoder for the second number (default 20: its input space is small, and it
# covers its every branch within seconds). Fails on the first finding; the input that caused it is
# left in build/fuzz/artifacts/.
set -euo pipefail

cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-60}"
decoder_seconds="${2:-20}"
build="$root/build/fuzz"

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

rm -rf "$build/seeds"
"$build/fuzz_seeds" "$build/seeds"
mkdir -p "$build/artifacts"

summary=()
for target in utf8 utf8_decode line_writer; do
    fuzzer="$build/fuzz_$target"
    corpus="$build/corpus/$target"
    log="$build/$target.log"
    mkdir -p "$corpus"
    common=(-rss_limit_mb=4096 -timeout=60 -artifact_prefix="$build/artifacts/$target-")
    # The line writer keeps its log in a folder of its own under the working directory.
    cd "$build"

    echo "--- $target: every seed once, at full size"
    if ! "$fuzzer" "${common[@]}" -runs=0 -max_len=2200000 "$build/seeds/$target" >"$log" 2>&1; then
        tail -n 40 "$log"
        exit 1
    fi

    # Small inputs keep the runs fast; the seeds above covered the large cases. The line writer
    # gets room for several calls with long texts; a unit's encoding depends on that unit alone,
    # and a decoded character on at most four bytes.
    max_len=65536
    budget="$seconds"
    if [[ "$target" == utf8 ]]; then
        max_len=8192
    elif [[ "$target" == utf8_decode ]]; then
        max_len=4096
        budget="$decoder_seconds"
    fi
    echo "--- $target: fuzzing for $budget s"
    if ! "$fuzzer" "${common[@]}" -max_total_time="$budget" -max_len="$max_len" \
        -dict="$root/fuzz/$target.dict" -print_final_stats=1 "$corpus" "$build/seeds/$target" \
        >"$log" 2>&1; then
        tail -n 40 "$log"
        exit 1
    fi
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    if ! [[ "$runs" =~ ^[0-9]+$ ]] || ((runs == 0)); then
        echo "$target: the fuzzer reported no executed input" >&2
        exit 1
    fi
    grep -E '^(line writer fuzzer|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))' "$log" || true
    cd "$root"
    summary+=("$(printf '%-12s %12s executions, no finding' "$target" "$runs")")
done

echo "--- fuzzing summary"
printf '  %s\n' "${summary[@]}"
