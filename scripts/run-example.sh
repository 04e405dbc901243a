#!/usr/bin/env bash
# Builds the `penhold` command (Release configuration), logs a small example with it in a scratch
# folder, and shows the log files it wrote.
set -euo pipefail

cd "$(dirname "$0")/.."
root="$PWD"

echo "[run-example] checking native build dependencies"
scripts/install-deps.sh native

echo "[run-example] configuring and building penhold (preset: release)"
cmake --preset release >/dev/null
cmake --build --preset release --target penhold_tool

penhold="$root/build/release/bin/penhold"
work="$(mktemp -d "${TMPDIR:-/tmp}/penhold-example.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "[run-example] running build/release/bin/penhold in $work"

show() {
    echo "\$ $*"
}

# Messages as arguments, to the library's default file (Runtime.log here).
show penhold --name Orders --level warn '"Connected to the exchange"' '"Order 17: 100% filled"'
"$penhold" --name Orders --level warn "Connected to the exchange" "Order 17: 100% filled"

# Standard input: each line becomes one log line, as it arrives. 25000 is a level without a name,
# so its lines carry no tag; the invalid byte becomes U+FFFD and the run goes on.
printf '%s\n' "build started" $'step 1/2: 3 warnings \xe2\x80\x94 see below' \
    $'step 2/2: a stray byte \xff and on it goes' >steps.txt
show "penhold --file build.log --name Build --level 25000 < steps.txt"
"$penhold" --file build.log --name Build --level 25000 <steps.txt

# A bad level is named, with exit status 2.
show penhold --level LOUD '"never written"'
status=0
"$penhold" --level LOUD "never written" || status=$?
echo "(exit status $status)"

for log in Runtime.log build.log; do
    echo
    echo "[run-example] ---- $log (lines end in CR LF) ----"
    cat "$log"
done
