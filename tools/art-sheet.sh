#!/usr/bin/env bash
# Contact sheet of the artwork, to look it over after a change:
#   - the tray icons at 16, 22, 24 and 32 pixels on a light and a dark bar,
#   - the application icon at its hicolor sizes (16 to 256) on light and dark,
#   - a mock-up of the panel built from the images (1x and 2x),
#   - every SVG of resources/images at 1x and 2x on a light and a dark background
#     (the bit-rate items on their own unselected and selected backgrounds).
# Usage: tools/art-sheet.sh [OUT.png]      (default: build/art-sheet.png)
# Needs rsvg-convert (librsvg2-bin) and ImageMagick (imagemagick).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
images=$root/resources/images
out=${1:-$root/build/art-sheet.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$(dirname "$out")"

light='#ffffff'
dark='#2a2d2b'
font=(-font DejaVu-Sans -pointsize 11 -fill '#8a8a8a')
next() { mktemp -p "$work" XXXXXXXX.png; }

# render FILE ZOOM BG WIDTH LABEL -> prints the PNG: the image centred in a WIDTH-wide cell.
render() {
    local file=$1 zoom=$2 bg=$3 width=$4 label=$5 png h
    png=$(next)
    rsvg-convert --zoom="$zoom" --background-color="$bg" "$file" -o "$png"
    h=$(identify -format '%h' "$png")
    convert "$png" -background "$bg" -gravity center -extent "${width}x$((h + 26))" \
        "${font[@]}" -gravity south -annotate +0+3 "$label" +repage "$png"
    echo "$png"
}

# size FILE PX BG BOX -> a PX-pixel render magnified 4x (no smoothing) in a BOX-pixel square.
sized() {
    local file=$1 px=$2 bg=$3 box=$4 png
    png=$(next)
    rsvg-convert -w "$px" -h "$px" --background-color="$bg" "$file" -o "$png"
    convert "$png" -filter point -resize 400% -background "$bg" -gravity center \
        -extent "${box}x${box}" +repage "$png"
    echo "$png"
}

sections=()

# Tray icons: light-scheme pictures on a light bar, dark-scheme pictures on a dark bar, and
# (second half of each row) the opposite, to show what a wrong scheme would look like.
rows=()
for bg in "$light" "$dark"; do
    cells=()
    for name in status-icon status-icon-alt status-icon-mixed dark-status-icon dark-status-icon-alt dark-status-icon-mixed; do
        for px in 16 22 24 32; do
            cells+=("$(sized "$images/$name.svg" "$px" "$bg" 136)")
        done
    done
    row=$(next)
    convert "${cells[@]}" -background '#bbbbbb' -splice 2x0 +append "$row"
    rows+=("$row")
done
tray=$(next)
convert "${rows[@]}" -background '#bbbbbb' -splice 0x2 -append \
    -gravity north -background '#eeeeee' -splice 0x18 "${font[@]}" -annotate +0+3 \
    'tray icons x4 (16 22 24 32 px): status-icon, -alt, -mixed, dark-status-icon, -alt, -mixed' "$tray"
sections+=("$tray")

# Application icon.
rows=()
for bg in "$light" "$dark"; do
    cells=()
    for px in 16 22 24 32 48 64; do cells+=("$(sized "$root/resources/icons/vantle.svg" "$px" "$bg" 264)"); done
    for px in 128 256; do
        png=$(next)
        rsvg-convert -w "$px" -h "$px" --background-color="$bg" "$root/resources/icons/vantle.svg" -o "$png"
        convert "$png" -background "$bg" -gravity center -extent 264x264 +repage "$png"
        cells+=("$png")
    done
    row=$(next)
    convert "${cells[@]}" -background '#bbbbbb' -splice 2x0 +append "$row"
    rows+=("$row")
done
app=$(next)
convert "${rows[@]}" -background '#bbbbbb' -splice 0x2 -append \
    -gravity north -background '#eeeeee' -splice 0x18 "${font[@]}" -annotate +0+3 \
    'vantle.svg: 16 22 24 32 48 64 (x4), 128, 256 px' "$app"
sections+=("$app")

# Panel mock-up: an arrangement of the images on the white panel (the real layout is the
# panel's own; this only shows the pictures side by side at their sizes).
# (rsvg-convert reads linked images only from beside the file or below it: copy them there.)
mkdir -p "$work/img" && cp "$images"/*.svg "$work/img/"
img() { echo "<image x=\"$2\" y=\"$3\" width=\"$4\" height=\"$5\" href=\"img/$1.svg\"/>"; }
cat > "$work/panel.svg" <<EOF
<svg xmlns="http://www.w3.org/2000/svg" width="270" height="470" viewBox="0 0 270 470">
  <rect width="270" height="470" fill="#ffffff"/>
  $(img user 10 10 24 24)
  <text x="42" y="27" font-family="DejaVu Sans" font-size="12" fill="#333">listener</text>
  $(img settings 206 10 24 24) $(img quit 236 10 24 24)
  <rect x="10" y="44" width="250" height="250" fill="#ddd"/>
  $(img albumfail 10 44 250 250)
  <clipPath id="cover"><rect x="10" y="44" width="250" height="250"/></clipPath>
  <g clip-path="url(#cover)">
  <rect x="27" y="264" width="70" height="40" fill="#000" fill-opacity="0.6"/>
  $(img 64kbps 27 264 70 40)
  <rect x="99" y="254" width="70" height="40" fill="#3380ff"/>
  $(img 128kbps 99 254 70 40)
  <rect x="171" y="264" width="70" height="40" fill="#000" fill-opacity="0.6"/>
  $(img 192kbps 171 264 70 40)
  </g>
  <text x="20" y="322" font-family="DejaVu Sans Condensed" font-weight="bold" font-size="18" fill="#3380ff">Song title</text>
  <text x="23" y="341" font-family="DejaVu Sans" font-size="13" fill="#333">Artist</text>
  <text x="23" y="359" font-family="DejaVu Sans" font-size="13" fill="#333">Album</text>
  $(img rate_red 37 372 32 32) $(img ban 87 372 32 32) $(img pause 151 372 32 32) $(img skip 201 372 32 32)
  $(img volume_back 10 412 250 21) $(img volume_slider 150 412 32 21)
  $(img record 40 440 24 24) $(img album 80 440 24 24) $(img share 120 440 24 24)
  $(img link 160 440 24 24) $(img close 200 440 24 24)
</svg>
EOF
mock1=$(next); mock2=$(next)
rsvg-convert "$work/panel.svg" -o "$mock1"
rsvg-convert --zoom=2 "$work/panel.svg" -o "$mock2"
sed -e 's#/rate_red.svg#/rate_red_mouseover.svg#; s#/pause.svg#/play_mouseover.svg#' \
    -e 's#/share.svg#/share_mouseover.svg#; s#/settings.svg#/settings_mouseover.svg#' \
    "$work/panel.svg" > "$work/panel-hover.svg"
mock3=$(next)
rsvg-convert "$work/panel-hover.svg" -o "$mock3"
mock=$(next)
convert "$mock1" "$mock3" "$mock2" -background '#bbbbbb' -splice 4x0 -gravity south +append \
    -gravity north -background '#eeeeee' -splice 0x18 "${font[@]}" -annotate +0+3 \
    'panel mock-up: 1x, 1x with hover pictures, 2x' "$mock"
sections+=("$mock")

# Every image, 1x and 2x, light and dark.
rows=()
for file in "$images"/*.svg; do
    name=$(basename "$file" .svg)
    w=$(sed -n 's/.*<svg[^>]* width="\([0-9.]*\)".*/\1/p' "$file" | head -n1)
    w=${w%.*}
    scales=(1 2)
    [[ $name == albumfail ]] && scales=(0.5 1)
    backgrounds=("$light" "$dark")
    [[ $name == *kbps ]] && backgrounds=('#666666' '#3380ff')
    cell=$(( w * 2 + 30 )); (( cell < 140 )) && cell=140
    [[ $name == albumfail ]] && cell=280
    cells=()
    for bg in "${backgrounds[@]}"; do
        for z in "${scales[@]}"; do cells+=("$(render "$file" "$z" "$bg" "$cell" "$name ${z}x")"); done
    done
    row=$(next)
    convert "${cells[@]}" -background '#bbbbbb' -splice 2x0 -gravity center +append "$row"
    rows+=("$row")
done
# Two columns of rows keep the sheet viewable.
half=$(( (${#rows[@]} + 1) / 2 ))
col1=$(next); col2=$(next)
convert "${rows[@]:0:half}" -background '#bbbbbb' -splice 0x2 -gravity west -append "$col1"
convert "${rows[@]:half}" -background '#bbbbbb' -splice 0x2 -gravity west -append "$col2"
all=$(next)
convert "$col1" "$col2" -background '#bbbbbb' -splice 6x0 -gravity north +append "$all"
sections+=("$all")

convert "${sections[@]}" -background '#bbbbbb' -splice 0x8 -gravity northwest -append "$out"
echo "$out"
