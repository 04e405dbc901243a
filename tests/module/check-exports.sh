#!/usr/bin/env bash
# check-exports.sh elf|pe TOOL LIBRARY
#
# The module's exported surface is the logger class: its members, its virtual table and its type
# information. Anything else a host could bind to (a standard library instantiation, a helper) is
# a leak; anything of the class that is missing breaks hosts.
#   elf: TOOL is nm; reads the dynamic symbol table of libPenhold.so.
#   pe:  TOOL is objdump; reads the export table of Penhold.dll.
set -euo pipefail

kind="$1" tool="$2" library="$3"

case "$kind" in
    elf)
        listing="$("$tool" -D --defined-only "$library")"
        names="$(sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //' <<<"$listing" | c++filt | sort -u)"
        ;;
    pe)
        listing="$("$tool" -p "$library")"
        names="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$listing" \
            | sed -nE 's/^[[:space:]]*\[ *[0-9]+\] //p' | c++filt | sort -u)"
        ;;
    *)
        echo "usage: $0 elf|pe TOOL LIBRARY" >&2
        exit 2
        ;;
esac

if [[ -z "$names" ]]; then
    echo "no exported symbols found in $library" >&2
    exit 1
fi

allowed='^(Quillmark::CLogger::[A-Za-z~=]+\(.*\)|(vtable|typeinfo|typeinfo name) for Quillmark::CLogger)$'
unexpected="$(grep -vE "$allowed" <<<"$names" || true)"

required=(
    'Quillmark::CLogger::GetLogger('
    'Quillmark::CLogger::CLogger()'
    'Quillmark::CLogger::CLogger(Quillmark::CLogger const&)'
    'Quillmark::CLogger::~CLogger()'
    'Quillmark::CLogger::operator=(Quillmark::CLogger const&)'
    'Quillmark::CLogger::DirectToFile('
    'Quillmark::CLogger::SetLogLevel(unsigned long)'
    'Quillmark::CLogger::WriteLogLine('
    'vtable for Quillmark::CLogger'
    'typeinfo for Quillmark::CLogger'
)
missing=()
for symbol in "${required[@]}"; do
    grep -qF "$symbol" <<<"$names" || missing+=("$symbol")
done

status=0
if [[ -n "$unexpected" ]]; then
    echo "$library exports more than the logger class:" >&2
    sed 's/^/  /' <<<"$unexpected" >&2
    status=1
fi
if ((${#missing[@]})); then
    echo "$library does not export:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    status=1
fi
if ((status == 0)); then
    echo "$library exports $(wc -l <<<"$names") symbol(s), all of Quillmark::CLogger:"
    sed 's/^/  /' <<<"$names"
fi
exit "$status"
