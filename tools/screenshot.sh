#!/usr/bin/env bash
# Takes the screenshot that the AppStream metadata shows (resources/screenshots/vantle.png): Vantle
# installed into a temporary prefix, in the tray of trayer on a private X display, playing the demo
# station, its panel dropped from the tray icon, and the desktop notice of the song (dunst).
#
# Usage: tools/screenshot.sh BUILD_DIR [OUTPUT]   (BUILD_DIR: a built tree, e.g. build/dev)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
output=${2:-$root/resources/screenshots/vantle.png}

if [ -z "${VANTLE_SCREENSHOT_SESSION:-}" ]; then
    export VANTLE_SCREENSHOT_SESSION=1
    exec xvfb-run -a -s "-screen 0 960x680x24" dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vantle-screenshot.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

wait_for() { # wait_for SECONDS COMMAND...: polls COMMAND until it succeeds
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share"
export QT_QPA_PLATFORM=xcb VANTLE_AUDIO_SINK="fakesink sync=true"
mkdir -p "$XDG_CONFIG_HOME/dunst" "$XDG_DATA_HOME"

# A panel across the top whose tray holds the icon at its right end.
trayer --edge top --align right --widthtype percent --width 100 --height 28 --SetDockType true \
    --transparent true --alpha 0 --tint 0x2b2b2b --distance 0 >"$work/trayer.log" 2>&1 &
pids+=($!)
cat >"$XDG_CONFIG_HOME/dunst/dunstrc" <<'EOF'
[global]
    width = 360
    height = 120
    origin = bottom-right
    offset = 12x12
    font = WenQuanYi Micro Hei 11
    frame_width = 1
    frame_color = "#3a3a3a"
    background = "#f4f4f4"
    foreground = "#202020"
    padding = 10
    horizontal_padding = 10
    icon_position = left
    min_icon_size = 64
    max_icon_size = 64
    markup = no
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
EOF
dunst -config "$XDG_CONFIG_HOME/dunst/dunstrc" >"$work/dunst.log" 2>&1 &
pids+=($!)
notices_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q true
}
wait_for 30 notices_owned

"$build/tools/station/vantle-station" --port 0 --write-config "$work/config.json" --song-seconds 60 --ads 0 \
    --quiet --cache-dir "$XDG_CACHE_HOME/station" >"$work/station.log" 2>&1 &
pids+=($!)
wait_for 120 grep -q '^listening on ' "$work/station.log"

"$prefix/bin/vantle" --config "$work/config.json" >"$work/vantle.log" 2>&1 &
pids+=($!)
wait_for 60 grep -q '^Playing: ' "$work/vantle.log" || { cat "$work/vantle.log" >&2; exit 1; }
# The notice is a dunst window; its cover arrives with it.
wait_for 30 xdotool search --onlyvisible --class Dunst >/dev/null
# A click on the tray icon (the right end of trayer's panel) drops the panel, a window "Vantle".
xdotool mousemove 946 14 click 1
wait_for 30 xdotool search --onlyvisible --name '^Vantle$' >/dev/null
xdotool mousemove 600 500
sleep 2 # let the panel and dunst finish drawing what they have mapped (the cover fades in)

mkdir -p "$(dirname "$output")"
import -window root "$work/root.png"
# The right half: the tray, the panel below it and the notice; the bare (pure black) root becomes
# a desktop grey.
convert "$work/root.png" -gravity NorthEast -crop 480x680+0+0 +repage -fill '#56636d' -opaque black \
    -strip "$output"
echo "wrote $output"
