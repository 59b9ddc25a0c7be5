#!/bin/sh
# Runs the Windows build's programs under Wine: the CMake emulator of the mingw-w64 toolchain
# (cmake/mingw-w64-x86_64.cmake), through which gtest_discover_tests lists the tests and CTest
# runs them.
#   wine-run.sh PREFIX PROGRAM ARGUMENTS...   runs PROGRAM in the Wine prefix PREFIX; its status
#   wine-run.sh PREFIX --start                makes the prefix and starts its server, only
#   wine-run.sh PREFIX --stop                 stops the prefix's server and every Wine process
#
# A Wine process that finds no server starts one, with the services that wineboot starts, and
# they stop again when it ends: 0.6 to 0.9 s per process, more when the caller reads the output
# through a pipe, which the services inherit and hold open. One server started here with its
# standard streams on /dev/null, and kept a while after the last process ends, starts a process
# in 10 to 100 ms instead. CTest stops it at the end of a run (the wine fixture); otherwise it
# stops by itself once no Wine process has run for that while.
#
# Wine processes start with the address space laid out without randomisation: Wine maps some
# of its areas at fixed addresses, which a randomised layout takes now and then. About one
# start in 1,500 failed so on a busy machine ("failed to map the shared user data", a launcher
# that ended with status 1 and no output, or a child that CreateProcess reported as error 1359);
# none in 6,000 without randomisation.
set -eu

wine_loader=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
machine=$(uname -m)
wine() {
    setarch "$machine" --addr-no-randomize "$wine_loader" "$@"
}
# Seconds that the server outlives the last Wine process: long enough to cover the gaps between
# the tests of a run, and between a build and the tests after it.
linger=60

if [ $# -lt 2 ]; then
    echo "usage: $0 PREFIX PROGRAM [ARGUMENTS...] | PREFIX --start | PREFIX --stop" >&2
    exit 2
fi
prefix=$1
shift

export WINEPREFIX="$prefix"
# Wine's own diagnostics would mix with the program's output; no window may open either.
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

if [ "$1" = "--stop" ]; then
    # The server saves the prefix's registry when it is asked to stop.
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    exit 0
fi

# One caller at a time makes the prefix or starts the server; the others wait here, since a
# second server on one prefix would not start and a half-made prefix is no prefix. The lock's
# descriptor is closed for every Wine process, which would otherwise hold the lock as long as it
# lives.
mkdir -p "$prefix"
exec 9>"$prefix.lock"
flock 9
status=0
"$wineserver" "-p$linger" </dev/null >/dev/null 2>&1 9>&- || status=$?
case $status in
    0) started=yes ;;
    2) started=no ;;  # one runs already
    *) echo "$0: wineserver could not start (status $status)" >&2; exit 1 ;;
esac
ready="$prefix/.prefix-made"
if [ ! -e "$ready" ]; then
    # A new prefix takes 5 s and 700 MB. Wine would offer to install Mono and Gecko, which
    # nothing here needs.
    if ! WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot --init </dev/null >/dev/null 2>&1 9>&-; then
        echo "$0: wineboot could not make the Wine prefix $prefix" >&2
        exit 1
    fi
    : >"$ready"
elif [ $started = yes ]; then
    # The services, started now with the server's streams rather than with a caller's pipe.
    wine wineboot </dev/null >/dev/null 2>&1 9>&- || true
fi
exec 9>&-

if [ "$1" = "--start" ]; then
    exit 0
fi
exec setarch "$machine" --addr-no-randomize "$wine_loader" "$@"
