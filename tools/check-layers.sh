#!/usr/bin/env bash
# The layering rules, read from the tree: prints every include that breaks one and fails.
#   - only src/app includes app/...;
#   - a folder includes only its own folder and the folders below it (the edges of src/*/CMakeLists.txt);
#   - a core folder (base ... panel) includes no Qt Gui, widget, D-Bus, GStreamer, X11, GLib or
#     libsecret header.
# Usage: check-layers.sh SOURCE_DIR QT_HEADERS_DIR
set -uo pipefail
src="$1/src"
qt="$2"

# What each folder may include, besides itself.
declare -A allowed=(
    [base]=""
    [service]="base"
    [playback]="service base"
    [account]="service base"
    [channels]="account service base"
    [record]="playback service base"
    [album]="base"
    [links]="service base"
    [notify]="playback service base"
    [panel]="channels account playback service base"
    [platform/gst]="playback service base"
    [platform/dbus]="notify playback service base"
    [platform/secret]="service base"
    [platform/x11]="base"
    [platform/image]="base"
    [gui]="platform/image panel channels account album record links notify playback service base"
    [app]="gui platform/image platform/gst platform/dbus platform/secret platform/x11 panel notify links album record channels account playback service base"
)
core="base service playback account channels record album links notify panel"

failures=0
fail() {
    echo "layering: $1"
    failures=$((failures + 1))
}

for folder in "${!allowed[@]}"; do
    [ -d "$src/$folder" ] || { fail "src/$folder is missing"; continue; }
    for file in "$src/$folder"/*.h "$src/$folder"/*.cpp; do
        [ -e "$file" ] || continue
        rel=${file#"$1"/}
        while IFS= read -r target; do
            dir=${target%/*}
            [ "$dir" = "$folder" ] && continue
            case " ${allowed[$folder]} " in
            *" $dir "*) ;;
            *) fail "$rel includes \"$target\" ($dir is not below $folder)" ;;
            esac
        done < <(sed -n 's/^#include "\([a-z0-9/]*\/[^"]*\)".*/\1/p' "$file")
        case " $core " in *" $folder "*) ;; *) continue ;; esac
        while IFS= read -r header; do
            case "$header" in
            gst/* | xcb/* | X11/* | QtWidgets* | QtDBus* | QtGui* | libsecret/* | glib.h | glib/* | gio/*)
                fail "$rel includes <$header> (a core folder stays off the desktop)" ;;
            esac
            for module in QtWidgets QtDBus QtGui; do
                [ -e "$qt/$module/$header" ] && fail "$rel includes <$header> of $module"
            done
        done < <(sed -n 's/^#include <\([^>]*\)>.*/\1/p' "$file")
    done
done

# A folder of src/ the rules do not know would escape them.
for dir in "$src"/*/ "$src"/platform/*/; do
    name=${dir#"$src"/}
    name=${name%/}
    [ "$name" = platform ] && continue
    [ -n "${allowed[$name]+set}" ] || fail "src/$name has no layering rule"
done

[ "$failures" -eq 0 ] && echo "layering: all includes follow the layers"
[ "$failures" -eq 0 ]
