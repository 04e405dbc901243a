#!/usr/bin/env bash
# check-module.sh elf|pe TOOL MODULE
#
# The C interface module exports its penhold_* functions and nothing else. On Windows it imports
# only KERNEL32, the system's C runtime (msvcrt) and Penhold.dll: no runtime DLL of the compiler
# has to be shipped beside it.
#   elf: TOOL is nm; pe: TOOL is objdump.
set -euo pipefail

kind="$1" tool="$2" module="$3"
functions=(penhold_get_logger penhold_get_logger_utf8 penhold_release penhold_direct_to_file
           penhold_direct_to_file_utf8 penhold_set_threshold penhold_write_line
           penhold_write_line_utf8 penhold_version)

case "$kind" in
    elf)
        exports="$("$tool" -D --defined-only "$module" | awk '{print $NF}' | sort -u)"
        imports=""
        ;;
    pe)
        listing="$("$tool" -p "$module")"
        exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$listing" \
            | sed -nE 's/^[[:space:]]*\[ *[0-9]+\] //p' | sort -u)"
        imports="$(sed -nE 's/^[[:space:]]*DLL Name: //p' <<<"$listing" | sort -u)"
        ;;
    *)
        echo "usage: $0 elf|pe TOOL MODULE" >&2
        exit 2
        ;;
esac

status=0
wanted="$(printf '%s\n' "${functions[@]}" | sort -u)"
if [[ "$exports" != "$wanted" ]]; then
    echo "$module exports other than its C functions:" >&2
    diff <(echo "$wanted") <(echo "$exports") >&2 || true
    status=1
fi
unexpected="$(grep -viE '^(KERNEL32|msvcrt|Penhold)\.dll$' <<<"$imports" || true)"
if [[ -n "$unexpected" ]]; then
    echo "$module imports more than KERNEL32, msvcrt and Penhold.dll:" >&2
    sed 's/^/  /' <<<"$unexpected" >&2
    status=1
fi
if ((status == 0)); then
    echo "$module exports ${#functions[@]} C functions${imports:+; imports $(echo $imports)}"
fi
exit "$status"
