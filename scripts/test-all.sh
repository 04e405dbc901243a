#!/usr/bin/env bash
# Every test on every build: native, address+undefined sanitizers, thread sanitizer, and
# 32-bit Windows under Wine; then checks on the produced binaries and the source formatting.
# Stops at the first failing step.
set -euo pipefail

cd "$(dirname "$0")/.."
root="$PWD"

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
    if [[ -d "$root/build/windows/wineprefix" ]] && command -v wineserver >/dev/null 2>&1; then
        WINEPREFIX="$root/build/windows/wineprefix" wineserver -k >/dev/null 2>&1 || true
    fi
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

begin "no STB_GNU_UNIQUE in libPenhold.so"
so=(build/native/lib/libPenhold.so*)
[[ -e "${so[0]}" ]] || { echo "build/native/lib/libPenhold.so not found" >&2; exit 1; }
# Unique symbols keep the library mapped after dlclose.
unique="$(readelf -sW "${so[@]}" | grep -c UNIQUE || true)"
if [[ "$unique" != 0 ]]; then
    echo "libPenhold.so has $unique STB_GNU_UNIQUE symbol(s):" >&2
    readelf -sW "${so[@]}" | grep UNIQUE >&2
    exit 1
fi
end

begin "Windows imports: KERNEL32 + msvcrt only"
# No runtime DLL (libgcc_s, libstdc++, libwinpthread) may be needed beside Penhold.dll.
check_imports() {
    local file="$1" extra="$2" dump bad
    dump="$(i686-w64-mingw32-objdump -p "$file")"
    bad="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" \
        | grep -viE "^(kernel32\.dll|msvcrt\.dll${extra})$" || true)"
    if [[ -n "$bad" ]]; then
        echo "$file imports unexpected DLL(s): $bad" >&2
        return 1
    fi
    echo "  $file: ok"
}
[[ -f build/windows/bin/Penhold.dll ]] || { echo "build/windows/bin/Penhold.dll not found" >&2; exit 1; }
check_imports build/windows/bin/Penhold.dll ""
shopt -s nullglob
for exe in build/windows/bin/*.exe; do
    # version.dll is a system DLL: the version-record test reads Penhold.dll's record with it.
    check_imports "$exe" "|penhold\.dll|version\.dll"
done
shopt -u nullglob
end

begin "benchmark: release build, one short run"
# Keeps the benchmark building and working; its times are never judged here.
cmake --preset release
cmake --build --preset release --target penhold_bench
build/release/bin/penhold_bench --benchmark_min_time=0.01
end

begin "fuzz: UTF-8 conversion and line writer, 60 s each"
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
    echo "  no sources to check"
fi
end
