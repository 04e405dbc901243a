#!/usr/bin/env bash
# check-consumer.sh [BUILD_ROOT]
#
# Takes Penhold into the project in tests/consumer the two ways the README gives, with the README's
# own lines: add_subdirectory of this checkout, and FetchContent from a file:// URL of it pinned to
# its HEAD commit (committed work only). Each time it builds the project, runs its program and checks
# the lines it wrote; checks that `ctest -N` lists the project's one test and nothing of Penhold's,
# that only Penhold's libraries were built (no executable of Penhold's, no CPack or test files),
# and that `cmake --install` installs nothing of Penhold's unless PENHOLD_INSTALL is ON.
set -euo pipefail

cd "$(dirname "$0")/.."
root="$PWD"
work="$(mktemp -d "${BUILD_ROOT:-${TMPDIR:-/tmp}}/penhold-consumer.XXXXXX")"
trap 'rm -rf "$work"' EXIT
say() { echo "[check-consumer] $*"; }
fail() { say "$*" >&2; exit 1; }

# The libraries a host gets, as CMake targets; anything else of Penhold's built is a failure.
allowed_targets="Penhold penhold_c penhold_utf8"

stamp='[0-9]{4}-[0-9]{1,2}-[0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '

check_build() {
    local how="$1" build="$2" penhold_build="$3"
    local targets executables ctest_list
    # Every target that ninja built a file for, by the CMakeFiles/<target>.dir of its objects.
    targets="$(cut -f4 "$build/.ninja_log" | grep -v '^#' |
        sed -nE "s|^${penhold_build}/(.*/)?CMakeFiles/([^/]+)\.dir/.*|\2|p" | sort -u | paste -sd' ')"
    [[ -n "$targets" ]] || fail "$how: no target of Penhold's was built (looked in $penhold_build)"
    [[ "$targets" == "$(tr ' ' '\n' <<<"$allowed_targets" | sort | paste -sd' ')" ]] ||
        fail "$how: Penhold built '$targets', not its libraries alone ($allowed_targets)"
    # No program but the project's own: an ELF file with a program interpreter is an executable.
    # (CMake's own probes of the compilers, under CMakeFiles/<version>/, are not built programs.)
    executables="$(find "$build" -type f -perm -u+x ! -path '*/CMakeFiles/[0-9]*' \
        -exec sh -c 'readelf -lW "$1" 2>/dev/null | grep -q "Requesting program interpreter" && echo "$1"' \
        sh {} \; | sed "s|^$build/||" | sort | paste -sd' ')"
    [[ "$executables" == app ]] || fail "$how: executables in the build tree: '$executables', not app alone"
    for leftover in CPackConfig.cmake test-work Testing/Temporary/LastTestsFailed.log; do
        [[ ! -e "$build/$penhold_build/$leftover" ]] || fail "$how: Penhold left $penhold_build/$leftover"
    done
    [[ ! -e "$build/CPackConfig.cmake" ]] || fail "$how: CPack was set up in the host's build folder"
    ctest_list="$(ctest --test-dir "$build" -N | sed -nE 's/^ *Test +#[0-9]+: //p' | paste -sd' ')"
    [[ "$ctest_list" == consumer_app ]] || fail "$how: ctest -N lists '$ctest_list', not consumer_app alone"
    say "  built of Penhold's: $targets; executables: $executables; ctest -N: $ctest_list"

    (cd "$build" && ./app) || fail "$how: the program failed"
    if ! grep -qxE "${stamp}INFO"$'\t'"Consumer - taken in"$'\r' "$build/consumer.log" ||
        ! grep -qxE "${stamp}WARN"$'\t'"Consumer - and through C"$'\r' "$build/consumer.log" ||
        [[ "$(wc -l <"$build/consumer.log")" != 2 ]]; then
        cat -A "$build/consumer.log" >&2 || true
        fail "$how: consumer.log does not hold the program's two lines"
    fi
    ctest --test-dir "$build" --output-on-failure >/dev/null || fail "$how: the project's own test failed"
    say "  the program wrote its lines: $(tr -d '\r' <"$build/consumer.log" | cut -d' ' -f3- | paste -sd'|')"

    cmake --install "$build" --prefix "$work/$how-prefix" >/dev/null
    if [[ -d "$work/$how-prefix" ]] && [[ -n "$(find "$work/$how-prefix" -type f)" ]]; then
        fail "$how: cmake --install installed $(find "$work/$how-prefix" -type f | paste -sd' ')"
    fi
    say "  cmake --install: nothing installed"
}

configure() {
    local build="$1"
    shift
    cmake -S tests/consumer -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >"$build.configure.log" 2>&1 ||
        { cat "$build.configure.log" >&2; fail "configuring $build failed"; }
    if grep -q 'CMake Warning' "$build.configure.log"; then
        cat "$build.configure.log" >&2
        fail "configuring $build warned"
    fi
    nice cmake --build "$build" -j2 >"$build.build.log" 2>&1 ||
        { cat "$build.build.log" >&2; fail "building $build failed"; }
}

say "add_subdirectory of $root"
scripts/readme-example.sh add-subdirectory.cmake |
    sed "s|add_subdirectory(third_party/penhold)|add_subdirectory(\"$root\" penhold)|" >"$work/subdirectory.cmake"
grep -qF "add_subdirectory(\"$root\" penhold)" "$work/subdirectory.cmake" ||
    fail "the README's add_subdirectory lines name no third_party/penhold"
configure "$work/subdirectory" "-DPENHOLD_TAKE_IN=$work/subdirectory.cmake"
check_build subdirectory "$work/subdirectory" penhold

head="$(git rev-parse HEAD)"
say "FetchContent from file://$root at $head"
scripts/readme-example.sh fetchcontent.cmake |
    sed -E -e "s|GIT_REPOSITORY [^ ]+|GIT_REPOSITORY file://$root|" \
        -e "s|GIT_TAG [0-9a-f]{40}|GIT_TAG $head|" >"$work/fetchcontent.cmake"
grep -q "GIT_TAG $head" "$work/fetchcontent.cmake" || fail "the README's FetchContent lines pin no commit"
configure "$work/fetchcontent" "-DPENHOLD_TAKE_IN=$work/fetchcontent.cmake"
[[ "$(git -C "$work/fetchcontent/_deps/penhold-src" rev-parse HEAD)" == "$head" ]] ||
    fail "FetchContent did not check out $head"
check_build fetchcontent "$work/fetchcontent" _deps/penhold-build

say "PENHOLD_INSTALL=ON: the host's install takes Penhold's files"
cmake "$work/subdirectory" -DPENHOLD_INSTALL=ON >/dev/null
nice cmake --build "$work/subdirectory" -j2 >/dev/null
cmake --install "$work/subdirectory" --prefix "$work/with-install" >/dev/null
for file in include/penhold/Penhold.h lib/cmake/Penhold/PenholdConfig.cmake; do
    [[ -e "$work/with-install/$file" ]] || fail "PENHOLD_INSTALL=ON did not install $file"
done
find "$work/with-install" -name 'libPenhold.so*' | grep -q . || fail "PENHOLD_INSTALL=ON installed no libPenhold.so"
[[ ! -e "$work/with-install/bin/penhold" ]] || fail "the command was installed, not built for a host"
say "  installed $(find "$work/with-install" -type f | wc -l) files, the command not among them"
say "ok"
