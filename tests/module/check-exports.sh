#!/usr/bin/env bash
# check-exports.sh elf|pe TOOL LIBRARY
#
# The module's exported surface is the logger class: its members, its virtual table and its type
# information. Anything else a host could bind to (a standard library instantiation, a helper) is
# a leak; anything of the class that is missing breaks hosts.
#   elf: TOOL is nm; reads the dynamic symbol table of libPenhold.so.
#   pe:  TOOL is objdump; reads the export table of Penhold.dll. There the class is exported
#        twice: under GCC's names for mingw-w64 hosts, with the class's own allocation, and under
#        MSVC's names (the list below, exactly) for hosts built with MSVC.
set -euo pipefail

kind="$1" tool="$2" library="$3"

case "$kind" in
    elf)
        listing="$("$tool" -D --defined-only "$library")"
        names="$(sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //' <<<"$listing" | c++filt | sort -u)"
        ;;
    pe)
        listing="$("$tool" -p "$library")"
        exported="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$listing" \
            | sed -nE 's/^[[:space:]]*\[ *[0-9]+\] //p')"
        # MSVC's names begin with '?', which c++filt leaves alone.
        msvc_names="$(grep '^?' <<<"$exported" | sort -u || true)"
        names="$(grep -v '^?' <<<"$exported" | c++filt | sort -u || true)"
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

allowed='^(Quillmark::CLogger::([A-Za-z~=]+|operator (new|delete)(\[\])?)\(.*\)|(vtable|typeinfo|typeinfo name) for Quillmark::CLogger)$'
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
if [[ "$kind" == pe ]]; then
    required+=(
        'Quillmark::CLogger::operator new(unsigned int)'
        'Quillmark::CLogger::operator new(unsigned int, std::nothrow_t const&)'
        'Quillmark::CLogger::operator new[](unsigned int)'
        'Quillmark::CLogger::operator new[](unsigned int, std::nothrow_t const&)'
        'Quillmark::CLogger::operator delete(void*)'
        'Quillmark::CLogger::operator delete[](void*)'
        'Quillmark::CLogger::operator new(unsigned int, void*)'
        'Quillmark::CLogger::operator delete(void*, void*)'
        'Quillmark::CLogger::operator delete(void*, std::nothrow_t const&)'
        # Slot 3 of the table: MSVC's deleting destructor, which a host's derived class inherits.
        'Quillmark::CLogger::DeleteForMsvc(unsigned int)'
    )
fi
missing=()
for symbol in "${required[@]}"; do
    grep -qF "$symbol" <<<"$names" || missing+=("$symbol")
done

# Written out here rather than read from the module's .def, so that a wrong name there shows.
msvc_required=(
    '?GetLogger@CLogger@Quillmark@@SA?AV?$CComPtr@VCLogger@Quillmark@@@ATL@@PB_W@Z'
    '??0CLogger@Quillmark@@QAE@XZ'
    '??0CLogger@Quillmark@@QAE@ABV01@@Z'
    '??1CLogger@Quillmark@@UAE@XZ'
    '??4CLogger@Quillmark@@QAEAAV01@ABV01@@Z'
    '?DirectToFile@CLogger@Quillmark@@QAEHPB_W@Z'
    '?SetLogLevel@CLogger@Quillmark@@QAEHK@Z'
    '?WriteLogLine@CLogger@Quillmark@@QAEHPB_WH@Z'
    '?SetType@CLogger@Quillmark@@AAEHPB_W@Z'
    '?GetFileIO@CLogger@Quillmark@@AAE?AV?$CComPtr@VCLoggerFileIO@Quillmark@@@ATL@@PB_W@Z'
    '??2CLogger@Quillmark@@SAPAXI@Z'
    '??2CLogger@Quillmark@@SAPAXIABUnothrow_t@std@@@Z'
    '??_UCLogger@Quillmark@@SAPAXI@Z'
    '??_UCLogger@Quillmark@@SAPAXIABUnothrow_t@std@@@Z'
    '??3CLogger@Quillmark@@SAXPAX@Z'
    '??_VCLogger@Quillmark@@SAXPAX@Z'
    '??2CLogger@Quillmark@@SAPAXIPAX@Z'
    '??_UCLogger@Quillmark@@SAPAXIPAX@Z'
    '??3CLogger@Quillmark@@SAXPAX0@Z'
    '??_VCLogger@Quillmark@@SAXPAX0@Z'
    '??3CLogger@Quillmark@@SAXPAXABUnothrow_t@std@@@Z'
    '??_VCLogger@Quillmark@@SAXPAXABUnothrow_t@std@@@Z'
    '??_7CLogger@Quillmark@@6B@'
)

status=0
if [[ "$kind" == pe ]]; then
    wanted="$(printf '%s\n' "${msvc_required[@]}" | sort -u)"
    if [[ "$msvc_names" != "$wanted" ]]; then
        echo "$library's MSVC names differ from the class's (< missing, > not of the class):" >&2
        diff <(echo "$wanted") <(echo "$msvc_names") >&2 || true
        status=1
    fi
fi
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
    if [[ "$kind" == pe ]]; then
        echo "and the class under its $(wc -l <<<"$msvc_names") MSVC name(s):"
        sed 's/^/  /' <<<"$msvc_names"
    fi
fi
exit "$status"
