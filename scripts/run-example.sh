#!/usr/bin/env bash
# Builds the Release configuration and runs the example host once in a scratch folder,
# then shows the log it wrote.
set -euo pipefail

cd "$(dirname "$0")/.."
root="$PWD"

echo "[run-example] checking native build dependencies"
scripts/install-deps.sh native

echo "[run-example] configuring and building (preset: release)"
cmake --preset release
cmake --build --preset release --target penhold_example

work="$(mktemp -d "${TMPDIR:-/tmp}/penhold-example.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "[run-example] running build/release/bin/penhold_example in $work"
(cd "$work" && "$root/build/release/bin/penhold_example")

shown=0
for log in Runtime.log example.log; do
    if [[ -f "$work/$log" ]]; then
        echo "[run-example] ---- $log ----"
        cat "$work/$log"
        shown=1
    fi
done
if ((shown == 0)); then
    echo "[run-example] the example wrote no Runtime.log or example.log" >&2
    exit 1
fi
