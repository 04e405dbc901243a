#!/usr/bin/env bash
# check-packages.sh deb|zip
#
# deb: builds the Debian packages (cpack --preset deb), installs them with apt-get as a user would,
#      builds and runs the README's first host against /usr with pkg-config's flags alone, runs the
#      README's Python example with the library found in the system folder, reads `man penhold`,
#      completes `penhold --t` and `penhold --level=w` through the installed bash completion, checks
#      the packages with lintian (no error), then purges the packages and
#      checks that no file of them is left. Needs root (or sudo); leaves the system as it found it.
# zip: builds the Windows zip (cpack --preset windows-zip), unpacks it, checks its contents (the
#      licence, stripped DLLs with their debug information beside them, the version records against
#      <penhold/Version.h>), builds the README's Windows host and a C host against the unpacked tree
#      alone and runs both under Wine.
set -euo pipefail

kind="${1:-}"
if [[ "$kind" != deb && "$kind" != zip ]]; then
    echo "usage: $0 deb|zip" >&2
    exit 2
fi

cd "$(dirname "$0")/.."
root="$PWD"
work="$(mktemp -d "${TMPDIR:-/tmp}/penhold-packages.XXXXXX")"
say() { echo "[check-packages:$kind] $*"; }
fail() { say "$*" >&2; exit 1; }

# "Y-M-D hh:mm:ss.mmm " with month and day unpadded, then the tag, the name and the message.
stamp='[0-9]{4}-[0-9]{1,2}-[0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '
check_log() {
    local file="$1" line="$2"
    if ! grep -qxE "$stamp$line"$'\r' "$file" 2>/dev/null || [[ "$(wc -l <"$file")" != 1 ]]; then
        say "unexpected log in $file:" >&2
        cat -A "$file" >&2 || true
        return 1
    fi
    say "  $(tr -d '\r' <"$file")"
}

version_of() {
    sed -nE "s/^#define PENHOLD_VERSION_$2 ([0-9]+)$/\1/p" "$1"
}

check_licence() {
    cmp -s "$root/LICENSE" "$1" || fail "$1 is not the repository's LICENSE"
}

