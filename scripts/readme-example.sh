#!/usr/bin/env bash
# readme-example.sh NAME [FILE]
#
# Prints the code block that follows the marker line `<!-- example: NAME -->`: the lines between
# the fence right after the marker and the fence that closes it. Looks in FILE, or else in the
# README and every file of docs/, where a name may be marked once only. Fails when there is no
# such block, or it is empty, so a renamed or lost example is noticed.
set -euo pipefail

name="${1:?usage: $0 NAME [FILE]}"
root="$(dirname "$0")/.."
if [[ $# -ge 2 ]]; then
    files=("$2")
else
    files=("$root/README.md")
    shopt -s nullglob
    files+=("$root"/docs/*.md)
    shopt -u nullglob
fi

marker="<!-- example: $name -->"
marked=()
for file in "${files[@]}"; do
    if grep -qxF -- "$marker" "$file"; then
        marked+=("$file")
    fi
done
if ((${#marked[@]} > 1)) || { ((${#marked[@]} == 1)) && (($(grep -cxF -- "$marker" "${marked[0]}") > 1)); }; then
    echo "readme-example: '$name' is marked more than once: ${marked[*]}" >&2
    exit 1
fi

block=""
if ((${#marked[@]} == 1)); then
    block="$(awk -v marker="$marker" '
        $0 == marker { found = 1; next }
        found && !inside && /^```/ { inside = 1; next }
        found && !inside { exit }
        inside && /^```$/ { exit }
        inside { print }' "${marked[0]}")"
fi
if [[ -z "$block" ]]; then
    echo "readme-example: no block marked '$name' in ${files[*]}" >&2
    exit 1
fi
printf '%s\n' "$block"
