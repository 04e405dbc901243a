#!/usr/bin/env bash
# check-abi.sh [RELEASE]
#
# Checks the tree's binary interface against a release listed in RELEASES (default: the last one,
# the release this tree's version must be judged against; each earlier release was checked
# against its own successor when that was made):
#   - builds the release from its recorded commit (cached in build/abi/<version>, or
#     $PENHOLD_ABI_DIR/<version>), and the tree's libraries in build/native and build/windows
#     (reused if there, only the libraries built if not);
#   - builds the hosts of tests/abi against the release's installed headers and libraries and runs
#     them against the release's libraries and against the new ones, on Linux and under Wine: they
#     must pass and write the same files (timestamps masked);
#   - abidiff on libPenhold.so and libpenhold_c.so (public headers only);
#   - both DLLs' export tables: nothing removed, no ordinal moved;
#   - the new Windows build's msvc_documented_host test, if that test is defined.
# A break fails the check unless the major version moved since the release, and a Linux break also
# needs a new SONAME; an addition fails it unless the major or minor version moved.
# Exit status: 0 passed, 1 failed, 2 the check itself could not run.
set -euo pipefail

cd "$(dirname "$0")/.."
root="$PWD"
abi_dir="${PENHOLD_ABI_DIR:-$root/build/abi}"
prefix="$root/build/windows/wineprefix"
started="$(date +%s)"

say() { echo "[check-abi] $*"; }
die() {
    echo "[check-abi] cannot check: $*" >&2
    exit 2
}

# --- The release and the tree's version -------------------------------------------------------

