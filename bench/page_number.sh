#!/usr/bin/env bash
# --bitmap --page-number N on a long document against Ghostscript rendering the same page
# from the whole file (-dFirstPage=N -dLastPage=N), side by side in one run. Ghostscript still
# interprets every page before N (without drawing it); we hand it the prolog, the setup and
# page N only, so the ratio is under 1, the more so the heavier the skipped pages. Also checks
# that both give the same pixels.
#   bench/page_number.sh [BUILD_DIR] [PAGES] [N]     (defaults: build, 400, 200)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pages=${2:-400}
n=${3:-$((pages / 2))}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target ombrask >/dev/null
ombrask=$(cd "$build" && pwd)/ombrask

work=$(mktemp -d "${TMPDIR:-/tmp}/pagebench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TEMP=$work/temp
mkdir -p "$TEMP"

# A manual of letter pages: a heading, 48 lines of text and a figure of 300 strokes on each,
# written out as a drawing program writes them.
f=$work/manual.ps
awk -v n="$pages" 'BEGIN {
  srand(3)
  printf "%%!PS-Adobe-3.0\n%%%%BoundingBox: 0 0 612 792\n%%%%Pages: %d\n%%%%EndComments\n", n
  printf "%%%%BeginProlog\n/T /Times-Roman findfont 10 scalefont def\n"
  printf "/H /Helvetica-Bold findfont 16 scalefont def\n/L { moveto show } bind def\n%%%%EndProlog\n"
  printf "%%%%BeginSetup\n%%%%EndSetup\n"
  for (p = 1; p <= n; p++) {
    printf "%%%%Page: %d %d\nH setfont (Chapter %d) 72 720 L T setfont\n", p, p, p
    for (l = 0; l < 48; l++)
      printf "(Line %d of page %d: the quick brown fox jumps over the lazy dog, %d times.) 72 %d L\n", l, p, l * p, 696 - 12 * l
    for (s = 0; s < 300; s++)
      printf "%.2f %.2f moveto %.2f %.2f lineto stroke\n", 72 + 468 * rand(), 40 + 60 * rand(), 72 + 468 * rand(), 40 + 60 * rand()
    printf "showpage\n"
  }
  printf "%%%%Trailer\n%%%%EOF\n"
}' >"$f"
echo "document: $pages pages, $(($(stat -c %s "$f") / 1000)) KB; page $n rendered at 72 dpi"

if ! "$ombrask" --bitmap --page-number "$n" "$f" "$work/ours.bmp" >"$work/log" 2>&1; then
  echo "ombrask --bitmap --page-number $n refused the document:"
  sed 's/^/  /' "$work/log"
  echo "no ratio measured"
  exit 1
fi

median() {
  hyperfine -N --warmup 1 --runs "${RUNS:-7}" --export-json "$work/h.json" "$1" >/dev/null 2>&1
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["median"], r["user"] + r["system"])' "$work/h.json"
}
gs_cmd="gs -q -dNOPAUSE -dBATCH -sDEVICE=bmp16m -r72 -g612x792 -dFirstPage=$n -dLastPage=$n -sOutputFile=$work/gs.bmp $f"
read -r t_gs c_gs < <(median "$gs_cmd")
read -r t_us c_us < <(median "$ombrask --bitmap --quiet --page-number $n $f $work/ours.bmp")
# Pixels only: the two BMP headers may differ in fields that do not matter.
bmptopnm "$work/gs.bmp" >"$work/gs.ppm" 2>/dev/null
bmptopnm "$work/ours.bmp" >"$work/ours.ppm" 2>/dev/null
same=no
cmp -s "$work/gs.ppm" "$work/ours.ppm" && same=yes
awk -v g="$t_gs" -v u="$t_us" -v cg="$c_gs" -v cu="$c_us" -v s="$same" 'BEGIN {
  printf "gs -dFirstPage -dLastPage %8.3f s\n--bitmap --page-number    %8.3f s\n", g, u
  printf "ratio ours/gs %.3f   cpu ratio %.3f   same pixels: %s\n", u / g, cu / cg, s
}'
