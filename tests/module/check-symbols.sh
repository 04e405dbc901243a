#!/usr/bin/env bash
# check-symbols.sh SYMBOLS VERSION LIBRARY...
#
# The Debian symbols file lists exactly the symbols the built libraries export: dpkg-gensymbols at
# its strictest level fails on a symbol missing from the file, one the libraries lost, or a
# library the file does not name. A new symbol is added to the file with the version it first
# ships in; a symbol's version never changes.
set -euo pipefail

symbols="$(realpath "$1")" version="$2"
shift 2

work="$(mktemp -d "${TMPDIR:-/tmp}/penhold-symbols.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debian" "$work/package/usr/lib"
printf 'Source: penhold\n\nPackage: libpenhold1\nArchitecture: any\n' >"$work/debian/control"
for library in "$@"; do
    # Under its soname, as the package installs it.
    soname="$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')"
    [[ -n "$soname" ]] || { echo "$library has no SONAME" >&2; exit 1; }
    cp "$library" "$work/package/usr/lib/$soname"
done
(cd "$work" && dpkg-gensymbols -plibpenhold1 "-v$version" -Ppackage "-I$symbols" \
    -O"$work/generated.symbols" -c4)
echo "$symbols: $(grep -c '@Base' "$symbols") symbols of $# libraries, as built"
