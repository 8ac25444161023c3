#!/usr/bin/env bash
# --dump of large multi-page documents (the whole program: open, probe, scan, dump) against
# reading the same bytes with cat, for three shapes of line: short (1,200 lines like
# "123 456 l" a page), 65 bytes and 512 bytes (past the 255-byte limit, so reported once and
# then taken in as long lines), each document of at least 200 MB. The commands take turns
# round by round (bench/interleaved.py); the medians of wall-clock and processor time and of
# their per-round ratios are printed. Then the peak memory of --dump on a 1 GB document, when
# the temporary directory has room for one.
#   bench/dump.sh [BUILD_DIR] [MEGABYTES]     (defaults: build, 240)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
megabytes=${2:-240}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target ombrask >/dev/null
ombrask=$(cd "$build" && pwd)/ombrask

work=$(mktemp -d "${TMPDIR:-/tmp}/dumpbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# make_doc SHAPE FILE BYTES: pages of the given line shape with page comments, up to BYTES.
make_doc() {
  python3 - "$@" <<'PY'
import sys
shape, path, target = sys.argv[1], sys.argv[2], int(sys.argv[3])
if shape == "short":
    body = "".join("%d %d l\n" % (100 + i % 900, 100 + (i * 7) % 900) for i in range(1200))
elif shape == "65":
    body = "".join(("%d.%02d %d.5 moveto %d %d lineto %d %d lineto stroke " % (
        i, i % 100, i * 3, i % 7, i % 11, i % 13, i % 17)).ljust(64, " ")[:64] + "\n" for i in range(300))
else:
    body = "".join((("%d " % (i * 7919 % 100000)) * 100)[:511] + "\n" for i in range(40))
pages = max(1, target // (len(body) + 40))
with open(path, "w") as f:
    f.write("%%!PS-Adobe-3.0\n%%%%Title: bench\n%%%%Pages: %d\n%%%%BoundingBox: 0 0 612 792\n"
            "%%%%EndComments\n%%%%BeginProlog\n/l { lineto } def\n%%%%EndProlog\n"
            "%%%%BeginSetup\n%%%%EndSetup\n" % pages)
    for p in range(1, pages + 1):
        f.write("%%%%Page: %d %d\n%s showpage\n" % (p, p, body))
    f.write("%%Trailer\n%%EOF\n")
PY
}

printf '%-6s %8s %9s %9s %11s %10s\n' lines MB cat --dump 'wall ratio' 'cpu ratio'
for shape in short 65 512; do
  f=$work/$shape.ps
  make_doc "$shape" "$f" $((megabytes * 1000000))
  cat "$f" >/dev/null # into the page cache
  { read -r t_cat _ _ _; read -r t_dump _ ratio cpu_ratio; } < <(
    python3 bench/interleaved.py --runs "${RUNS:-11}" --warmup 2 "cat $f" "$ombrask --dump $f")
  awk -v s="$shape" -v m="$(($(stat -c %s "$f") / 1000000))" -v c="$t_cat" -v d="$t_dump" \
    -v r="$ratio" -v p="$cpu_ratio" \
    'BEGIN { printf "%-6s %8d %7.3f s %7.3f s %11.2f %10.2f\n", s, m, c, d, r, p }'
  rm -f "$f"
done
echo "wall ratio and cpu ratio: medians of the per-round ratios --dump/cat (goal: at most 1.5)"

free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -gt 3000000 ]; then
  f=$work/giga.ps
  make_doc short "$f" 1000000000
  rss=$(/usr/bin/time -f %M "$ombrask" --dump "$f" 2>&1 >/dev/null | tail -1)
  pages=$(grep -c '^%%Page:' "$f")
  echo "peak memory of --dump on $(($(stat -c %s "$f") / 1000000)) MB ($pages pages): ${rss} KB (goal: under 16 MB)"
else
  echo "peak memory at 1 GB not measured: $((free_kb / 1000)) MB free in $work"
fi
