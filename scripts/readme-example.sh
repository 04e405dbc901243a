#!/usr/bin/env bash
# readme-example.sh NAME [README]
#
# Prints the code block of the README that follows the marker line `<!-- example: NAME -->`:
# the lines between the fence right after the marker and the fence that closes it. Fails when
# there is no such block, or it is empty, so a renamed or lost example is noticed.
set -euo pipefail

name="${1:?usage: $0 NAME [README]}"
readme="${2:-$(dirname "$0")/../README.md}"

block="$(awk -v marker="<!-- example: $name -->" '
    $0 == marker { found = 1; next }
    found && !inside && /^```/ { inside = 1; next }
    found && !inside { exit }
    inside && /^```$/ { exit }
    inside { print }' "$readme")"
if [[ -z "$block" ]]; then
    echo "readme-example: no block marked '$name' in $readme" >&2
    exit 1
fi
printf '%s\n' "$block"
