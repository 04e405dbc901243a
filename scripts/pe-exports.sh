#!/usr/bin/env bash
# pe-exports.sh DLL [OBJDUMP]
#
# A DLL's exports as "ORDINAL NAME" lines, by ordinal, read from objdump -p (binutils prints each
# name with its ordinal less the table's base).
set -euo pipefail

dll="$1"
objdump="${2:-i686-w64-mingw32-objdump}"
"$objdump" -p "$dll" | awk '
    /^Export Address Table -- Ordinal Base/ { base = $NF; have_base = 1 }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^[[:space:]]*$/ { names = 0 }
    names && match($0, /^[[:space:]]*\[ *[0-9]+\] /) {
        index_text = substr($0, RSTART, RLENGTH)
        gsub(/[^0-9]/, "", index_text)
        listed[substr($0, RSTART + RLENGTH)] = index_text
    }
    END {
        if (!have_base) { print "no export table in the listing" > "/dev/stderr"; exit 1 }
        for (name in listed) printf "%d %s\n", listed[name] + base, name
    }' | sort -n
