#!/usr/bin/env bash
# Builds Vantle, the demo station and the share server, starts the station on a free port of
# 127.0.0.1 with a config pointing every host at it, starts vantle-share-server beside it (short
# links of the share menu, sealed with the station's share key), and plays: with the desktop interface when there is a display,
# headless otherwise (one line per song that starts). Ctrl-C ends both: Vantle gets the signal and
# runs its exit sequence, then the station stops.
#
# The build registers itself as the handler of vantle:// links and of its document types only
# where no Vantle is installed, and only while it runs: when it ends, its desktop entry, its MIME
# description and the default-application lines are taken back to what they were before.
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
# What the build's own registration touches (src/app/VTSchemeRegistration, VTMimeRegistration),
# as it was before this run.
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
config_home="${XDG_CONFIG_HOME:-$HOME/.config}"
registered=("$data_home/applications/vantle.desktop" "$data_home/mime/packages/vantle.xml"
    "$config_home/mimeapps.list" "$data_home/applications/mimeapps.list")
installed=""
IFS=: read -r -a data_dirs <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
for dir in "${data_dirs[@]}"; do
    if [ -n "$dir" ] && [ -f "$dir/applications/vantle.desktop" ]; then
        installed="$dir/applications/vantle.desktop"
        break
    fi
done
mkdir -p "$work/before"
for index in "${!registered[@]}"; do
    if [ -e "${registered[$index]}" ]; then
        cp -p "${registered[$index]}" "$work/before/$index"
    fi
done
mime_folder_existed=0
[ -d "$data_home/mime" ] && mime_folder_existed=1
applications_folder_existed=0
[ -d "$data_home/applications" ] && applications_folder_existed=1

# Puts back every file of the registration as it was (or removes it), then the MIME cache.
unregister_build() {
    local index path changed=0
    for index in "${!registered[@]}"; do
        path="${registered[$index]}"
        if [ -e "$work/before/$index" ]; then
            if ! cmp -s "$work/before/$index" "$path"; then
                cp -p "$work/before/$index" "$path"
                changed=1
            fi
        elif [ -e "$path" ]; then
            rm -f "$path"
            changed=1
        fi
    done
    if [ "$changed" = 1 ] && [ -d "$data_home/mime" ]; then
        if [ "$mime_folder_existed" = 0 ]; then
            rm -rf "$data_home/mime"
        elif command -v update-mime-database >/dev/null; then
            update-mime-database "$data_home/mime" >/dev/null 2>&1 || true
        fi
    fi
    if [ "$applications_folder_existed" = 0 ] && [ -d "$data_home/applications" ]; then
        rmdir "$data_home/applications" 2>/dev/null || true
    fi
}
if [ -n "$installed" ]; then
    # The installed program keeps the links and documents; the build registers nothing.
    export VANTLE_NO_DESKTOP_REGISTRATION=1
fi

cleanup() {
    stop_share_server
    stop_station
    unregister_build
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
    # Shares may link and load only from the station, which stands in for every service host.
    station_host=$(sed -n 's/^listening on http:\/\/\(127\.0\.0\.1:[0-9]*\).*$/\1/p' "$station_log" | head -n 1)
    cat >"$work/share-server.json" <<EOF
{"listen": "127.0.0.1", "port": 0, "database": "$share_state/shares.db", "secretFile": "config.json",
 "site": "http://$station_host", "imageHosts": ["$station_host"]}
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
if [ -n "$installed" ]; then
    echo "  vantle:// links and documents stay with the installed Vantle ($installed)."
else
    echo "  vantle:// links open this build while it runs; nothing of it stays registered after."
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
