#!/usr/bin/env bash
# --add-tiff6p-preview against the bare Ghostscript render it contains (the same command line,
# on the same page file, run alone): at 72 dpi, at 300 dpi, and at 72 dpi rendered at 300
# (--dpi-render 300, compared with the bare render at 300), on two documents: small art (a
# 5 x 5 inch drawing of a few thousand filled and stroked paths) and a heavy page (a letter
# page of 200,000 strokes and coloured triangles, several megabytes). The ratio is what our
# own work adds: scanning, the page copy, reading the bitmap back, scaling, the TIFF, the
# PostScript copy and the DOS EPS file.
#   bench/add_preview.sh [BUILD_DIR] [OBJECTS]     (defaults: build, 200000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
objects=${2:-200000}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target ombrask >/dev/null
ombrask=$(cd "$build" && pwd)/ombrask

work=$(mktemp -d "${TMPDIR:-/tmp}/previewbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TEMP=$work/temp
mkdir -p "$TEMP"

# Small art: curves and filled shapes in a 360 x 360 point box.
awk 'BEGIN {
  srand(3)
  printf "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 360 360\n%%%%Pages: 1\n%%%%EndComments\n"
  printf "%%%%BeginProlog\n/c { curveto } bind def\n%%%%EndProlog\n%%%%Page: 1 1\n"
  for (i = 0; i < 3000; i++) {
    x = 20 + 320 * rand(); y = 20 + 320 * rand()
    printf "%.3f %.3f %.3f setrgbcolor %.2f %.2f moveto %.2f %.2f %.2f %.2f %.2f %.2f c closepath %s\n",
      rand(), rand(), rand(), x, y, x + 30 * rand(), y + 40 * rand(), x - 25 * rand(), y + 30 * rand(),
      x + 10 * rand(), y - 20 * rand(), (i % 3 ? "fill" : "stroke")
  }
  printf "showpage\n%%%%EOF\n"
}' >"$work/small.eps"

# Heavy page: a letter page of strokes and coloured triangles.
awk -v n="$objects" 'BEGIN {
  srand(11)
  printf "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 612 792\n%%%%Pages: 1\n%%%%EndComments\n"
  printf "%%%%BeginProlog\n/t { moveto lineto lineto closepath fill } bind def\n%%%%EndProlog\n%%%%Page: 1 1\n"
  for (i = 0; i < n; i++) {
    x = 40 + 530 * rand(); y = 40 + 710 * rand()
    if (i % 2) printf "%.2f %.2f %.2f setrgbcolor %.2f %.2f %.2f %.2f %.2f %.2f t\n", rand(), rand(), rand(), x, y, x + 9, y + 9 * rand(), x - 5, y + 3
    else printf "%.2f %.2f moveto %.2f %.2f lineto stroke\n", x, y, x + 20 * rand(), y - 15 * rand()
  }
  printf "showpage\n%%%%EOF\n"
}' >"$work/heavy.eps"

echo "small art: $(($(stat -c %s "$work/small.eps") / 1000)) KB; heavy page: $(($(stat -c %s "$work/heavy.eps") / 1000000)) MB, $objects objects"
printf '%-10s %-22s %12s %14s %7s %9s\n' document options 'bare render' ours ratio 'cpu ratio'
for doc in small heavy; do
  f=$work/$doc.eps
  for mode in "72" "300" "72 300"; do
    set -- $mode
    opts="--dpi $1"
    [ $# -gt 1 ] && opts="$opts --dpi-render $2"
    # One traced run keeps the page file and shows the exact render command.
    rm -rf "$TEMP"/*
    log=$("$ombrask" --add-tiff6p-preview --debug $opts "$f" "$work/out.eps" 2>/dev/null)
    line=$(grep -- '-sDEVICE=bmp16m' <<<"$log")
    page=$(sed 's/.* -f "\{0,1\}\([^ "]*\)"\{0,1\}$/\1/' <<<"$line")
    cp "$page" "$work/page.ps"
    # The traced command itself, quiet, writing elsewhere and reading the kept page file.
    bare=$(sed -e 's/^"gs"/gs -dQUIET/' -e "s#-sOutputFile=[^ ]*#-sOutputFile=$work/bare.bmp#" \
      -e "s#-f \"\{0,1\}[^ \"]*\"\{0,1\}\$#-f $work/page.ps#" <<<"$line")
    rm -rf "$TEMP"/*
    # The two commands take turns, so that a change of load on a shared machine hits both;
    # each run writes a new file, as the program does.
    { read -r t_gs _; read -r t_us _ ratio cpu_ratio; } < <(
      python3 bench/interleaved.py --runs "${RUNS:-7}" --remove "$work/bare.bmp" --remove "$work/out.eps" \
        "$bare" \
        "$ombrask --add-tiff6p-preview --quiet $opts $f $work/out.eps")
    awk -v d="$doc" -v o="$opts" -v g="$t_gs" -v u="$t_us" -v r="$ratio" -v c="$cpu_ratio" \
      'BEGIN { printf "%-10s %-22s %10.3f s %12.3f s %7.3f %9.3f\n", d, o, g, u, r, c }'
  done
done
echo "ratio and cpu ratio: medians of the per-round ratios (processor time includes Ghostscript)"
echo "goals: 72 dpi at most 1.05; 300 dpi at most 1.15 (small art) and 1.05 (heavy page); --dpi-render at most 1.25"
