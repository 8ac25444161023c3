#!/usr/bin/env bash
# --copy of a large EPS file against `cp` of the same file, side by side in one run: the ratio
# is the price of scanning the DSC structure and copying section by section instead of
# copying the bytes blindly. Also checks that the copy is byte for byte the input.
#   bench/copy.sh [BUILD_DIR] [OBJECTS]     (defaults: build, 2000000: about 100 MB)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
objects=${2:-2000000}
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

# Median wall-clock seconds and mean processor seconds of a command (hyperfine, no shell).
median() {
  hyperfine -N --warmup 2 --runs "${RUNS:-11}" --export-json "$work/h.json" "$1" >/dev/null 2>&1
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["median"], r["user"] + r["system"])' "$work/h.json"
}

read -r t_cp c_cp < <(median "cp $f $work/cp.eps")
read -r t_us c_us < <(median "$ombrask --copy --quiet $f $work/out.eps")
same=no
cmp -s "$f" "$work/out.eps" && same=yes
awk -v g="$t_cp" -v u="$t_us" -v cg="$c_cp" -v cu="$c_us" -v s="$same" 'BEGIN {
  printf "cp     %8.3f s\n--copy %8.3f s\nratio --copy/cp %.2f   cpu ratio %.2f   output identical to input: %s\n", g, u, u / g, cu / cg, s
}'
