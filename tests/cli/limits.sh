#!/usr/bin/env bash
# Bounded resources: the area limit (OMBRASK_AREA_LIMIT) refuses a raster before Ghostscript
# runs or a reader allocates, the disk limit (OMBRASK_DISK_LIMIT) stops a decompression that
# grows past it, repeated DSC messages stop after 100, and running out of memory fails the run
# instead of giving a shortened record.
. "$(dirname "$0")/lib.sh"

# A small EPS file whose box claims a huge page, and an interpreter that notes being run.
big_eps() { printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 %s %s\n%%%%EndComments\nshowpage\n%%%%EOF\n' "$1" "$2" >"$3"; }
big_eps 40000 40000 huge.eps # 1.6e9 pixels at 72 dpi: past the default
big_eps 200 100 small.eps
printf '#!/bin/sh\necho ran >>"%s/gs-ran"\nexit 1\n' "$WORK" >gs-notes
chmod +x gs-notes
convert -size 16x8 gradient:red-blue BMP3:rgb.bmp || fail "BMP not made"

# name|environment|command|message
while IFS='|' read -r name env args message; do
  rm -f "$WORK/gs-ran" out.file
  # shellcheck disable=SC2086
  run env $env "$OMBRASK" $args
  expect_status 1 "$name"
  expect_contains "$out" "$message" "$name: message"
  [ -e "$WORK/gs-ran" ] && fail "$name: Ghostscript ran past the limit"
  [ -e out.file ] && fail "$name: output written"
  expect_no_temp "$name"
done <<CASES
default area, preview|OMBRASK_AREA_LIMIT=|--add-tiff6p-preview --gs ./gs-notes huge.eps out.file|Rendered page of 40000 x 40000 pixels exceeds the area limit of 1073741824 pixels (OMBRASK_AREA_LIMIT)
default area, bitmap|X=1|--bitmap --gs ./gs-notes huge.eps out.file|exceeds the area limit of 1073741824 pixels (OMBRASK_AREA_LIMIT)
default area, quiet|X=1|--bitmap --quiet --gs ./gs-notes huge.eps out.file|exceeds the area limit of 1073741824 pixels (OMBRASK_AREA_LIMIT)
lowered area, preview|OMBRASK_AREA_LIMIT=19999|--add-tiff4-preview --gs ./gs-notes small.eps out.file|Rendered page of 200 x 100 pixels exceeds the area limit of 19999 pixels (OMBRASK_AREA_LIMIT)
lowered area, bitmap at 144 dpi|OMBRASK_AREA_LIMIT=79999|--bitmap --dpi 144 --gs ./gs-notes small.eps out.file|Rendered page of 400 x 200 pixels exceeds the area limit of 79999 pixels (OMBRASK_AREA_LIMIT)
lowered area, BMP read|OMBRASK_AREA_LIMIT=127|--copy rgb.bmp out.file|16 x 8 pixels exceeds the area limit of 127 pixels (OMBRASK_AREA_LIMIT)
area not a number|OMBRASK_AREA_LIMIT=1e9|--bitmap --gs ./gs-notes small.eps out.file|OMBRASK_AREA_LIMIT="1e9" is not a limit
CASES

# At the limit itself the render goes ahead.
run env OMBRASK_AREA_LIMIT=20000 "$OMBRASK" --bitmap --quiet small.eps at-limit.bmp
expect_status 0 "area at the limit"
expect_eq "$(identify -format '%wx%h' at-limit.bmp 2>/dev/null)" "200x100" "area at the limit: size"
run env OMBRASK_AREA_LIMIT=128 "$OMBRASK" --copy --quiet rgb.bmp at-limit.eps
expect_status 0 "BMP at the limit"

# A compressed input that grows past the disk limit: decompression stops there and nothing is
# left in TEMP. The same input passes under a limit it fits.
{ printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 10 10\n%%%%EndComments\n'
  head -c 3000000 /dev/zero | tr '\0' '%'; printf '\n%%%%EOF\n'; } >bomb.eps
gzip -c bomb.eps >bomb.eps.gz
bzip2 -c bomb.eps >bomb.eps.bz2
for f in bomb.eps.gz bomb.eps.bz2; do
  run env OMBRASK_DISK_LIMIT=1M "$OMBRASK" --copy "$f" out.file
  expect_status 1 "$f past the disk limit"
  expect_contains "$out" "temporary data would exceed the disk limit of 1048576 bytes (OMBRASK_DISK_LIMIT)" "$f: message"
  [ -e out.file ] && fail "$f: output written"
  expect_no_temp "$f past the disk limit"
  run env OMBRASK_DISK_LIMIT=4M "$OMBRASK" --copy --quiet "$f" out.file
  expect_status 0 "$f within the disk limit"
  cmp -s out.file bomb.eps || fail "$f within the disk limit: copy differs"
  rm -f out.file
  expect_no_temp "$f within the disk limit"
done
run env OMBRASK_DISK_LIMIT=lots "$OMBRASK" --copy bomb.eps.gz out.file
expect_status 1 "disk limit not a number"
expect_contains "$out" 'OMBRASK_DISK_LIMIT="lots" is not a limit' "disk limit not a number: message"
# A temporary render counts too: the preview's bitmap is refused before Ghostscript runs.
rm -f "$WORK/gs-ran"
run env OMBRASK_DISK_LIMIT=50000 "$OMBRASK" --add-tiff6p-preview --gs ./gs-notes small.eps out.file
expect_status 1 "render past the disk limit"
expect_contains "$out" "Rendered page: temporary data would exceed the disk limit of 50000 bytes (OMBRASK_DISK_LIMIT)" "render past the disk limit: message"
[ -e "$WORK/gs-ran" ] && fail "render past the disk limit: Ghostscript ran"
expect_no_temp "render past the disk limit"
# A step's own temporary copy counts too: a DOS EPS for standard output is put together from a
# temporary copy of the PostScript, which the 3 MB document makes too large for 1M.
convert -size 8x8 xc:red TIFF:user.tif || fail "TIFF not made"
run env OMBRASK_DISK_LIMIT=1M "$OMBRASK" --add-user-preview user.tif bomb.eps --output -
expect_status 1 "temporary copy past the disk limit"
expect_contains "$err" "temporary data would exceed the disk limit of 1048576 bytes (OMBRASK_DISK_LIMIT)" "temporary copy past the disk limit: message"
expect_no_temp "temporary copy past the disk limit"
run env OMBRASK_DISK_LIMIT=8M "$OMBRASK" --add-user-preview user.tif bomb.eps --output -
expect_status 0 "temporary copy within the disk limit"
expect_no_temp "temporary copy within the disk limit"

# Repeated DSC messages: 100 are shown, then one line counts the rest. A file with 60 bad page
# lines shows all its messages; 190 more of the same lines are 190 more messages.
noisy() {
  { printf '%%!PS-Adobe-3.0\n%%%%Pages: 3\n%%%%EndComments\n'
    for i in $(seq "$1"); do printf '%%%%Page: x 7\n'; done; printf '%%%%EOF\n'; } >"$2"
}
titles() { grep -cE '^DSC (Error|Warning|Information)' <<<"$out"; }
noisy 60 quiet.ps
noisy 250 noisy.ps
run "$OMBRASK" --dump quiet.ps
all=$(titles)
[ "$all" -gt 60 ] && [ "$all" -lt 100 ] || fail "60 bad pages gave $all messages"
expect_eq "$(grep -c 'not shown' <<<"$out")" 0 "under 100 messages: no count line"
run "$OMBRASK" --dump noisy.ps
expect_status 0 "noisy dump"
expect_eq "$(titles)" 100 "noisy: messages shown"
expect_eq "$(grep -c 'more DSC messages were not shown' <<<"$out")" 1 "noisy: one count line"
expect_contains "$out" "$((all + 190 - 100)) more DSC messages were not shown" "noisy: count"
expect_contains "$out" "== DSC dump ==" "noisy: the dump follows"
run "$OMBRASK" --dump --ignore-errors noisy.ps
expect_eq "$(grep -c 'not shown' <<<"$out")" 0 "noisy, errors ignored: nothing counted"

# Out of memory while the page list grows: the run fails with "out of memory" and never prints
# a shortened dump as a success. An address-space limit cannot be set under the sanitizers,
# which reserve terabytes of it; the unit test of the parser covers both builds.
python3 - <<'PY'
with open('many.ps', 'w') as f:
    f.write('%!PS-Adobe-3.0\n%%Pages: 1000000\n%%EndComments\n')
    for i in range(1, 1000001):
        f.write('%%%%Page: %d %d\n' % (i, i))
    f.write('%%EOF\n')
PY
if ldd "$OMBRASK" | grep -q libasan; then
  echo "sanitizer build: the address-space limit case is left to the plain build"
else
  (ulimit -v 40000; "$OMBRASK" --dump small.eps >small.dump 2>&1) || fail "small dump under 40 MB"
  (ulimit -v 40000; "$OMBRASK" --dump many.ps >many.dump 2>&1)
  expect_eq "$?" 1 "many pages under 40 MB: status"
  grep -qx 'out of memory' many.dump || fail "many pages under 40 MB: no out of memory message"
  grep -q '^OK$' many.dump && fail "many pages under 40 MB: OK reported"
  expect_no_temp "many pages under 40 MB"
fi

# Offsets in the record are 32-bit. A PostScript document longer than 4294967295 bytes (a
# sparse file here) is refused instead of getting pages at wrapped offsets; a DOS EPS file that
# long, whose PostScript lies within the offsets, is read as far as they reach, and the bytes
# read after them do not start the PostScript again.
printf '%%!PS-Adobe-3.0\n%%%%Pages: 2\n%%%%EndComments\n%%%%Page: 1 1\n' >long.ps
truncate -s 4295000000 long.ps
printf '\n%%%%Page: 2 2\nshowpage\n%%%%Trailer\n%%%%EOF\n' >>long.ps
run "$OMBRASK" --dump long.ps
expect_status 1 "PostScript past 4 GB"
expect_contains "$out" 'File "long.ps" is too long for a DSC document: its PostScript goes past 4294967295 bytes' \
  "PostScript past 4 GB: message"
grep -q '^page ' <<<"$out" && fail "PostScript past 4 GB: pages shown"
python3 - <<'PY'
import struct
ps = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%Pages: 1\n%%EndComments\n" \
     b"%%Page: 1 1\nshowpage\n%%Trailer\n%%EOF\n"
tiff_length = 4294000000
header = struct.pack("<IIIIIIIH", 0xC6D3D0C5, 30, len(ps), 0, 0, 30 + len(ps), tiff_length, 0xFFFF)
with open("long-dos.eps", "wb") as f:
    f.write(header + ps + b"II*\0")
    # Past the offsets the file holds PostScript-like lines, which must not become pages.
    f.seek(2**32 + 100)
    f.write(b"\n%%Page: 9 9\nshowpage\n%%Trailer\n%%EOF\n")
    f.truncate(2**32 + 200)
PY
run "$OMBRASK" --dump long-dos.eps
expect_status 0 "DOS EPS past 4 GB"
expect_contains "$out" "$(printf 'pages 1\npage 1 1  104 125\ntrailer 125 141')" "DOS EPS past 4 GB: record"
rm -f long.ps long-dos.eps

finish
