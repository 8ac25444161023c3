#!/usr/bin/env bash
# DSC scan speed against reading the file: generates a multi-page DSC document of at least
# 200 MB and 10,000 pages, then prints the ratio of a full scan (4096-byte blocks and the
# fix-up) to `cat FILE > /dev/null`, and the scanner's peak memory for that file and for one
# a tenth of its size.
#   bench/dsc_scan.sh [BUILD_DIR]      (default: build; the target dsc_scan_bench is built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target dsc_scan_bench >/dev/null
driver=$build/dsc_scan_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/dscbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Pages of about 20 KB each, like those of typical EPS output: drawing operators in lines of
# about 40 bytes, then an image whose hex data comes in lines of 72 digits, with page-level
# comments around them.
make_doc() {
  python3 - "$1" "$2" <<'PY'
import sys
path, pages = sys.argv[1], int(sys.argv[2])
code = "".join("%d.%02d %d.5 moveto %d %d lineto stroke\n" % (i, i % 100, i * 3, i % 7, i % 11)
               for i in range(60))
hexdata = "".join(("%02x" % ((i * 37 + j) % 256)) * 36 + "\n" for i in range(250) for j in (0,))
image = ("gsave 72 72 scale 96 180 8 [96 0 0 -180 0 180]\n{currentfile 96 string readhexstring pop}"
         " image\n" + hexdata + "grestore\n")
with open(path, "w") as f:
    f.write("%%!PS-Adobe-3.0\n%%%%Title: bench\n%%%%Pages: %d\n%%%%BoundingBox: 0 0 612 792\n"
            "%%%%EndComments\n%%%%BeginProlog\n/x { pop } def\n%%%%EndProlog\n"
            "%%%%BeginSetup\n%%%%EndSetup\n" % pages)
    for p in range(1, pages + 1):
        f.write("%%%%Page: %d %d\n%%%%PageBoundingBox: 0 0 612 792\n%%%%BeginPageSetup\n"
                "%%%%EndPageSetup\n" % (p, p))
        f.write(code)
        f.write(image)
        f.write("showpage\n%%PageTrailer\n")
    f.write("%%Trailer\n%%EOF\n")
PY
}

big=$work/big.ps
small=$work/small.ps
make_doc "$big" 10000
make_doc "$small" 1000
size=$(stat -c %s "$big")
lines=$(wc -l <"$big")
echo "document: $((size / 1000000)) MB, 10000 pages, $lines lines"
"$driver" "$big"

# Both commands measured by hyperfine with no shell in between (its output goes to /dev/null,
# so the first is exactly `cat FILE > /dev/null`): median and quartiles of the wall-clock time,
# the fastest run, and the mean processor time (user + system). On a busy machine the fastest
# run and the processor time are the steadier figures.
cat "$big" >/dev/null # warm the page cache
hyperfine -N --warmup 3 --runs "${RUNS:-21}" --export-json "$work/h.json" "cat $big" "$driver $big" >/dev/null
python3 - "$work/h.json" <<'PY'
import json, sys
cat, scan = json.load(open(sys.argv[1]))["results"]
def cpu(r):
    return r["user"] + r["system"]
for name, r in (("cat ", cat), ("scan", scan)):
    t = sorted(r["times"])
    print("%s median %.3f s (quartiles %.3f-%.3f), fastest %.3f s, cpu %.3f s" % (
        name, r["median"], t[len(t) // 4], t[(3 * len(t)) // 4], t[0], cpu(r)))
print("ratio scan/cat %.2f median, %.2f fastest, %.2f processor time (target: within 2)" % (
    scan["median"] / cat["median"], min(scan["times"]) / min(cat["times"]), cpu(scan) / cpu(cat)))
PY

rss_big=$(/usr/bin/time -f %M "$driver" "$big" 2>&1 >/dev/null | tail -1)
rss_small=$(/usr/bin/time -f %M "$driver" "$small" 2>&1 >/dev/null | tail -1)
echo "peak memory: ${rss_small} KB for 1000 pages, ${rss_big} KB for 10000 pages (only the page records grow)"
