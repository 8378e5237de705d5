#!/usr/bin/env bash
# Builds Vantle, the demo station and the share server, starts the station on a free port of
# 127.0.0.1 with a config pointing every host at it, starts vantle-share-server beside it (short
# links of the share menu, sealed with the station's share key), and plays: with the desktop interface when there is a display,
# headless otherwise (one line per song that starts). Ctrl-C ends both: Vantle gets the signal and
# runs its exit sequence, then the station stops.
#
# Environment: VANTLE_RUN_HEADLESS=1 plays headless even with a display; VANTLE_AUDIO_SINK chooses
# the GStreamer sink (by default the desktop's audio output, or a silent "fakesink sync=true" when
# no audio output can be opened). Arguments are handed to vantle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
build="$root/build/run"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTLE_BUILD_TESTS=OFF \
    -DVANTLE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vantle vantle-station vantle-share-server

work=$(mktemp -d "${TMPDIR:-/tmp}/vantle-demo.XXXXXX")
config="$work/config.json"
station_log="$work/station.log"
station_pid=""
share_pid=""
vantle_pid=""

stop_station() {
    if [ -n "$station_pid" ] && kill -0 "$station_pid" 2>/dev/null; then
        kill -TERM "$station_pid" 2>/dev/null || true
        wait "$station_pid" 2>/dev/null || true
    fi
    station_pid=""
}
stop_share_server() {
    if [ -n "$share_pid" ] && kill -0 "$share_pid" 2>/dev/null; then
        kill -TERM "$share_pid" 2>/dev/null || true
        wait "$share_pid" 2>/dev/null || true
    fi
    share_pid=""
}
cleanup() {
    stop_share_server
    stop_station
    rm -rf "$work"
}
trap cleanup EXIT

# The station and Vantle run in sessions of their own, so a Ctrl-C in the terminal reaches only
# this script, which hands it on to Vantle once (a second signal would cut Vantle's exit short).
# The station keeps the demo password, logins, likes and bans between runs in its state file.
state="${XDG_STATE_HOME:-$HOME/.local/state}/vantle-station/state.json"
setsid "$build/tools/station/vantle-station" --port 0 --write-config "$config" --scrobble --state "$state" \
    >"$station_log" 2>&1 &
station_pid=$!
echo "Starting the demo station (the first start makes its songs, a few seconds)..."
for _ in $(seq 1 1200); do
    if grep -q '^listening on http://127\.0\.0\.1:' "$station_log" 2>/dev/null; then
        break
    fi
    if ! kill -0 "$station_pid" 2>/dev/null; then
        cat "$station_log" >&2
        echo "The demo station did not start." >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q '^listening on ' "$station_log"; then
    echo "The demo station did not come up in time; its output is in $station_log" >&2
    exit 1
fi
# What a person needs from the station: what plays, and the demo account for the login form.
grep -E '^vantle-station: (.* songs as|demo account|captcha text|serving WAV)|^listening on' "$station_log" |
    sed 's/^/  /' || true
echo "  (the station logs every request in $station_log while it runs, and each listen it"
echo "   accepted for its ListenBrainz and Last.fm stand-ins: grep 'listen accepted\|scrobble accepted')"

# The share server reads the share key and IV from the config the station wrote (never from the
# command line); its shares are kept beside the station's state between runs.
share_log="$work/share-server.log"
share_state="$(dirname "$state")"
mkdir -p "$share_state"
(
    umask 077
    cat >"$work/share-server.json" <<EOF
{"listen": "127.0.0.1", "port": 0, "database": "$share_state/shares.db", "secretFile": "config.json"}
EOF
)
setsid "$build/server/share/vantle-share-server" --config "$work/share-server.json" >"$share_log" 2>&1 &
share_pid=$!
share_base=""
for _ in $(seq 1 100); do
    share_base=$(sed -n 's/^listening on \(http:\/\/127\.0\.0\.1:[0-9]*\)$/\1/p' "$share_log" 2>/dev/null)
    [ -n "$share_base" ] && break
    kill -0 "$share_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -n "$share_base" ]; then
    # Point Vantle's short-link requests at it; the station's own share answer stays as a fallback.
    sed -i "s|\"shareBase\": \"[^\"]*\"|\"shareBase\": \"$share_base\"|" "$config"
    grep -q "\"shareBase\": \"$share_base\"" "$config" &&
        echo "  short links: vantle-share-server at $share_base (log: $share_log)"
else
    echo "  the share server did not start (see $share_log); the station makes the short links" >&2
fi

# Audio: the desktop's output when one can be opened, else a silent sink that keeps real time, so a
# machine without sound still plays (songs start and end on time).
if [ -z "${VANTLE_AUDIO_SINK:-}" ]; then
    probe=$(timeout 5 gst-launch-1.0 -v audiotestsrc num-buffers=1 ! autoaudiosink 2>&1) || probe="failed"
    if [ "$probe" = "failed" ] || grep -q 'fake-audio-sink' <<<"$probe"; then
        export VANTLE_AUDIO_SINK="fakesink sync=true"
        echo "No audio output could be opened: Vantle plays silently (GStreamer fakesink)."
    fi
fi

mode=()
if [ "${VANTLE_RUN_HEADLESS:-0}" = "1" ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
    mode=(--headless)
    echo "No display: Vantle plays headless and prints each song as it starts. Ctrl-C ends it."
else
    echo "Vantle is in the tray. Ctrl-C here ends it."
fi

forward() {
    if [ -n "$vantle_pid" ] && kill -0 "$vantle_pid" 2>/dev/null; then
        kill -"$1" "$vantle_pid" 2>/dev/null || true
    fi
}
trap 'forward INT' INT
trap 'forward TERM' TERM
trap 'forward HUP' HUP

# Vantle's output reaches the terminal without its two per-song diagnostic lines (media status and
# player volume); everything else, the songs and any error among it, passes. The filter runs in
# the background, where a Ctrl-C does not reach it, and ends when Vantle closes its output.
mkfifo "$work/vantle.out"
grep --line-buffered -v -E '^(observeValue\(forKeyPath:of:change:context:\) :: |player volume : )' \
    <"$work/vantle.out" &
filter_pid=$!
setsid "$build/src/app/vantle" "${mode[@]}" --config "$config" "$@" >"$work/vantle.out" 2>&1 &
vantle_pid=$!
status=0
# `wait` returns early when a trapped signal arrives; keep waiting until Vantle has ended.
while kill -0 "$vantle_pid" 2>/dev/null; do
    wait "$vantle_pid" && status=0 || status=$?
done
wait "$filter_pid" 2>/dev/null || true
trap - INT TERM HUP
stop_share_server
stop_station
exit "$status"
