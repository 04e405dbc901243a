#!/usr/bin/env bash
# check-install.sh native|windows BUILD_DIR
#
# Installs a build into a temporary prefix, then builds the host in tests/install against the
# installed tree alone, once through the CMake package and once through pkg-config, runs both
# (the Windows ones under Wine) and checks the line each wrote; runs the installed `penhold` too.
set -euo pipefail

kind="${1:-}"
build="${2:-}"
if [[ "$kind" != native && "$kind" != windows ]] || [[ ! -d "$build" ]]; then
    echo "usage: $0 native|windows BUILD_DIR" >&2
    exit 2
fi

cd "$(dirname "$0")/.."
root="$PWD"
build="$(cd "$build" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/penhold-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

say() { echo "[check-install:$kind] $*"; }

say "installing $build into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

libdir="$(sed -n 's/^libdir=\${prefix}\///p' "$(find "$prefix" -name penhold.pc -print -quit)")"
headers=(Penhold.h PenholdExport.h ComPtr.h Unknown.h PlatformBase.h penhold_c.h Version.h)
expected=(
    "${headers[@]/#/include/penhold/}"
    "$libdir/cmake/Penhold/PenholdConfig.cmake" "$libdir/cmake/Penhold/PenholdConfigVersion.cmake"
    "$libdir/pkgconfig/penhold.pc" "$libdir/pkgconfig/penhold_c.pc"
    share/penhold/penhold_log.json share/doc/penhold/LICENSE
)
if [[ "$kind" == native ]]; then
    # The files carry the release's version; the sonames, .so.1, move only with a Linux break.
    release="$(sed -nE 's/^#define PENHOLD_VERSION_STRING "(.*)"$/\1/p' \
        "$prefix/include/penhold/Version.h")"
    expected+=("$libdir/libPenhold.so" "$libdir/libPenhold.so.1" "$libdir/libPenhold.so.$release"
               "$libdir/libpenhold_c.so" "$libdir/libpenhold_c.so.1"
               "$libdir/libpenhold_c.so.$release" bin/penhold
               share/man/man1/penhold.1.gz share/bash-completion/completions/penhold)
else
    expected+=(bin/Penhold.dll "$libdir/libPenhold.dll.a" bin/penhold.exe
               bin/PenholdC.dll "$libdir/libPenholdC.dll.a" "$libdir/PenholdC.def" LICENSE README.txt
               "$libdir/Penhold.lib" "$libdir/PenholdC.lib" "$libdir/Penhold.def")
fi
for file in "${expected[@]}"; do
    [[ -e "$prefix/$file" ]] || { say "not installed: $file" >&2; exit 1; }
done
say "installed: ${#expected[@]} expected files present"

# include/penhold/ holds the public headers and nothing else; hosts get <prefix>/include only.
found="$(cd "$prefix/include" && find . -type f | sed 's#^\./##' | sort)"
wanted="$(printf 'penhold/%s\n' "${headers[@]}" | sort)"
if [[ "$found" != "$wanted" ]]; then
    say "the installed headers differ from the public ones:" >&2
    diff <(echo "$wanted") <(echo "$found") >&2 || true
    exit 1
fi
cflags="$(PKG_CONFIG_PATH='' PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" pkg-config --cflags penhold | xargs)"
if [[ "$cflags" != "-I$prefix/include" ]]; then
    say "pkg-config gives '$cflags', not -I$prefix/include" >&2
    exit 1
fi
package_includes="$(sed -n 's/.*INTERFACE_INCLUDE_DIRECTORIES "\(.*\)".*/\1/p' \
    "$prefix/$libdir/cmake/Penhold/PenholdTargets.cmake" | sort -u)"
if [[ "$package_includes" != '${_IMPORT_PREFIX}/include' ]]; then
    say "the CMake package gives '$package_includes', not \${_IMPORT_PREFIX}/include" >&2
    exit 1
fi
say "headers: include/penhold/ only; pkg-config and the package give <prefix>/include"

cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release "-DPenhold_DIR=$prefix/$libdir/cmake/Penhold")
if [[ "$kind" == windows ]]; then
    cmake_args+=("-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64-i686-posix.cmake")
fi

say "building the host with find_package(Penhold)"
cmake -S tests/install -B "$work/cmake-host" "${cmake_args[@]}" >/dev/null
cmake --build "$work/cmake-host" >/dev/null

say "building the host with pkg-config"
flags="$(PKG_CONFIG_PATH='' PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" \
    pkg-config --cflags --libs penhold)"
mkdir -p "$work/pc-host"
if [[ "$kind" == native ]]; then
    # shellcheck disable=SC2086
    c++ -std=c++17 tests/install/host.cpp $flags -Wl,-rpath,"$prefix/$libdir" \
        -o "$work/pc-host/installed_host"
else
    # The runtime goes in statically, as in the project's own build; only the import library of
    # Penhold.dll is linked dynamically.
    # shellcheck disable=SC2086
    i686-w64-mingw32-g++-posix -std=c++17 -static tests/install/host.cpp \
        -Wl,-Bdynamic $flags -Wl,-Bstatic -o "$work/pc-host/installed_host.exe"
    cp "$prefix/bin/Penhold.dll" "$work/pc-host/"
fi

run() {
    if [[ "$kind" == native ]]; then
        "$@"
    else
        sh "$root/cmake/wine-run.sh" "$build/wineprefix" "$@"
    fi
}

# "Y-M-D hh:mm:ss.mmm " with month and day unpadded, then the tag, the name and the message.
stamp='[0-9]{4}-[0-9]{1,2}-[0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '
check_log() {
    local file="$1" line="$2"
    if ! grep -qxE "$stamp$line"$'\r' "$file" || [[ "$(wc -l <"$file")" != 1 ]]; then
        say "unexpected log in $file:" >&2
        cat -A "$file" >&2
        return 1
    fi
    say "  $(basename "$(dirname "$file")"): $(tr -d '\r' <"$file")"
}

exe=""
[[ "$kind" == windows ]] && exe=".exe"
for host in "$work/cmake-host/installed_host$exe" "$work/pc-host/installed_host$exe"; do
    (cd "$(dirname "$host")" && run "$host") || { say "$host failed" >&2; exit 1; }
    check_log "$(dirname "$host")/installed.log" $'INFO\tInstalled - hello from the installed tree'
done

# The README's first host and the commands it gives to build it, taken from the README itself so
# that the two cannot drift apart; its install prefix stands for the temporary one. The program is
# saved under its marked name, the one the commands compile.
if [[ "$kind" == native ]]; then
    suffix=""
else
    suffix="-windows"
fi
say "building the README's first host with the README's commands"
mkdir -p "$work/readme-host"
scripts/readme-example.sh "host$suffix.cpp" >"$work/readme-host/host$suffix.cpp"
scripts/readme-example.sh "build-host$suffix.sh" |
    sed -e "s|/opt/penhold-win|$prefix|g" -e "s|/opt/penhold|$prefix|g" >"$work/readme-host/build.sh"
[[ -s "$work/readme-host/host$suffix.cpp" && -s "$work/readme-host/build.sh" ]] ||
    { say "no host or no commands found in the README" >&2; exit 1; }
(cd "$work/readme-host" && PKG_CONFIG_PATH='' bash -euo pipefail build.sh) ||
    { say "the README's commands failed:" >&2; cat "$work/readme-host/build.sh" >&2; exit 1; }
# No library path is set: the program must find the library by itself.
(cd "$work/readme-host" && run "$work/readme-host/host$exe") ||
    { say "the README's host failed" >&2; exit 1; }
check_log "$work/readme-host/orders.log" $'WARN\tOrders - Connected'

say "building and running the C host with pkg-config penhold_c"
c_flags="$(PKG_CONFIG_PATH='' PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" \
    pkg-config --cflags --libs penhold_c)"
mkdir -p "$work/c-host"
if [[ "$kind" == native ]]; then
    # shellcheck disable=SC2086
    cc -std=c99 tests/capi/CHost.c $c_flags -Wl,-rpath,"$prefix/$libdir" -o "$work/c-host/c_host"
