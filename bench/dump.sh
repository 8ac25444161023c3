#!/usr/bin/env bash
# --dump of a large multi-page document against reading the same bytes with cat, and its
# peak memory against that of a tiny document: prints ratios, not bare times.
#   bench/dump.sh [path/to/ombrask] [pages]
set -euo pipefail
ombrask=${1:-build/ombrask}
pages=${2:-20000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
big=$work/big.ps
{
  printf '%%!PS-Adobe-3.0\n%%%%Pages: %d\n%%%%EndComments\n' "$pages"
  awk -v n="$pages" 'BEGIN {
    for (p = 1; p <= n; p++) {
      printf "%%%%Page: %d %d\n", p, p
      for (i = 0; i < 60; i++) print "0 0 moveto 100 100 lineto stroke % drawing that repeats"
      print "showpage"
    }
  }'
  printf '%%%%Trailer\n%%%%EOF\n'
} >"$big"
printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\nshowpage\n%%%%EOF\n' >"$work/small.ps"

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
seconds() { # command...: median wall time of five runs
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -n1
  done | median
}
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n1; }

size=$(stat -c %s "$big")
t_dump=$(seconds "$ombrask" --dump "$big")
t_cat=$(seconds cat "$big")
m_big=$(peak_kb "$ombrask" --dump "$big")
m_small=$(peak_kb "$ombrask" --dump "$work/small.ps")
echo "input: $pages pages, $size bytes"
awk -v d="$t_dump" -v c="$t_cat" -v s="$size" 'BEGIN {
  printf "--dump %.2fs  cat %.2fs  ratio %.1fx  (%.0f MB/s)\n", d, c, (c > 0 ? d / c : 0), (d > 0 ? s / d / 1e6 : 0)
}'
echo "peak memory: ${m_big} kB for the large file, ${m_small} kB for a one-page file"
