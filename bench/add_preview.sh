#!/usr/bin/env bash
# --add-tiff6p-preview on a multi-megabyte EPS file against the bare Ghostscript render it
# contains (the same command line, on the same page file, run alone), at 72 and 300 dpi. The
# ratio is what our own work adds: scanning, the page copy, reading the BMP back, the TIFF,
# the PostScript copy and the DOS EPS file.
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

# A letter-size EPS page of strokes and coloured triangles.
f=$work/big.eps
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
}' >"$f"
echo "document: $(($(stat -c %s "$f") / 1000000)) MB, $objects objects"

printf '%5s %12s %20s %7s %9s\n' dpi 'bare render' '--add-tiff6p-preview' ratio 'cpu ratio'
for dpi in 72 300; do
  # One traced run keeps the page file and shows the exact render command.
  rm -f "$TEMP"/*
  log=$("$ombrask" --add-tiff6p-preview --debug --dpi "$dpi" "$f" "$work/out.eps")
  line=$(grep -- '-sDEVICE=bmp16m' <<<"$log")
  res=$(grep -o ' -r[0-9.]* ' <<<"$line" | tr -d ' ')
  geom=$(grep -o ' -g[0-9]*x[0-9]* ' <<<"$line" | tr -d ' ')
  offsets=$(sed 's/.* -c \(.*\) translate -f .*/\1/' <<<"$line")
  page=$(sed 's/.* -f "\(.*\)"$/\1/' <<<"$line")
  cp "$page" "$work/page.ps"
  rm -f "$TEMP"/*
  # The two commands take turns, so that a change of load on a shared machine hits both;
  # each run writes a new file, as the program does (replacing a file costs the file system a
  # flush that is neither command's work).
  { read -r t_gs _; read -r t_us _ ratio cpu_ratio; } < <(
    python3 bench/interleaved.py --runs "${RUNS:-7}" --remove "$work/bare.bmp" --remove "$work/out.eps" \
      "gs -dQUIET -dNOPAUSE -dBATCH -sDEVICE=bmp16m -sOutputFile=$work/bare.bmp $res $geom -c $offsets translate -f $work/page.ps" \
      "$ombrask --add-tiff6p-preview --quiet --dpi $dpi $f $work/out.eps")
  awk -v d="$dpi" -v g="$t_gs" -v u="$t_us" -v r="$ratio" -v c="$cpu_ratio" \
    'BEGIN { printf "%5d %10.3f s %18.3f s %7.3f %9.3f\n", d, g, u, r, c }'
done
echo "ratio and cpu ratio: medians of the per-round ratios (processor time includes Ghostscript)"
echo "target: ratio under 1.15 at 72 dpi and under 1.05 at 300 dpi"
