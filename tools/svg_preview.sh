#!/bin/sh
# Lints the sprites for what nanosvg cannot draw, then renders contact sheets.
#   tools/svg_preview.sh [OUTDIR] [DIR...]   (default: build/preview, every folder of assets/resources)
set -eu
cd "$(dirname "$0")/.."
out=${1:-build/preview}
[ $# -gt 0 ] && shift
bin=build/svg_preview
mkdir -p build "$out"
if [ ! -x "$bin" ] || [ tools/svg_preview.cpp -nt "$bin" ]; then
  g++ -std=c++20 -O2 -Wall -Wextra tools/svg_preview.cpp -o "$bin" \
    $(pkg-config --cflags --libs SDL2_image SDL2_ttf)
fi

status=0
for f in $(find assets/resources -name '*.svg' | sort); do
  # Elements nanosvg ignores, and gradient coordinates given as plain fractions.
  if grep -Eq '<(filter|clipPath|use|text|mask|pattern)[ >/]|clip-path=' "$f"; then
    echo "unsupported element in $f"; status=1
  fi
  if grep -Eo '<(linear|radial)Gradient[^>]*>' "$f" | grep -v userSpaceOnUse |
     grep -Eq '(x1|x2|y1|y2|cx|cy|r|fx|fy)="[0-9.]+"'; then
    echo "gradient with fractional coordinates in $f"; status=1
  fi
  grep -q 'viewBox=' "$f" || { echo "no viewBox in $f"; status=1; }
done

if [ $# -eq 0 ]; then
  set -- assets/resources/Sprites/Game assets/resources/Sprites/UI assets/resources/Sprites/Farm assets/resources/Trail
fi
for d in "$@"; do
  [ -d "$d" ] || continue
  name=$(echo "$d" | sed 's|assets/resources/||; s|/|_|g')
  "$bin" --cell 150 --cols 8 "$out/$name.png" "$d" || status=1
done
# Backgrounds are tall: their own sheet with bigger cells.
bgs=$(ls assets/resources/*.svg 2>/dev/null || true)
[ -n "$bgs" ] && { "$bin" --cell 300 --cols 5 "$out/backgrounds.png" $bgs || status=1; }
exit $status
