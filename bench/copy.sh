#!/usr/bin/env bash
# --copy of a large EPS file against `cp` of the same file, side by side in one run: the ratio
# is the price of scanning the DSC structure and copying section by section instead of
# copying the bytes blindly. Also checks that the copy is byte for byte the input.
#   bench/copy.sh [BUILD_DIR] [OBJECTS]     (defaults: build, 1300000: about 60 MB)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
objects=${2:-1300000}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target ombrask >/dev/null
ombrask=$(cd "$build" && pwd)/ombrask

work=$(mktemp -d "${TMPDIR:-/tmp}/copybench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TEMP=$work/temp
mkdir -p "$TEMP"

# One EPS page of strokes and triangles in lines of about 50 bytes, as drawing programs write.
f=$work/big.eps
awk -v n="$objects" 'BEGIN {
  srand(5)
  printf "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 612 792\n%%%%Pages: 1\n%%%%EndComments\n"
  printf "%%%%BeginProlog\n/t { moveto lineto lineto closepath fill } bind def\n%%%%EndProlog\n"
  printf "%%%%BeginSetup\n%%%%EndSetup\n%%%%Page: 1 1\n"
  for (i = 0; i < n; i++) {
    x = 40 + 530 * rand(); y = 40 + 710 * rand()
    if (i % 2) printf "%.2f %.2f %.2f %.2f %.2f %.2f t\n", x, y, x + 9, y + 9 * rand(), x - 5, y + 3
    else printf "%.2f %.2f moveto %.2f %.2f lineto stroke\n", x, y, x + 20 * rand(), y - 15 * rand()
  }
  printf "showpage\n%%%%Trailer\n%%%%EOF\n"
}' >"$f"
echo "document: $(($(stat -c %s "$f") / 1000000)) MB, $objects objects"

# The two commands take turns round by round (bench/interleaved.py), each run writing a new
# file; medians of wall-clock and processor time and of their per-round ratios.
cat "$f" >/dev/null # into the page cache
{ read -r t_cp c_cp _ _; read -r t_us c_us ratio cpu_ratio; } < <(
  python3 bench/interleaved.py --runs "${RUNS:-11}" --warmup 2 --remove "$work/cp.eps" \
    --remove "$work/out.eps" "cp $f $work/cp.eps" "$ombrask --copy --quiet $f $work/out.eps")
"$ombrask" --copy --quiet "$f" "$work/out.eps"
same=no
cmp -s "$f" "$work/out.eps" && same=yes
awk -v g="$t_cp" -v u="$t_us" -v cg="$c_cp" -v cu="$c_us" -v r="$ratio" -v c="$cpu_ratio" -v s="$same" 'BEGIN {
  printf "cp     %8.3f s (cpu %.3f s)\n--copy %8.3f s (cpu %.3f s)\n", g, cg, u, cu
  printf "ratio --copy/cp %.2f   cpu ratio %.2f   (goal: at most 1.5)   output identical to input: %s\n", r, c, s
}'
