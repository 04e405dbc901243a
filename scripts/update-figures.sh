#!/usr/bin/env bash
# update-figures.sh bench|bench-linux|bench-windows [SECONDS] [REPETITIONS] [LINES] | update | check
#
# The figures of the README and docs/ (between `<!-- figures: NAME -->` and `<!-- /figures -->`)
# come from real runs, never from a hand:
#   bench   runs the benchmarks and keeps their raw output in bench/results/: linux.json from
#           penhold_bench (SECONDS of minimum time a case, default 0.1; REPETITIONS, default 5),
#           windows.json from scripts/windows-bench.sh under Wine (REPETITIONS of LINES lines,
#           default 20000); then does `update`. Commit the results with the docs. bench-linux and
#           bench-windows run one of the two and keep the other's committed result.
#   update  builds the Windows zip (windows-package preset) and writes every figure: the tables
#           from bench/results/, the release pin from RELEASES, the zip's file sizes, the build
#           steps of the presets (a configure each, counted by Ninja).
#   check   renders every figure the same way from the zip already built and writes nothing;
#           fails when one differs (a test-all.sh step, after the zip check built the zip).
set -euo pipefail

cd "$(dirname "$0")/.."
root="$PWD"
mode="${1:-}"
say() { echo "[update-figures] $*"; }

build_zip() {
    say "building the Windows zip"
    cmake --preset windows-package >/dev/null
    nice cmake --build --preset windows-package >/dev/null
    rm -f build/windows-package/packages/*.zip
    cpack --preset windows-zip >/dev/null
}

bench_linux() {
    say "Linux: penhold_bench, $repetitions repetitions of at least $seconds s a case"
    cmake --preset release >/dev/null
    nice cmake --build --preset release --target penhold_bench >/dev/null
    sync
    build/release/bin/penhold_bench --benchmark_repetitions="$repetitions" \
        --benchmark_min_time="$seconds" --benchmark_enable_random_interleaving=true \
        --benchmark_out="$work/linux.json" --benchmark_out_format=json >"$work/linux.txt"
    # The raw JSON of every run, and the benchmark's own summary (medians, ratios), which the
    # table is rendered from.
    python3 - "$work/linux.json" bench/results/linux.json "$command" "$commit" "$work/linux.txt" <<'PY'
import json, sys
source, target, command, commit, console = sys.argv[1:]
data = json.load(open(source))
data["penhold"] = {"command": command, "commit": commit,
                   "output": open(console, encoding="utf-8", errors="replace").read()}
with open(target, "w") as f:
    json.dump(data, f, indent=1)
    f.write("\n")
PY
}

bench_windows() {
    say "Windows: the benchmarks under Wine, $repetitions repetitions of $lines lines"
    started="$(date -u '+%Y-%m-%dT%H:%M:%SZ')"
    scripts/windows-bench.sh "$repetitions" "$lines" >"$work/windows.txt"
    python3 - "$work/windows.txt" bench/results/windows.json "$command" "$commit" "$started" <<'PY'
import json, re, sys
source, target, command, commit, started = sys.argv[1:]
output = open(source, encoding="utf-8", errors="replace").read()
load = re.search(r"load average while running: (.*)", output)
with open(target, "w") as f:
    json.dump({"command": command, "commit": commit, "date": started,
               "loadavg": load.group(1).strip() if load else "?", "output": output}, f, indent=1)
    f.write("\n")
PY
}

case "$mode" in
    bench | bench-linux | bench-windows)
        seconds="${2:-0.1}"
        repetitions="${3:-5}"
        lines="${4:-20000}"
        command="scripts/update-figures.sh $mode $seconds $repetitions $lines"
        commit="$(git rev-parse HEAD)"
        [[ -z "$(git status --porcelain -- src include)" ]] ||
            say "warning: src/ or include/ has uncommitted changes; the results name $commit all the same"
        mkdir -p bench/results
        work="$(mktemp -d "${TMPDIR:-/tmp}/penhold-figures.XXXXXX")"
        trap 'rm -rf "$work"' EXIT
        if [[ "$mode" != bench-windows ]]; then
            bench_linux
        fi
        if [[ "$mode" != bench-linux ]]; then
            bench_windows
        fi
        build_zip
        python3 scripts/figures.py update "$root"
        ;;
    update)
        build_zip
        python3 scripts/figures.py update "$root"
        ;;
    check)
        python3 scripts/figures.py check "$root"
        ;;
    *)
        echo "usage: $0 bench|bench-linux|bench-windows [SECONDS] [REPETITIONS] [LINES] | update | check" >&2
        exit 2
        ;;
esac