[[ -s RELEASES ]] || die "no RELEASES file"
if (($# > 0)); then
    line="$(awk -v v="$1" '$1 == v' RELEASES)"
    [[ -n "$line" ]] || die "release $1 is not in RELEASES"
else
    line="$(grep -E '^[0-9]' RELEASES | tail -n 1)"
fi
read -r release commit <<<"$line"
[[ "$release" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ && "$commit" =~ ^[0-9a-f]{40}$ ]] ||
    die "RELEASES line '$line' is not '<version> <full commit hash>'"
git cat-file -e "$commit^{commit}" 2>/dev/null ||
    die "commit $commit of $release is not in this clone (a shallow clone? fetch the history)"

version="$(sed -nE 's/^project\(Penhold VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "no version in CMakeLists.txt"
IFS=. read -r major minor _ <<<"$version"
IFS=. read -r release_major release_minor _ <<<"$release"
say "the tree, $version, against release $release (${commit:0:12})"

breaks=()
additions=()
notes=()
broke_linux=0
break_found() { breaks+=("$1"); }

# --- Builds -------------------------------------------------------------------------------------

old="$abi_dir/$release"
built_stamp="$old/built-from"
if [[ "$(cat "$built_stamp" 2>/dev/null)" != "$commit" ]]; then
    say "building release $release from its commit into $old"
    rm -rf "$old"
    mkdir -p "$old/src"
    git archive "$commit" | tar -x -C "$old/src"
    # RelWithDebInfo: abidiff reads the types from the debug information.
    nice cmake -S "$old/src" -B "$old/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF >"$old/native.log" 2>&1 || die "configuring $release failed: $old/native.log"
    nice cmake --build "$old/native" -j2 >>"$old/native.log" 2>&1 ||
        die "building $release failed: $old/native.log"
    cmake --install "$old/native" --prefix "$old/install-native" >>"$old/native.log" 2>&1 ||
        die "installing $release failed: $old/native.log"
    nice cmake -S "$old/src" -B "$old/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$old/src/cmake/mingw-w64-i686-posix.cmake" -DBUILD_TESTING=OFF \
        >"$old/windows.log" 2>&1 || die "configuring $release for Windows failed: $old/windows.log"
    nice cmake --build "$old/windows" -j2 >>"$old/windows.log" 2>&1 ||
        die "building $release for Windows failed: $old/windows.log"
    cmake --install "$old/windows" --prefix "$old/install-windows" >>"$old/windows.log" 2>&1 ||
        die "installing $release for Windows failed: $old/windows.log"
    echo "$commit" >"$built_stamp"
else
    say "release $release: built already in $old"
fi

for preset in native windows; do
    if [[ ! -f "build/$preset/CMakeCache.txt" ]]; then
        say "configuring the $preset preset"
        cmake --preset "$preset" >/dev/null
    fi
    say "building the tree's libraries in build/$preset"
    nice cmake --build "build/$preset" -j2 --target Penhold penhold_c >/dev/null ||
        die "building build/$preset failed"
done

# --- Hosts built against the release ------------------------------------------------------------

work="$old/run"
rm -rf "$work"
mkdir -p "$work"
old_linux="$old/install-native"
old_windows="$old/install-windows"
# The release's libraries, by their file names under the release's sonames.
soname_of() { objdump -p "$1" | awk '$1 == "SONAME" { print $2 }'; }
old_soname="$(soname_of "$old_linux/lib/libPenhold.so")"
new_soname="$(soname_of build/native/lib/libPenhold.so)"

say "building the hosts against $release's installed headers and libraries"
g++ -std=c++17 -O1 -I"$old_linux/include" tests/abi/host.cpp -L"$old_linux/lib" -lPenhold \
    -o "$work/host" || die "the C++ host does not build against $release"
gcc -std=c99 -O1 -I"$old_linux/include" tests/abi/host_c.c -L"$old_linux/lib" -lpenhold_c \
    -o "$work/host_c" || die "the C host does not build against $release"
i686-w64-mingw32-g++-posix -std=c++17 -O1 -msse2 -static -I"$old_windows/include" \
    tests/abi/host.cpp "$old_windows/lib/libPenhold.dll.a" -o "$work/host.exe" ||
    die "the C++ host does not build against $release for Windows"
i686-w64-mingw32-gcc-posix -std=c99 -O1 -msse2 -static -I"$old_windows/include" \
    tests/abi/host_c.c "$old_windows/lib/libPenholdC.dll.a" -o "$work/host_c.exe" ||
    die "the C host does not build against $release for Windows"

# run_host PLATFORM SIDE HOST: runs it in a folder of its own; prints its output's last lines and
# fails unless it exited 0 with its success line (under Wine a crashed host may exit 0).
run_host() {
    local platform="$1" side="$2" host="$3" dir status=0
    dir="$work/$platform-$side/$host"
    mkdir -p "$dir"
    if [[ "$platform" == linux ]]; then
        local libs="$root/build/native/lib"
        [[ "$side" == old ]] && libs="$old_linux/lib"
        (cd "$dir" && LD_LIBRARY_PATH="$libs" timeout 60 "$work/$host") >"$dir.out" 2>&1 ||
            status=$?
    else
        local dlls="$root/build/windows/bin"
        [[ "$side" == old ]] && dlls="$old_windows/bin"
        cp "$dlls/Penhold.dll" "$dlls/PenholdC.dll" "$work/$host.exe" "$dir/"
        (cd "$dir" && timeout 120 sh "$root/cmake/wine-run.sh" "$prefix" "./$host.exe") \
            >"$dir.out" 2>&1 || status=$?
        rm -f "$dir"/*.dll "$dir/$host.exe"
    fi
    if ((status != 0)) || ! tr -d '\r' <"$dir.out" | grep -q '^abi .*passed$'; then
        echo "exit $status: $(grep -m1 -E 'fault|failed|error|undefined' "$dir.out" ||
            tail -n 1 "$dir.out")"
        return 1
    fi
}

# The log lines' timestamps differ from run to run; everything else must not.
mask_times() {
    find "$1" -name '*.log' -exec sed -i -E \
        's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} /<time> /' {} +
}

for platform in linux windows; do
    for host in host host_c; do
        what="$platform C++ host"
        [[ "$host" == host_c ]] && what="$platform C host"
        why="$(run_host "$platform" old "$host")" ||
            die "$what fails against its own release $release: $why"
        if ! why="$(run_host "$platform" new "$host")"; then
            break_found "$what built against $release fails with the new libraries ($why)"
            [[ "$platform" == linux ]] && broke_linux=1
            continue
        fi
        mask_times "$work/$platform-old/$host"
        mask_times "$work/$platform-new/$host"
        if ! differences="$(diff -r "$work/$platform-old/$host" "$work/$platform-new/$host")"; then
            break_found "$what built against $release writes other files with the new libraries:
$(head -n 20 <<<"$differences" | sed 's/^/      /')"
            [[ "$platform" == linux ]] && broke_linux=1
            continue
        fi
        notes+=("$what: passes with both, $(find "$work/$platform-new/$host" -type f | wc -l) files identical")
    done
done

# --- abidiff ------------------------------------------------------------------------------------

# The sum of the numbers a sed expression picks from the summary lines.
total() { sed -nE "$1" | awk '{ sum += $1 } END { print sum + 0 }'; }

for library in libPenhold.so libpenhold_c.so; do
    status=0
    report="$(abidiff --headers-dir1 "$old_linux/include" --headers-dir2 include \
        --headers-dir2 build/native/include "$old_linux/lib/$library" \
        "build/native/lib/$library" 2>&1)" || status=$?
    echo "$report" >"$work/abidiff-$library.txt"
    # abidiff prints nothing at all for two identical interfaces.
    summary="$({ grep -E 'changes summary' <<<"$report" || true; } | sed -E 's/^ *//' |
        paste -sd';' | sed 's/;/; /g')"
    if ((status & 3)); then
        die "abidiff failed on $library (exit $status): $(head -n 3 <<<"$report")"
    fi
    removed="$(total 's/.*summary: ([0-9]+) Removed.*/\1/p' <<<"$report")"
    changed="$(total 's/.*Removed, ([0-9]+) Changed.*/\1/p' <<<"$report")"
    added="$(total 's/.*Changed[^,]*, ([0-9]+) Added.*/\1/p' <<<"$report")"
    if ((status & 8)) || ((removed > 0 || changed > 0)); then
        break_found "abidiff $library: ${summary:-exit $status} (see $work/abidiff-$library.txt)"
        broke_linux=1
    elif ((added > 0)); then
        additions+=("abidiff $library: $(grep -E '^ *\[A\]' <<<"$report" | sed -E 's/^ *\[A\] //; s/ +/ /g' |
            paste -sd',' | sed 's/,/, /g')")
    else
        notes+=("abidiff $library: no change")
    fi
done

# --- Export tables ------------------------------------------------------------------------------

for dll in Penhold.dll PenholdC.dll; do
    scripts/pe-exports.sh "$old_windows/bin/$dll" >"$work/exports-old-$dll.txt"
    scripts/pe-exports.sh "build/windows/bin/$dll" >"$work/exports-new-$dll.txt"
    [[ -s "$work/exports-old-$dll.txt" ]] || die "no exports read from $release's $dll"
    lost="" moved="" new_ordinals=()
    while read -r ordinal name; do
        now="$(awk -v n="$name" '$2 == n { print $1 }' "$work/exports-new-$dll.txt")"
        if [[ -z "$now" ]]; then
            lost+=" $name@$ordinal"
        elif [[ "$now" != "$ordinal" ]]; then
            moved+=" $name@$ordinal->@$now"
        fi
    done <"$work/exports-old-$dll.txt"
    while read -r ordinal name; do
        awk -v n="$name" '$2 == n { found = 1 } END { exit !found }' \
            "$work/exports-old-$dll.txt" || new_ordinals+=("$ordinal $name")
    done <"$work/exports-new-$dll.txt"
    [[ -z "$lost" ]] || break_found "$dll no longer exports:$lost"
    [[ -z "$moved" ]] || break_found "$dll moved ordinals:$moved"
    if ((${#new_ordinals[@]} > 3)); then
        additions+=("$dll exports ${#new_ordinals[@]} new names, at ordinals ${new_ordinals[0]%% *} to ${new_ordinals[-1]%% *}")
    elif ((${#new_ordinals[@]})); then
        additions+=("$dll exports $(printf '%s, ' "${new_ordinals[@]/#/@}" | sed 's/, $//')")
    fi
    if [[ -z "$lost$moved" ]]; then
        notes+=("$dll: the $(wc -l <"$work/exports-old-$dll.txt") exports of $release at their ordinals")
    fi
done

# --- The documented MSVC host -------------------------------------------------------------------

documented="msvc_documented_host"
if ctest --test-dir build/windows -N -R "^$documented\$" 2>/dev/null | grep -q "Total Tests: 1"; then
    say "building and running $documented"
    nice cmake --build build/windows -j2 >/dev/null || die "building build/windows failed"
    if ctest --test-dir build/windows -R "^$documented\$" --output-on-failure \
        >"$work/$documented.txt" 2>&1; then
        notes+=("$documented: passed")
    else
        break_found "$documented fails (see $work/$documented.txt)"
    fi
else
    notes+=("$documented: SKIPPED, the windows build defines no such test")
fi

# --- The decision -------------------------------------------------------------------------------

decision=0
reasons=()
if ((${#breaks[@]})); then
    if ((major > release_major)); then
        reasons+=("breaks: allowed, the major version moved ($release_major -> $major)")
    else
        reasons+=("breaks: NOT allowed, the major version did not move ($release -> $version)")
        decision=1
    fi
    if ((broke_linux)) && [[ "$new_soname" == "$old_soname" ]]; then
        reasons+=("Linux breaks: NOT allowed under the same SONAME $new_soname")
        decision=1
    fi
fi
if ((${#additions[@]})); then
    if ((major > release_major || (major == release_major && minor > release_minor))); then
        reasons+=("additions: allowed, the version moved past $release_major.$release_minor")
    else
        reasons+=("additions: NOT allowed, neither the major nor the minor version moved ($release -> $version)")
        decision=1
    fi
fi
if ((${#breaks[@]} == 0 && ${#additions[@]} == 0)); then
    reasons+=("no break and no addition")
fi

echo
echo "=== ABI check: $version against release $release (${commit:0:12}), $(($(date +%s) - started)) s"
echo "SONAME: $old_soname -> $new_soname"
echo "breaks (${#breaks[@]}):"
for item in "${breaks[@]-}"; do [[ -n "$item" ]] && echo "  - $item"; done
echo "additions (${#additions[@]}):"
for item in "${additions[@]-}"; do [[ -n "$item" ]] && echo "  - $item"; done
echo "unchanged:"
for item in "${notes[@]-}"; do [[ -n "$item" ]] && echo "  - $item"; done
echo "decision:"
for item in "${reasons[@]}"; do echo "  - $item"; done
if ((decision == 0)); then
    echo "=== ABI check PASSED"
else
    echo "=== ABI check FAILED"
fi
exit "$decision"
