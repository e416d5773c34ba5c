#!/bin/sh
# mveq_host.exe where no window can be made: Wine without an X display. A prefix of its own
# (the build's registry copied, its drive C linked) gets a server of its own that has no
# display, whatever the build's prefix is running. The host must say so plainly.
#   host_without_display.sh path/to/mveq_host.exe
set -u
exe="$1"
build=$(cd "$(dirname "$exe")" && pwd)
prefix="$build/wineprefix"
shadow=$(mktemp -d "$build/no-display-prefix.XXXXXX")
trap 'WINEPREFIX="$shadow" wineserver -k 2>/dev/null; rm -rf "$shadow"' EXIT
cp "$prefix"/*.reg "$prefix/.update-timestamp" "$shadow/"
ln -s "$prefix/drive_c" "$shadow/drive_c"
mkdir "$shadow/dosdevices"
ln -s ../drive_c "$shadow/dosdevices/c:"
ln -s / "$shadow/dosdevices/z:"
out="$shadow/out.wav"
message=$(env -u DISPLAY WINEPREFIX="$shadow" WINEDEBUG=-all \
    wine "$exe" --out "$out" 2>&1 >/dev/null)
status=$?
echo "exit $status: $message"
[ "$status" = 1 ] || { echo "FAIL: expected exit status 1"; exit 1; }
case "$message" in
    "mveq_host: error: no display to show windows on"*) ;;
    *) echo "FAIL: expected the plain no-display message"; exit 1 ;;
esac
[ ! -e "$out" ] || { echo "FAIL: an output was written"; exit 1; }
echo "ok: the plain message, no output"
