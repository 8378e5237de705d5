#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack from an existing build tree, unpacked into
# a throw-away root, its metadata validated with the desktop's own tools, and the installed program
# started headless against the demo station until a song plays.
#
# Usage: test_package.sh BUILD_DIR STATION VERSION
#   BUILD_DIR  a configured and built tree (its CPackConfig.cmake is used; nothing is rebuilt)
#   STATION    the vantle-station executable
#   VERSION    the project version the package must carry
# Environment: VANTLE_CPACK, the cpack to use (default: cpack on PATH); VANTLE_SOURCE_DIR, the source
# tree (to find the screenshot the metadata names); VANTLE_ICON_SVG, the icon the build installs.
set -euo pipefail

# The installed program is started as a child of this script (so its exit status can be read), on
# a private session bus.
if [ -z "${VANTLE_PACKAGE_TEST_BUS:-}" ]; then
    export VANTLE_PACKAGE_TEST_BUS=1
    exec dbus-run-session -- bash "$0" "$@"
fi

build=${1:?build folder}
station=${2:?vantle-station}
version=${3:?version}

work=$(mktemp -d "${TMPDIR:-/tmp}/vantle-package.XXXXXX")
station_pid=""
vantle_pid=""
cleanup() {
    for pid in "$vantle_pid" "$station_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        fail "$what"
    fi
}

# Waits until FILE has a line matching the extended regular expression, or PID has ended (then it
# fails). The deadline only ends a run that hangs; it is no assertion on how long anything takes.
wait_for_line() { # wait_for_line FILE REGEX PID DEADLINE_SECONDS
    local file=$1 regex=$2 pid=$3 deadline=$((SECONDS + $4))
    while [ "$SECONDS" -lt "$deadline" ]; do
        grep -Eq -- "$regex" "$file" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || { grep -Eq -- "$regex" "$file" 2>/dev/null; return; }
        sleep 0.2
    done
    return 1
}

# --- The package -----------------------------------------------------------------------------------
"${VANTLE_CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
}
shopt -s nullglob
debs=("$work"/out/vantle_*.deb)
shopt -u nullglob
if [ "${#debs[@]}" -ne 1 ]; then
    ls -l "$work/out" >&2
    echo "FAIL: expected one vantle_*.deb" >&2
    exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
check "file name vantle_${version}_${arch}.deb" test "$(basename "$deb")" = "vantle_${version}_${arch}.deb"

field() { dpkg-deb --field "$deb" "$1"; }
check "Package: vantle" test "$(field Package)" = vantle
check "Version: $version" test "$(field Version)" = "$version"
check "Section: sound" test "$(field Section)" = sound
check "Maintainer set" grep -Eq '^.+ <[^ ]+@[^ ]+>$' <<<"$(field Maintainer)"
depends=$(field Depends)
# libqt6widgets6 comes from the desktop plugin; libssl3 (libcrypto) and libsecret-1-0, both loaded
# on first use, by name.
for dep in 'gstreamer1.0-plugins-good' 'fonts-wqy-microhei | fonts-noto-cjk' 'dbus' 'libqt6core6 (>= ' \
    'libgstreamer1.0-0 (>= ' 'libqt6widgets6 (>= ' 'libssl' 'libsecret-1-0'; do
    check "Depends lists '$dep'" grep -Fq -- "$dep" <<<"$depends"
done

# Debian's own package checks, when lintian is at hand: no errors (hints and warnings are shown).
if command -v lintian >/dev/null 2>&1; then
    check "lintian finds no errors" lintian --fail-on error "$deb"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
usr="$root/usr"

# Every file a desktop looks for, where it looks. The icon is checked when the build had one to
# install (its configure warns when it has none).
expected=(
    bin/vantle
    share/applications/vantle.desktop
    share/metainfo/io.github.vantle.Vantle.metainfo.xml
    share/man/man1/vantle.1.gz
    share/doc/vantle/copyright
    share/doc/vantle/changelog.gz
)
sizes=(16 22 24 32 48 64 128 256)
if [ -z "${VANTLE_ICON_SVG:-}" ] || [ -f "$VANTLE_ICON_SVG" ]; then
    expected+=(share/icons/hicolor/scalable/apps/vantle.svg)
    for size in "${sizes[@]}"; do
        expected+=("share/icons/hicolor/${size}x${size}/apps/vantle.png")
    done
