#!/usr/bin/env bash
# --copy --bbox against Ghostscript's bbox device run alone on the same file, on pages of
# growing weight: the ratio is the cost of everything around the one interpreter run (scan,
# page copy, report parsing, the copy). Also prints whether the written box is the device's.
#   bench/bbox.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target ombrask >/dev/null
ombrask=$(cd "$build" && pwd)/ombrask

work=$(mktemp -d "${TMPDIR:-/tmp}/bboxbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TEMP=$work/temp
mkdir -p "$TEMP"

# An EPS page of n strokes and filled triangles spread over a 500 x 700 point area.
make_eps() {
  awk -v n="$2" 'BEGIN {
    srand(7)
    printf "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 612 792\n%%%%Pages: 1\n%%%%EndComments\n"
    printf "%%%%BeginProlog\n/t { moveto lineto lineto closepath fill } bind def\n%%%%EndProlog\n%%%%Page: 1 1\n"
    for (i = 0; i < n; i++) {
      x = 40 + 500 * rand(); y = 50 + 700 * rand()
      if (i % 2) printf "%.2f %.2f %.2f %.2f %.2f %.2f t\n", x, y, x + 9 * rand(), y + 9, x - 5, y + 3
      else printf "%.2f %.2f moveto %.2f %.2f lineto stroke\n", x, y, x + 20 * rand(), y - 15 * rand()
    }
    printf "showpage\n%%%%EOF\n"
  }' >"$1"
}

device_box() {
  gs -q -dNOPAUSE -dBATCH -sDEVICE=bbox \
    -c "<</PageSize [9400 9400] /PageOffset [3000 3000]>> setpagedevice" -f "$1" 2>&1 |
    awk '/^%%BoundingBox:/ { print $2 - 3000, $3 - 3000, $4 - 3000, $5 - 3000 }'
}

printf '%-10s %9s %11s %11s %13s %7s %12s %9s  %s\n' file size 'bbox device' '--copy' '--copy --bbox' ratio 'less --copy' 'cpu ratio' 'boxes agree'
for n in 10 20000 200000; do
  f=$work/page$n.eps
  make_eps "$f" "$n"
  # The three commands take turns, so that a change of load on a shared machine hits all of
  # them alike; each run writes a new file, as the program does (replacing a file costs the
  # file system a flush that is no command's work). Medians of wall-clock and processor time
  # (user + system, the interpreter child included).
  { read -r t_gs c_gs _; read -r t_copy c_copy _; read -r t_us c_us _; } < <(
    python3 bench/interleaved.py --runs "${RUNS:-10}" --warmup 2 --remove "$work/out.eps" \
      "gs -q -dNOPAUSE -dBATCH -sDEVICE=bbox -c '<</PageSize [9400 9400] /PageOffset [3000 3000]>> setpagedevice' -f $f" \
      "$ombrask --copy --quiet $f $work/out.eps" \
      "$ombrask --copy --bbox --quiet $f $work/out.eps")
  ours=$(grep '^%%BoundingBox:' "$work/out.eps" | cut -d' ' -f2-)
  agree=no
  [ "$ours" = "$(device_box "$f")" ] && agree=yes
  awk -v n="page$n" -v s="$(stat -c %s "$f")" -v g="$t_gs" -v c="$t_copy" -v u="$t_us" \
    -v cg="$c_gs" -v cu="$c_us" -v a="$agree" 'BEGIN {
    printf "%-10s %7.2fMB %9.3f s %9.3f s %11.3f s %7.3f %12.3f %9.3f  %s\n", n, s / 1e6, g, c, u, u / g, (u - c) / g, cu / cg, a
  }'
done
echo "ratio: --copy --bbox / bbox device (wall clock); less --copy: the same without the plain"
echo "copy's own time; cpu ratio: processor time of the two"
echo "target: our work beyond the one interpreter run under 10% (less --copy under 1.10)"