else
    # shellcheck disable=SC2086
    i686-w64-mingw32-gcc-posix -std=c99 -static tests/capi/CHost.c -Wl,-Bdynamic $c_flags \
        -Wl,-Bstatic -o "$work/c-host/c_host.exe"
    cp "$prefix/bin/Penhold.dll" "$prefix/bin/PenholdC.dll" "$work/c-host/"
fi
(cd "$work/c-host" && run "$work/c-host/c_host$exe") || { say "the C host failed" >&2; exit 1; }

# Every program of the README and docs/ is built and run somewhere: here, or in check-packages.sh
# for the Debian packages. A program block without a marker, or a marked program this script does
# not know, fails the check.
docs=(README.md docs/*.md)
unmarked="$(awk '/^```(cpp|c\+\+|c|python|py)[[:space:]]*$/ && previous !~ /^<!-- example: .* -->$/ {
                     print FILENAME ":" FNR ": " $0 }
                 { previous = $0 }' "${docs[@]}")"
if [[ -n "$unmarked" ]]; then
    say "program blocks without an <!-- example: NAME --> marker above them:" >&2
    echo "$unmarked" >&2
    exit 1
fi
programs="$(sed -nE 's/^<!-- example: (.*\.(cpp|c|py)) -->$/\1/p' "${docs[@]}" | sort | paste -sd' ')"
if [[ "$programs" != "host-msvc.cpp host-windows.cpp host.cpp load-at-run-time.c orders.py version_check.c" ]]; then
    say "the docs' programs are '$programs'; teach this script the new ones" >&2
    exit 1
fi

say "building and running the README's version check"
mkdir -p "$work/version-check"
scripts/readme-example.sh version_check.c >"$work/version-check/version_check.c"
if [[ "$kind" == native ]]; then
    scripts/readme-example.sh build-version-check.sh | sed -e "s|/opt/penhold|$prefix|g" \
        >"$work/version-check/build.sh"
    (cd "$work/version-check" && PKG_CONFIG_PATH='' bash -euo pipefail build.sh) ||
        { say "the README's commands failed:" >&2; cat "$work/version-check/build.sh" >&2; exit 1; }
else
    # shellcheck disable=SC2086
    i686-w64-mingw32-gcc-posix -std=c99 -static "$work/version-check/version_check.c" \
        -Wl,-Bdynamic $c_flags -Wl,-Bstatic -o "$work/version-check/version_check.exe"
    cp "$prefix/bin/Penhold.dll" "$prefix/bin/PenholdC.dll" "$work/version-check/"
fi
(cd "$work/version-check" && run "$work/version-check/version_check$exe") ||
    { say "the version check failed" >&2; exit 1; }
version="$(sed -nE 's/^#define PENHOLD_VERSION_STRING "(.*)"$/\1/p' "$prefix/include/penhold/Version.h")"
check_log "$work/version-check/orders.log" $'INFO\tOrders - Penhold '"$version"

if [[ "$kind" == native ]]; then
    say "running the README's Python example, the library named by its full path"
    mkdir -p "$work/python"
    scripts/readme-example.sh orders.py | sed -e "s|/opt/penhold|$prefix|g" >"$work/python/orders.py"
    (cd "$work/python" && env -u LD_LIBRARY_PATH python3 orders.py) ||
        { say "the README's Python example failed" >&2; exit 1; }
    check_log "$work/python/orders.log" $'WARN\tOrders - Größe: 3 – ok'
fi

if [[ "$kind" == windows ]]; then
    say "building and running the docs' C host that loads PenholdC.dll at run time"
    mkdir -p "$work/load-at-run-time"
    scripts/readme-example.sh load-at-run-time.c >"$work/load-at-run-time/load.c"
    # No import library: the program finds the DLL and its functions by name.
    i686-w64-mingw32-gcc-posix -std=c99 -static "-I$prefix/include" "$work/load-at-run-time/load.c" \
        -o "$work/load-at-run-time/load.exe"
    cp "$prefix/bin/Penhold.dll" "$prefix/bin/PenholdC.dll" "$work/load-at-run-time/"
    (cd "$work/load-at-run-time" && run "$work/load-at-run-time/load.exe") ||
        { say "the run-time loading host failed" >&2; exit 1; }
    check_log "$work/load-at-run-time/orders.log" $'INFO\tOrders - loaded at run time'

    # As MSVC would build it: clang in MSVC mode and lld-link, against the installed header and
    # Penhold.lib, with the SDK flags, C runtime and entry point of the build's own MSVC-mode hosts.
    say "building the README's MSVC host as MSVC would, against lib/Penhold.lib"
    msvc="$build/tests/msvc"
    mapfile -t sdk_flags <"$msvc/sdk-flags.txt"
    mkdir -p "$work/msvc-host"
    scripts/readme-example.sh host-msvc.cpp >"$work/msvc-host/host.cpp"
    [[ -s "$work/msvc-host/host.cpp" ]] || { say "no MSVC host found in the README" >&2; exit 1; }
    (cd "$work/msvc-host" &&
        clang++ "${sdk_flags[@]}" -I"$prefix/include" -I"$root/tests/msvc/atl" -std=c++14 -fexceptions \
            -fcxx-exceptions -fno-rtti -c host.cpp -o host.obj &&
        clang "${sdk_flags[@]}" -Dmain=wmain -c "$root/tests/msvc/Entry.c" -o entry.obj &&
        lld-link /nologo /subsystem:console /entry:HostEntry /nodefaultlib /out:host.exe \
            host.obj entry.obj "$prefix/$libdir/Penhold.lib" "$msvc/msvcrt.lib" "$msvc/kernel32.lib" &&
        cp "$prefix/bin/Penhold.dll" .) || { say "the README's MSVC host did not build" >&2; exit 1; }
    (cd "$work/msvc-host" && run "$work/msvc-host/host.exe") ||
        { say "the README's MSVC host failed" >&2; exit 1; }
    check_log "$work/msvc-host/orders.log" $'WARN\tOrders - Connected'

    say "building the host with find_package(Penhold) in an MSVC build (clang-cl)"
    cmake -S tests/install -B "$work/msvc-cmake-host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "-DPenhold_DIR=$prefix/$libdir/cmake/Penhold" \
        "-DCMAKE_TOOLCHAIN_FILE=$root/tests/msvc/clang-cl-i686.cmake" \
        "-DPENHOLD_MSVC_SUPPORT=$msvc" >/dev/null
    cmake --build "$work/msvc-cmake-host" >/dev/null ||
        { say "the MSVC build of the host failed: is the package's import library MSVC's?" >&2; exit 1; }
    grep -q "$prefix/$libdir/Penhold.lib" "$work/msvc-cmake-host/build.ninja" ||
        { say "the MSVC build did not link lib/Penhold.lib" >&2; exit 1; }
    (cd "$work/msvc-cmake-host" && run "$work/msvc-cmake-host/installed_host.exe") ||
        { say "the MSVC build's host failed" >&2; exit 1; }
    check_log "$work/msvc-cmake-host/installed.log" $'INFO\tInstalled - hello from the installed tree'
    # The header needs no ATL: the same host without it compiles to the same import.
    grep -v '#include <atlbase.h>' "$work/msvc-host/host.cpp" >"$work/msvc-host/no_atl.cpp"
    clang++ "${sdk_flags[@]}" -I"$prefix/include" -std=c++14 -fno-exceptions -fno-rtti \
        -c "$work/msvc-host/no_atl.cpp" -o "$work/msvc-host/no_atl.obj" ||
        { say "the README's MSVC host without <atlbase.h> did not compile" >&2; exit 1; }
fi

say "running the installed penhold"
mkdir -p "$work/tool"
(cd "$work/tool" && run "$prefix/bin/penhold$exe" --file tool.log --name Installed --level warn \
    "from the installed command") || { say "the installed penhold failed" >&2; exit 1; }
check_log "$work/tool/tool.log" $'WARN\tInstalled - from the installed command'
say "ok"
