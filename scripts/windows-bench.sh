#!/usr/bin/env bash
# The Windows benchmarks under Wine, in one command: builds the Windows preset's benchmarks and
# runs the line benchmark, then the lock benchmark.
#
#   scripts/windows-bench.sh [repetitions] [lines per run]      defaults: 7 and 20000
#
# Times under Wine say what Penhold.dll costs there; see the README for what Windows itself does.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
repetitions="${1:-7}"
lines="${2:-20000}"

cmake --preset windows >/dev/null
cmake --build --preset windows --target penhold_winbench penhold_winlockbench

build="$root/build/windows"
# Dirty pages left by the build would otherwise be written back while the cases run.
sync
folder="$(mktemp -d "$build/winbench-XXXXXX")"
trap 'rm -rf "$folder"' EXIT
run() {
    /bin/sh "$root/cmake/wine-run.sh" "$build/wineprefix" "$@"
}
# Wine sees the host's root as drive Z:.
run "$build/bin/penhold_winbench.exe" "$repetitions" "$lines" "Z:${folder//\//\\}"
run "$build/bin/penhold_winlockbench.exe" "$repetitions"
echo "load average while running: $(cut -d' ' -f1-3 /proc/loadavg)"