else
    echo "SKIP: the build has no application icon ($VANTLE_ICON_SVG), so none is installed"
    sizes=()
fi
for path in "${expected[@]}"; do
    check "installs /usr/$path" test -f "$usr/$path"
done
check "/usr/bin/vantle is executable" test -x "$usr/bin/vantle"
# The program's library and its two plugins (the widgets, and the cover decoder of the
# notifications) in its private library folder; none has a run path of its own, each is bound
# at load time.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for file in libvantle.so vantle-desktop.so vantle-image.so; do
    shared="$usr/lib/$multiarch/vantle/$file"
    check "installs /usr/lib/$multiarch/vantle/$file" test -f "$shared"
    check "$file has no run path" test -z "$(readelf -d "$shared" | grep -E '\((RPATH|RUNPATH)\)')"
    check "$file is bound at load time (-z now)" grep -q 'NOW' <<<"$(readelf -d "$shared" | grep -E '\(FLAGS')"
    check "$file has no .comment section" test -z "$(readelf -S "$shared" | grep -F '.comment')"
done
for file in vantle-desktop.so vantle-image.so; do
    check "$file links libvantle.so" grep -Fq '[libvantle.so]' <<<"$(readelf -d "$usr/lib/$multiarch/vantle/$file")"
done
needed=$(readelf -d "$usr/bin/vantle" | grep -F '(NEEDED)' || true)
for library in libQt6Widgets libQt6Gui libcrypto libX11; do
    check "/usr/bin/vantle does not link $library (the module or first use loads it)" \
        test -z "$(grep -F "[$library." <<<"$needed")"
done
check "/usr/bin/vantle finds its library in its private folder, and nowhere else" \
    test "$(readelf -d "$usr/bin/vantle" | sed -n 's/.*(RUNPATH) *Library runpath: \[\(.*\)\]/\1/p')" = \
    "\$ORIGIN/../lib/$multiarch/vantle"
for size in "${sizes[@]}"; do
    png="$usr/share/icons/hicolor/${size}x${size}/apps/vantle.png"
    if [ -f "$png" ]; then
        check "icon ${size}x${size} is a ${size} x ${size} PNG" \
            grep -Fq "PNG image data, $size x $size," <<<"$(file -b "$png")"
    fi
done
check "nothing outside /usr" test "$(find "$root" -mindepth 1 -maxdepth 1 -printf '%f\n')" = usr

# The desktop entry: valid, a program name without a path, the scheme and every record type.
desktop="$usr/share/applications/vantle.desktop"
check "desktop-file-validate" desktop-file-validate "$desktop"
check "Exec=vantle %u (no path)" grep -Eq '^Exec=vantle( %[uUfF])?$' "$desktop"
check "TryExec=vantle" grep -Fxq 'TryExec=vantle' "$desktop"
check "Icon=vantle" grep -Fxq 'Icon=vantle' "$desktop"
mime_line=$(grep -E '^MimeType=' "$desktop" || true)
check "MimeType has x-scheme-handler/vantle" grep -Fq 'x-scheme-handler/vantle;' <<<"$mime_line"
metainfo="$usr/share/metainfo/io.github.vantle.Vantle.metainfo.xml"
shopt -s nullglob
mime_packages=("$usr"/share/mime/packages/*.xml)
if [ "${#mime_packages[@]}" -gt 0 ] && command -v update-mime-database >/dev/null 2>&1; then
    check "update-mime-database reads the MIME packages" update-mime-database "$usr/share/mime"
fi
for package in "${mime_packages[@]}"; do
    while read -r type; do
        check "MimeType lists $type" grep -Fq "$type;" <<<"$mime_line"
        check "metainfo provides $type" grep -Fq "<mediatype>$type</mediatype>" "$metainfo"
    done < <(grep -oE '<mime-type[^>]* type="[^"]+"' "$package" | sed -E 's/.*type="([^"]+)"/\1/')
done
shopt -u nullglob

# AppStream metadata and the manual page.
check "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
check "metainfo release $version" grep -Fq "<release version=\"$version\"" "$metainfo"
# The screenshot the metadata points at is the one the repository ships (published beside the site).
shot=$(grep -oE '<image type="source">[^<]+</image>' "$metainfo" | sed -E 's/<[^>]+>//g')
check "metainfo screenshot is an https or http address" grep -Eq '^https?://[^/]+/' <<<"$shot"
if [ -n "${VANTLE_SOURCE_DIR:-}" ]; then
    check "the repository ships the screenshot $(basename "$shot")" \
        test -s "$VANTLE_SOURCE_DIR/resources/screenshots/$(basename "$shot")"
fi
check "metainfo provides the scheme" grep -Fq '<mediatype>x-scheme-handler/vantle</mediatype>' "$metainfo"
manual=$(MANWIDTH=80 man -l "$usr/share/man/man1/vantle.1.gz" 2>"$work/man.err" </dev/null) || true
for heading in NAME SYNOPSIS OPTIONS ENVIRONMENT FILES 'EXIT STATUS'; do
    check "man page has $heading" grep -Eq "^$heading\$" <<<"$manual"
done
check "man page names --config and VANTLE_CONFIG" grep -q -- '--config.*' <<<"$manual"
check "man page renders without warnings" test ! -s "$work/man.err"
check "copyright is machine-readable" \
    grep -Fxq 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$usr/share/doc/vantle/copyright"
check "changelog names $version" grep -q "^vantle ($version) " <(gzip -dc "$usr/share/doc/vantle/changelog.gz")

# --- The installed program plays -------------------------------------------------------------------
home="$work/home"
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 0700 "$home/runtime"
export HOME="$home"
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime" XDG_STATE_HOME="$home/state"
export PATH="$usr/bin:$PATH"
export XDG_DATA_DIRS="$usr/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
export LD_LIBRARY_PATH="$usr/lib:$usr/lib/$multiarch${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export VANTLE_AUDIO_SINK="fakesink sync=true"
unset DISPLAY WAYLAND_DISPLAY VANTLE_CONFIG

config="$work/config.json"
"$station" --port 0 --write-config "$config" --song-seconds 6 --ads 0 --quiet \
    --cache-dir "$home/cache/station" >"$work/station.log" 2>&1 &
station_pid=$!
if ! wait_for_line "$work/station.log" '^listening on http://127\.0\.0\.1:[0-9]+$' "$station_pid" 120; then
    cat "$work/station.log" >&2
    echo "FAIL: the demo station did not start" >&2
    exit 1
fi

check "vantle on PATH is the installed one" test "$(command -v vantle)" = "$usr/bin/vantle"
# With a display (offscreen needs none) the installed program loads its module from beside itself.
QT_QPA_PLATFORM=offscreen vantle --version >"$work/version.log" 2>&1 </dev/null || true
check "the installed vantle loads its desktop plugin" \
    test -z "$(grep -F 'desktop plugin cannot be loaded' "$work/version.log")"
check "the installed vantle with a display prints its version" grep -Fq "vantle $version" "$work/version.log"
vantle --headless --config "$config" >"$work/vantle.log" 2>&1 &
vantle_pid=$!
if wait_for_line "$work/vantle.log" '^Playing: ' "$vantle_pid" 120; then
    echo "ok: the installed vantle plays: $(grep -m1 '^Playing: ' "$work/vantle.log")"
else
    fail "the installed vantle played no song"
    cat "$work/vantle.log" >&2
fi
# The exit sequence runs on SIGTERM and ends with status 0.
kill -TERM "$vantle_pid" 2>/dev/null || true
status=0
wait "$vantle_pid" || status=$?
vantle_pid=""
check "vantle ends with status 0 on SIGTERM" test "$status" -eq 0
# Registration is queued before the first song can start, so by now it would have happened: an
# installed program leaves the desktop to the package's entry and writes none of its own.
check "an installed vantle writes no desktop entry of its own" \
    test ! -e "$XDG_DATA_HOME/applications/vantle.desktop"
check "an installed vantle leaves mimeapps.list alone" test ! -e "$XDG_CONFIG_HOME/mimeapps.list"
check "an installed vantle adds no MIME types of its own" test ! -e "$XDG_DATA_HOME/mime/packages/vantle.xml"

kill -TERM "$station_pid" 2>/dev/null || true
wait "$station_pid" 2>/dev/null || true
station_pid=""

if [ "$failures" -ne 0 ]; then
    echo "test_package: $failures check(s) failed" >&2
    exit 1
fi
echo "test_package: the package installs, validates and plays"
