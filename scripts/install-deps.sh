#!/usr/bin/env bash
# install-deps.sh [native|windows|all]
#
# Installs the Debian packages the builds need, and only those that are missing, so a
# machine that already has them pays nothing (no apt-get update, no root needed).
set -euo pipefail

what="${1:-all}"

# rsyslog and python3: the follower tests ship a rotating file with rsyslog's imfile;
# rsyslog-relp: the forwarding test sends it on to a second rsyslog. logrotate: the copytruncate
# test runs it over a live writer. dpkg-dev and file: CPack's Debian packages (dpkg-shlibdeps);
# man-db, gzip, zip and unzip: the package checks; lintian: the Debian packages' policy check;
# abigail-tools: the ABI check's abidiff.
native_pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format binutils pkgconf
             libc++-dev libc++abi-dev
             libgtest-dev googletest libbenchmark-dev libspdlog-dev lnav rsyslog rsyslog-relp
             logrotate python3 libglib2.0-dev libx11-dev dpkg-dev file lintian man-db gzip zip unzip
             abigail-tools)
# cmake/ninja/googletest again: the cross build compiles GoogleTest from /usr/src/googletest.
# clang, lld, llvm (llvm-dlltool) and libwine-dev's headers: MSVC's import libraries and the hosts
# built as MSVC would build them.
windows_pkgs=(cmake ninja-build googletest g++-mingw-w64-i686-posix wine wine32:i386
              clang lld llvm libwine-dev)

case "$what" in
    native)  wanted=("${native_pkgs[@]}") ;;
    windows) wanted=("${windows_pkgs[@]}") ;;
    all)     wanted=("${native_pkgs[@]}" "${windows_pkgs[@]}") ;;
    *) echo "usage: $0 [native|windows|all]" >&2; exit 2 ;;
esac

say() { echo "[install-deps] $*"; }

is_installed() {
    dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'
}

missing=()
for pkg in "${wanted[@]}"; do
    if ! is_installed "$pkg" && [[ " ${missing[*]-} " != *" $pkg "* ]]; then
        missing+=("$pkg")
    fi
done

need_i386=0
if [[ " ${missing[*]-} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    need_i386=1
fi

if ((${#missing[@]} == 0)); then
    say "all packages for '$what' are already installed"
    exit 0
fi

if ((EUID == 0)); then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    say "missing packages (${missing[*]}) and not root; run this script as root" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ((need_i386)); then
    say "enabling the i386 architecture (needed by wine32:i386)"
    "${sudo[@]}" dpkg --add-architecture i386
fi
say "refreshing the package index (apt-get update)"
"${sudo[@]}" apt-get update -q
say "installing ${#missing[@]} missing package(s): ${missing[*]}"
if [[ " ${missing[*]} " == *" wine32:i386 "* ]]; then
    say "wine32:i386 is large (about 1.3 GB installed) and may upgrade some amd64 libraries; allow 1-2 min"
fi
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
say "done"
