#!/usr/bin/env bash
# Every test on every build: native, address+undefined sanitizers, thread sanitizer, and
# 32-bit Windows under Wine; then checks on the produced binaries and the source formatting.
# Stops at the first failing step.
set -euo pipefail

cd "$(dirname "$0")/.."
root="$PWD"

# A suite that cannot run here (no tmpfs mount, no /dev/full, no rsyslog) fails instead of
# skipping: a run that skipped a suite must not look like one that passed it.
export PENHOLD_REQUIRE_ALL_TESTS=1

steps=()
current=""
started=0

now() { date +%s.%N; }

begin() {
    current="$1"
    started="$(now)"
    echo
    echo "=== [test-all] $current"
}

end() {
    local secs
    secs="$(awk -v a="$started" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')"
    echo "=== [test-all] $current: ok in ${secs} s"
    steps+=("$(printf '%-40s ok   %7s s' "$current" "$secs")")
    current=""
}

finish() {
    local rc=$?
    # The Wine session lingers 30 s after its last process; stop it so nothing outlives the run.
    local prefix
    for prefix in "$root/build/windows/wineprefix" "$root/build/windows-package/wineprefix"; do
        if [[ -d "$prefix" ]] && command -v wineserver >/dev/null 2>&1; then
            WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
        fi
    done
    echo
    echo "=== [test-all] summary"
    local s
    for s in "${steps[@]-}"; do
        [[ -n "$s" ]] && echo "  $s"
    done
    if ((rc != 0)); then
        [[ -n "$current" ]] && printf '  %-40s FAILED\n' "$current"
        echo "=== [test-all] FAILED (exit $rc)"
    else
        echo "=== [test-all] all steps passed"
    fi
    exit "$rc"
}
trap finish EXIT

begin "install dependencies"
scripts/install-deps.sh all
end

for preset in native asan tsan windows; do
    begin "workflow $preset"
    cmake --workflow --preset "$preset"
    end
done

begin "ABI against the last release in RELEASES"
# Reuses build/native and build/windows from the workflows; builds the release in build/abi.
scripts/check-abi.sh
end

for preset in native windows; do
    begin "install $preset, build a host against it"
    scripts/check-install.sh "$preset" "build/$preset"
    end
done

begin "lean install: library and command alone, a host against them"
# A compiler, CMake and make are all it takes; GoogleTest and Google Benchmark are hidden, and the
# release preset must still configure without them.
lean="$(mktemp -d "${TMPDIR:-/tmp}/penhold-lean.XXXXXX")"
cmake --preset release -B "$lean" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
rm -rf "$lean"
cmake --preset install
cmake --build --preset install
scripts/check-install.sh native build/install
end

begin "a project taking Penhold in: add_subdirectory and FetchContent"
# Builds only Penhold's libraries into the project, adds nothing to its CTest or its install.
scripts/check-consumer.sh
end

begin "Debian packages: build, lintian, install, a host against /usr, man page, purge"
# Installs on this machine as root and purges again; fails if the packages are there already.
scripts/check-packages.sh deb
end

begin "Windows zip: unpack, version records, hosts under Wine"
scripts/check-packages.sh zip
end

begin "figures of the docs against their sources"
# The benchmark tables from bench/results/, the release pin from RELEASES, the sizes from the zip
# just built, the build steps from a configure of each preset.
scripts/update-figures.sh check
end

begin "no STB_GNU_UNIQUE in libPenhold.so"
so=(build/native/lib/libPenhold.so*)
[[ -e "${so[0]}" ]] || { echo "build/native/lib/libPenhold.so not found" >&2; exit 1; }
# Unique symbols keep the library mapped after dlclose.
symbols="$(readelf -sW "${so[@]}")" || { echo "readelf failed on ${so[*]}" >&2; exit 1; }
# The library's own class must be among the symbols read, or nothing was checked.
if ! grep -q 'CLogger' <<<"$symbols"; then
    echo "readelf listed no symbol of CLogger in ${so[*]}: nothing checked" >&2
    exit 1
fi
unique="$(awk '$5 == "UNIQUE"' <<<"$symbols")"
if [[ -n "$unique" ]]; then
    echo "libPenhold.so has $(wc -l <<<"$unique") STB_GNU_UNIQUE symbol(s):" >&2
    echo "$unique" >&2
    exit 1
fi
echo "  $(grep -c . <<<"$symbols") symbol table lines, none UNIQUE"
end

begin "Windows imports: KERNEL32 + msvcrt (+ our DLLs) only"
# No runtime DLL (libgcc_s, libstdc++, libwinpthread) may be needed beside Penhold.dll.
check_imports() {
    local file="$1" extra="$2" dump names bad
    dump="$(i686-w64-mingw32-objdump -p "$file")" || { echo "objdump failed on $file" >&2; return 1; }
    names="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")"
    # Every Windows program imports KERNEL32 at least: no name read means nothing was checked.
    if [[ -z "$names" ]]; then
        echo "$file: objdump listed no imported DLL" >&2
        return 1
    fi
    bad="$(grep -viE "^(kernel32\.dll|msvcrt\.dll${extra})$" <<<"$names" || true)"
    if [[ -n "$bad" ]]; then
        echo "$file imports unexpected DLL(s): $bad" >&2
        return 1
    fi
    echo "  $file: ok ($(paste -sd' ' <<<"$names"))"
}
[[ -f build/windows/bin/Penhold.dll ]] || { echo "build/windows/bin/Penhold.dll not found" >&2; exit 1; }
check_imports build/windows/bin/Penhold.dll ""
# The C interface sits on the module and nothing else.
[[ -f build/windows/bin/PenholdC.dll ]] || { echo "build/windows/bin/PenholdC.dll not found" >&2; exit 1; }
check_imports build/windows/bin/PenholdC.dll "|penhold\.dll"
shopt -s nullglob
exes=(build/windows/bin/*.exe)
shopt -u nullglob
if ((${#exes[@]} == 0)); then
    echo "no .exe in build/windows/bin: nothing checked" >&2
    exit 1
fi
for exe in "${exes[@]}"; do
    # version.dll is a system DLL: the version-record test reads Penhold.dll's record with it.
    check_imports "$exe" "|penhold\.dll|penholdc\.dll|version\.dll"
done
end

begin "benchmark: release build, one short run"
# Keeps the benchmark building and working; its times are never judged here.
cmake --preset release
cmake --build --preset release --target penhold_bench penhold_lockbench
build/release/bin/penhold_bench --benchmark_min_time=0.01
build/release/bin/penhold_lockbench 1
end

begin "Windows benchmarks under Wine: one short run"
# Built by the windows preset above; keeps them working. Their times are never judged here.
scripts/windows-bench.sh 1 500
end

begin "fuzz: UTF-8 conversion and line writer 60 s each, UTF-8 decoder 20 s"
scripts/run-fuzzers.sh 60
end

begin "clang-format"
dirs=()
for d in src tests examples bench tools fuzz; do
    [[ -d "$d" ]] && dirs+=("$d")
done
files=()
if ((${#dirs[@]})); then
    mapfile -t files < <(find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
fi
if ((${#files[@]})); then
    echo "  checking ${#files[@]} file(s) in ${dirs[*]}"
    clang-format --dry-run -Werror "${files[@]}"
else
    echo "no sources found to check" >&2
    exit 1
fi
end
