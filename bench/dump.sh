#!/usr/bin/env bash
# --dump of a large multi-page document (the whole program: open, probe, scan, dump) against
# reading the same bytes with cat and, when the parser's own benchmark driver is built,
# against the bare DSC scan; then its peak memory for that file and for one a tenth its size.
# Prints ratios, not bare times.
#   bench/dump.sh [BUILD_DIR] [PAGES]     (defaults: build, 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pages=${2:-10000}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target ombrask >/dev/null
parser=""
if cmake --build "$build" --target dsc_scan_bench >/dev/null 2>&1; then
  parser=$build/dsc_scan_bench
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/dumpbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Pages of about 20 KB of drawing in lines of about 40 bytes, with page-level comments.
make_doc() {
  awk -v n="$2" 'BEGIN {
    printf "%%!PS-Adobe-3.0\n%%%%Title: bench\n%%%%Pages: %d\n%%%%BoundingBox: 0 0 612 792\n", n
    printf "%%%%EndComments\n%%%%BeginProlog\n/x { pop } def\n%%%%EndProlog\n"
    for (i = 0; i < 520; i++)
      body = body sprintf("%d.%02d %d.5 moveto %d %d lineto stroke\n", i, i % 100, i * 3, i % 7, i % 11)
    for (p = 1; p <= n; p++)
      printf "%%%%Page: %d %d\n%%%%PageBoundingBox: 0 0 612 792\n%sshowpage\n%%%%PageTrailer\n", p, p, body
    printf "%%%%Trailer\n%%%%EOF\n"
  }' >"$1"
}
big=$work/big.ps
small=$work/small.ps
make_doc "$big" "$pages"
make_doc "$small" $((pages / 10))
size=$(stat -c %s "$big")
echo "document: $((size / 1000000)) MB, $pages pages"

# Median of seven wall-clock times of a command, in nanoseconds.
median() {
  local times=()
  for _ in 1 2 3 4 5 6 7; do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    times+=($((t1 - t0)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 4p
}

cat "$big" >/dev/null # warm the page cache
t_cat=$(median sh -c "cat '$big' > /dev/null")
t_dump=$(median "$build/ombrask" --dump "$big")
t_scan=0
[ -n "$parser" ] && t_scan=$(median "$parser" "$big")
awk -v d="$t_dump" -v c="$t_cat" -v s="$t_scan" 'BEGIN {
  printf "cat   %8.3f s\n--dump %7.3f s   ratio dump/cat %.2f\n", c / 1e9, d / 1e9, d / c
  if (s > 0) printf "scan  %8.3f s   ratio dump/scan %.2f (target: within 2)\n", s / 1e9, d / s
  else print "scan: the parser benchmark driver (dsc_scan_bench) is not built here"
}'
rss_big=$(/usr/bin/time -f %M "$build/ombrask" --dump "$big" 2>&1 >/dev/null | tail -1)
rss_small=$(/usr/bin/time -f %M "$build/ombrask" --dump "$small" 2>&1 >/dev/null | tail -1)
echo "peak memory: ${rss_small} KB for $((pages / 10)) pages, ${rss_big} KB for $pages pages (only the page array grows)"
