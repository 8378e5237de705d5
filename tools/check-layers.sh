#!/usr/bin/env bash
# The layering rules, read from the tree and from the build: prints every include that breaks one
# and fails.
#   - a folder of src/ includes only its own headers and those of the folders it links: the edges of
#     the folder libraries in src/*/CMakeLists.txt, as CMake holds them (LAYERS_FILE, written by
#     src/CMakeLists.txt: "folder: folders it links", one line per folder);
#   - a core folder (every folder but app, desktop, gui and platform/*) includes no Qt Gui, widget,
#     D-Bus, GStreamer, X11, GLib or libsecret header;
#   - every folder of src/ is a library of the map.
# Usage: check-layers.sh SOURCE_DIR QT_HEADERS_DIR LAYERS_FILE
set -uo pipefail
src="$1/src"
qt="$2"
layers="$3"

declare -A allowed=()
while IFS=: read -r folder below; do
    [ -n "$folder" ] && allowed[$folder]=$below
done <"$layers"
core=""
for folder in "${!allowed[@]}"; do
    case "$folder" in app | desktop | gui | platform/*) ;; *) core="$core $folder" ;; esac
done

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
