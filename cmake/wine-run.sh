#!/bin/sh
# wine-run.sh WINEPREFIX prog.exe [args...]
#
# CTest's emulator for the Windows build. The first Wine process of a session starts helper
# daemons (services.exe, rpcss.exe, ...) that would inherit the test's stdout, and CTest then
# waits for EOF on that pipe (seconds per test, or forever with a persistent wineserver).
# So the session is started once here with /dev/null as stdio, and kept alive for 30 s.
export WINEPREFIX="$1"
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
{
    # The lock serialises `ctest -j` and the first-run prefix creation. `9>&-` keeps the
    # daemons from inheriting the lock, or the next test would block on flock.
    flock 9
    # Exit status 0 means the server was started now (2: already running).
    if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
        wine wineboot </dev/null >/dev/null 2>&1 9>&-
    fi
} 9>"$WINEPREFIX.lock"
exec wine "$@"
