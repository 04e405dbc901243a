#!/usr/bin/env bash
# check-ordinals.sh DEF DLL OBJDUMP
#
# The DLL exports exactly the names its .def lists, each at the ordinal listed there, and the .def
# numbers its exports 1, 2, 3 ... in the order written, so a new export can only be appended.
set -euo pipefail

def="$1" dll="$2" objdump="$3"
here="$(cd "$(dirname "$0")" && pwd)"

# "    NAME [= TARGET] @N [DATA]" lines of the EXPORTS section; comments start with ';'.
listed="$(sed -nE 's/^    ([^ ;]+)( = [^ ]+)? @([0-9]+)( DATA)?$/\3 \1/p' "$def")"
entries="$(grep -cE '^    [^ ;]' "$def" || true)"
if [[ -z "$listed" ]] || (($(wc -l <<<"$listed") != entries)); then
    echo "$def: $entries export line(s), $(grep -c . <<<"$listed") of them with an ordinal;" \
         "every export needs one" >&2
    exit 1
fi
out_of_order="$(awk '$1 != NR { print "  line " NR " of the list: @" $1 " " $2 }' <<<"$listed")"
if [[ -n "$out_of_order" ]]; then
    echo "$def: ordinals must run 1, 2, 3 ... in the order written:" >&2
    echo "$out_of_order" >&2
    exit 1
fi

exported="$(bash "$here/../../scripts/pe-exports.sh" "$dll" "$objdump")"
if [[ "$exported" != "$listed" ]]; then
    echo "$dll's exports differ from $def (< listed, > exported):" >&2
    diff <(echo "$listed") <(echo "$exported") >&2 || true
    exit 1
fi
echo "$dll: $(wc -l <<<"$exported") exports, each at the ordinal $def gives it"
