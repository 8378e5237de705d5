#!/bin/sh
# Runs a command on a private virtual X display of its own (xcb platform) and ends the display
# with it. Xvfb picks a free display number itself (-displayfd), so tests started side by side
# never race for one number or end up on another test's display.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/vantle-xvfb.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
stop() {
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -rf "$dir"
}
trap 'stop; exit 143' TERM
trap 'stop; exit 130' INT
# The number is written once the server accepts connections.
tries=0
while [ ! -s "$dir/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -ge 600 ]; then
        echo "with-xvfb: Xvfb did not start" >&2
        cat "$dir/log" >&2
        stop
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
DISPLAY=":$(head -n 1 "$dir/display")"
QT_QPA_PLATFORM=xcb
export DISPLAY QT_QPA_PLATFORM
"$@"
status=$?
stop
exit "$status"