if [[ "$kind" == deb ]]; then
    if ((EUID == 0)); then
        sudo=()
    elif command -v sudo >/dev/null 2>&1; then
        sudo=(sudo)
    else
        fail "installing packages needs root"
    fi
    packages=(libpenhold1 libpenhold-dev penhold)
    installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^[ic]i'; }
    for package in "${packages[@]}"; do
        ! installed "$package" || fail "$package is installed already; remove it before this check"
    done
    cleanup() {
        local package present=()
        for package in "${packages[@]}"; do
            if dpkg-query -W "$package" >/dev/null 2>&1; then
                present+=("$package")
            fi
        done
        if ((${#present[@]})); then
            DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove --purge -y -q \
                "${present[@]}" >/dev/null 2>&1 || true
        fi
        rm -rf "$work"
    }
    trap cleanup EXIT

    say "building the packages"
    cmake --preset deb >/dev/null
    cmake --build --preset deb >/dev/null
    rm -f build/deb/packages/*.deb
    cpack --preset deb >/dev/null
    debs=()
    for package in "${packages[@]}"; do
        deb="$(ls build/deb/packages/"${package}"_*.deb 2>/dev/null || true)"
        [[ -f "$deb" ]] || fail "cpack made no package $package"
        debs+=("./$deb")
        say "  $deb: $(dpkg-deb -f "$deb" Version) depends on: $(dpkg-deb -f "$deb" Depends)"
    done
    # The runtime carries the symbols file, so a host's package depends on the oldest runtime that
    # has every symbol it uses.
    dpkg-deb --info "${debs[0]}" symbols >"$work/symbols" 2>/dev/null ||
        fail "${debs[0]} has no symbols file"
    cmp -s "$work/symbols" packaging/debian/symbols ||
        fail "${debs[0]}'s symbols file is not packaging/debian/symbols"
    say "  ${debs[0]}: symbols file of $(grep -c '@Base' "$work/symbols") symbols"

    # Debian's policy checker: no error allowed (warnings and notes are listed, not failed).
    say "lintian"
    command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (scripts/install-deps.sh installs it)"
    lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || true
    sed 's/^/    /' "$work/lintian.log"
    if grep -q '^E: ' "$work/lintian.log"; then
        fail "lintian found errors in the packages"
    fi
    # lintian says nothing of a package it could not read; make sure it read all three.
    for deb in "${debs[@]}"; do
        [[ "$(dpkg-deb -f "$deb" Maintainer)" == *"<"*"@"*">" ]] ||
            fail "$deb: the Maintainer field has no address"
        dpkg-deb -c "$deb" | grep -q "/usr/share/doc/$(dpkg-deb -f "$deb" Package)/changelog.Debian.gz$" ||
            fail "$deb: no changelog.Debian.gz"
    done
    say "  no lintian error; $(grep -c '^[WIP]: ' "$work/lintian.log" || true) warning(s) and note(s)"

    say "installing them with apt-get"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${debs[@]}" >"$work/apt-install.log" 2>&1 || { cat "$work/apt-install.log" >&2; exit 1; }
    for package in "${packages[@]}"; do
        dpkg-query -L "$package" >"$work/$package.files"
        [[ -s "$work/$package.files" ]] || fail "dpkg lists no file of $package"
        check_licence "/usr/share/doc/$package/copyright"
    done
    check_licence /usr/share/doc/penhold/LICENSE
    say "installed: $(cat "$work"/*.files | wc -l) paths; each package carries the licence"

    say "building the README's first host against /usr with pkg-config's flags alone"
    mkdir -p "$work/host"
    scripts/readme-example.sh host.cpp >"$work/host/host.cpp"
    scripts/readme-example.sh build-host-deb.sh >"$work/host/build.sh"
    (cd "$work/host" && env -u PKG_CONFIG_PATH bash -euo pipefail build.sh) ||
        fail "the README's commands failed: $(cat "$work/host/build.sh")"
    (cd "$work/host" && ./host) || fail "the host failed"
    check_log "$work/host/orders.log" $'WARN\tOrders - Connected'

    say "running the README's Python example with the library from the system folder"
    mkdir -p "$work/python"
    scripts/readme-example.sh orders.py |
        sed -E 's|ctypes.CDLL\("[^"]*"\)|ctypes.CDLL("libpenhold_c.so.1")|' >"$work/python/orders.py"
    grep -q 'CDLL("libpenhold_c.so.1")' "$work/python/orders.py" || fail "no CDLL call in orders.py"
    (cd "$work/python" && python3 orders.py) || fail "the Python example failed"
    check_log "$work/python/orders.log" $'WARN\tOrders - Größe: 3 – ok'

    say "the command, its man page and its completion"
    [[ "$(penhold --version)" == "penhold $(dpkg-deb -f "${debs[2]}" Version | cut -d- -f1)" ]] ||
        fail "penhold --version says '$(penhold --version)'"
    page="$(man -w penhold)" || fail "man -w penhold found no page"
    [[ "$page" == /usr/share/man/man1/penhold.1.gz ]] || fail "man -w penhold gives $page"
    rendered="$(MANWIDTH=80 man -P cat penhold 2>"$work/man.err")" || fail "man penhold failed"
    if [[ -s "$work/man.err" ]]; then
        fail "man penhold warned: $(cat "$work/man.err")"
    fi
    for heading in NAME SYNOPSIS OPTIONS "EXIT STATUS"; do
        grep -qx "$heading" <<<"$rendered" || fail "man penhold shows no $heading section"
    done
    grep -q -- '--threshold LEVEL' <<<"$rendered" || fail "man penhold does not show --threshold"
    completion=/usr/share/bash-completion/completions/penhold
    [[ -f "$completion" ]] || fail "no $completion"
    offered="$(bash -c 'source "$1"; COMP_WORDS=(penhold --t); COMP_CWORD=1; _penhold
                        echo "${COMPREPLY[*]}"' bash "$completion")"
    [[ "$offered" == "--threshold --tee" ]] || fail "penhold --t<TAB> offers '$offered'"
    # As bash calls it for `penhold --level=w<TAB>`: split at the `=`, the text after it completed.
    offered_level="$(bash -c 'source "$1"; COMP_WORDS=(penhold --level = w); COMP_CWORD=3
                              _penhold penhold w =; echo "${COMPREPLY[*]}"' bash "$completion")"
    [[ "$offered_level" == WARN ]] || fail "penhold --level=w<TAB> offers '$offered_level'"
    say "  man -w penhold: $page; penhold --t<TAB>: $offered; penhold --level=w<TAB>: $offered_level"

    say "purging the packages"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove --purge -y -q "${packages[@]}" \
        >"$work/apt-remove.log" 2>&1 || { cat "$work/apt-remove.log" >&2; exit 1; }
    for package in "${packages[@]}"; do
        ! dpkg-query -W "$package" >/dev/null 2>&1 || fail "dpkg still knows $package"
    done
    # Every file of theirs must be gone; a folder may stay only while it holds other files, or
    # another package has it too.
    left=()
    while read -r path; do
        [[ -e "$path" || -L "$path" ]] || continue
        if [[ -d "$path" && ! -L "$path" ]]; then
            [[ -n "$(ls -A "$path")" ]] && continue
            dpkg-query -S "$path" >/dev/null 2>&1 && continue
        fi
        left+=("$path")
    done < <(cat "$work"/*.files | sort -u)
    if ((${#left[@]})); then
        fail "left behind after the purge: ${left[*]}"
    fi
    say "purged: none of $(cat "$work"/*.files | sort -u | wc -l) paths left but shared folders"
    say "ok"
    exit 0
fi

# The Windows zip.
trap 'rm -rf "$work"' EXIT
objdump=i686-w64-mingw32-objdump
say "building the zip"
cmake --preset windows-package >/dev/null
cmake --build --preset windows-package >/dev/null
rm -f build/windows-package/packages/*.zip
cpack --preset windows-zip >/dev/null
zips=(build/windows-package/packages/*.zip)
[[ -f "${zips[0]}" && ${#zips[@]} == 1 ]] || fail "expected one zip, found: ${zips[*]}"
say "  ${zips[0]}: $(stat -c %s "${zips[0]}") bytes"
unzip -q "${zips[0]}" -d "$work/unpacked"
tops=("$work"/unpacked/*)
[[ ${#tops[@]} == 1 && -d "${tops[0]}" ]] || fail "the zip does not hold one top folder"
tree="${tops[0]}"

for file in LICENSE README.txt share/doc/penhold/LICENSE bin/Penhold.dll bin/PenholdC.dll \
    bin/penhold.exe bin/Penhold.dll.debug bin/PenholdC.dll.debug bin/penhold.exe.debug \
    lib/libPenhold.dll.a lib/libPenholdC.dll.a lib/Penhold.lib lib/PenholdC.lib lib/Penhold.def \
    lib/PenholdC.def include/penhold/Penhold.h share/doc/penhold/README.md \
    share/doc/penhold/docs/windows.md \
    include/penhold/penhold_c.h include/penhold/Version.h lib/pkgconfig/penhold.pc \
    lib/cmake/Penhold/PenholdConfig.cmake; do
    [[ -s "$tree/$file" ]] || fail "not in the zip: $file"
done
check_licence "$tree/LICENSE"
# The README.txt names only what the zip holds.
while read -r named; do
    [[ -e "$tree/${named//\\//}" ]] || fail "README.txt names $named, which is not in the zip"
done < <(grep -oE 'share\\doc\\penhold\\[^ ,]*[a-z]' "$tree/README.txt")
for binary in bin/Penhold.dll bin/PenholdC.dll bin/penhold.exe; do
    sections="$("$objdump" -h "$tree/$binary")"
    ! grep -q '\.debug_info' <<<"$sections" || fail "$binary is not stripped"
    grep -q '\.gnu_debuglink' <<<"$sections" || fail "$binary names no debug file"
    "$objdump" -h "$tree/$binary.debug" | grep -q '\.debug_info' ||
        fail "$binary.debug holds no debug information"
    say "  $binary: $(stat -c %s "$tree/$binary") bytes stripped, $(stat -c %s "$tree/$binary.debug") bytes of debug information beside it"
done
shopt -s nullglob
imports=("$tree"/lib/*.dll.a "$tree"/lib/*.def "$tree"/lib/*.lib)
shopt -u nullglob
say "  import libraries and exports: ${imports[*]##*/}"

# The fixed part of each DLL's version record against the header in the zip.
header="$tree/include/penhold/Version.h"
want="$(version_of "$header" MAJOR).$(version_of "$header" MINOR).$(version_of "$header" PATCH).$(version_of "$header" TWEAK)"
[[ "$want" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version numbers in $header"
[[ "${zips[0]##*/}" == "penhold-$want-win32.zip" ]] || fail "the zip's name has no $want: ${zips[0]}"
for dll in Penhold.dll PenholdC.dll; do
    record="$(python3 - "$tree/bin/$dll" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit("no version record")
ms, ls, pms, pls = struct.unpack_from("<4I", data, at + 8)
file_version = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
product_version = "%d.%d.%d.%d" % (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)
print(file_version if file_version == product_version else file_version + "/" + product_version)
PY
)" || fail "$dll: no version record"
    [[ "$record" == "$want" ]] || fail "$dll's version record says $record, Version.h $want"
    say "  $dll: version record $record, as Version.h"
done

wine_run() { sh "$root/cmake/wine-run.sh" "$root/build/windows-package/wineprefix" "$@"; }

say "building the README's Windows host against the unpacked zip"
mkdir -p "$work/host"
scripts/readme-example.sh host-windows.cpp >"$work/host/host-windows.cpp"
# The zip is unpacked anywhere; its pkg-config files take the prefix from where they lie.
scripts/readme-example.sh build-host-windows.sh | sed -e "s|/opt/penhold-win|$tree|g" \
    >"$work/host/build.sh"
(cd "$work/host" && PKG_CONFIG_PATH='' bash -euo pipefail build.sh) ||
    fail "the README's commands failed: $(cat "$work/host/build.sh")"
(cd "$work/host" && wine_run "$work/host/host.exe") || fail "the host failed under Wine"
check_log "$work/host/orders.log" $'WARN\tOrders - Connected'

say "building a C host that checks the loaded version against the unpacked zip"
mkdir -p "$work/c-host"
scripts/readme-example.sh version_check.c >"$work/c-host/version_check.c"
i686-w64-mingw32-gcc-posix -std=c99 -static "-I$tree/include" "$work/c-host/version_check.c" \
    -Wl,-Bdynamic "$tree/lib/libPenholdC.dll.a" -Wl,-Bstatic -o "$work/c-host/version_check.exe"
cp "$tree/bin/Penhold.dll" "$tree/bin/PenholdC.dll" "$work/c-host/"
(cd "$work/c-host" && wine_run "$work/c-host/version_check.exe") ||
    fail "the C host failed under Wine"
check_log "$work/c-host/orders.log" $'INFO\tOrders - Penhold '"$want"
say "ok"
