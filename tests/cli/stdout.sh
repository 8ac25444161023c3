#!/usr/bin/env bash
# Standard output carries only the data: every command that can write its output there gives,
# without --quiet, exactly the bytes it writes to a file, while its messages and the status
# line go to standard error. A write error on standard output fails the run.
. "$(dirname "$0")/lib.sh"
need convert python3

eps=$SRCDIR/examples/sample.eps
cp "$eps" sample.eps
cp "$FIXTURES"/dcs2/four.eps* .
convert -size 20x10 xc:red pict:red.pict || fail "ImageMagick could not write a PICT"
convert -size 16x8 gradient:red-blue BMP3:rgb.bmp || fail "BMP not made"
convert -size 32x20 gradient:red-blue -depth 8 -compress none tiff:user.tif || fail "TIFF not made"
python3 "$FIXTURES/mac/make_containers.py" sample.eps red.pict . || fail "containers not made"
"$OMBRASK" --quiet --add-user-preview user.tif sample.eps doseps.eps || fail "DOS EPS not made"
"$OMBRASK" --quiet --dcs2-single four.eps single.eps || fail "single-file DCS 2.0 not made"
[ "$failures" = 0 ] || finish

# The dates written into TIFF previews and Macintosh containers are this time, so that two runs
# give the same bytes.
export SOURCE_DATE_EPOCH=1767225600
# Temporary names differ from run to run.
mask_temp() { sed 's/tallix[A-Za-z0-9]\{6\}/tallixXXXXXX/g' "$1"; }

# name|command and input (the output is added)|output file name (default file.out)
while IFS='|' read -r name args output; do
  output=${output:-file.out}
  rm -f "$output"
  # shellcheck disable=SC2086
  "$OMBRASK" $args "$output" >file.stdout 2>file.stderr
  code=$?
  [ "$code" = 0 ] || fail "$name: to a file: status $code: $(cat file.stdout file.stderr)"
  # shellcheck disable=SC2086
  "$OMBRASK" $args --output - >std.out 2>std.err
  code=$?
  [ "$code" = 0 ] || fail "$name: to standard output: status $code: $(cat std.err)"
  cmp -s "$output" std.out || fail "$name: standard output is not the file's bytes: $(cmp "$output" std.out)"
  # Whatever the file run said on standard output is said on standard error instead, among
  # what Ghostscript says there in both runs (its banner).
  mask_temp file.stderr | grep -v '^$' >gs.lines
  expect_eq "$(mask_temp std.err | grep -vxF -f gs.lines)" "$(mask_temp file.stdout | grep -vxF -f gs.lines)" "$name: messages"
  expect_eq "$(tail -n 1 std.err)" "OK" "$name: status line on standard error"
  expect_no_temp "$name"
done <<CASES
extract PostScript of DOS EPS|--extract-postscript doseps.eps
extract preview of DOS EPS|--extract-preview doseps.eps
extract PostScript of AppleSingle|--extract-postscript single.as
extract PostScript of MacBinary|--extract-postscript macbin.bin
extract preview of AppleSingle|--extract-preview single.as
extract preview of resource fork|--extract-preview fork.rsrc
copy of EPS|--copy sample.eps
copy of DOS EPS|--copy doseps.eps
copy of BMP|--copy rgb.bmp
user preview|--add-user-preview user.tif sample.eps
user preview, reversed DOS EPS|--add-user-preview user.tif --doseps-reverse sample.eps
single-file DCS 2.0|--dcs2-single four.eps
single-file DCS 2.0 to itself|--dcs2-single single.eps
TIFF 6 preview|--add-tiff6p-preview sample.eps
TIFF 4 preview|--add-tiff4-preview sample.eps
interchange preview|--add-interchange-preview sample.eps
metafile preview|--add-metafile-preview sample.eps
PICT preview in AppleSingle|--add-pict-preview --mac-single sample.eps
PICT preview in MacBinary (which holds the file's name, Unknown on standard output)|--add-pict-preview --mac-binary sample.eps|Unknown
copy with the measured box|--copy --bbox sample.eps
bitmap|--bitmap sample.eps
single-file DCS 2.0 with a rendered composite|--dcs2-single --replace-composite four.eps
CASES

# Write errors on standard output: the commands that print to it, and an output "-". Each must
# fail, say so on standard error and never claim success.
[ -w /dev/full ] || { echo "no /dev/full on this machine" >&2; exit 1; }
while IFS='|' read -r name args; do
  # shellcheck disable=SC2086
  "$OMBRASK" $args >/dev/full 2>full.err
  code=$?
  expect_eq "$code" 1 "$name > /dev/full: status"
  expect_contains "$(cat full.err)" "Failed to write" "$name > /dev/full: message"
  expect_eq "$(tail -n 1 full.err)" "Failed" "$name > /dev/full: status line"
  grep -q '^OK$' full.err && fail "$name > /dev/full: OK reported"
  # With --quiet only the error remains, still on standard error.
  # shellcheck disable=SC2086
  "$OMBRASK" --quiet $args >/dev/full 2>full.err
  expect_eq "$?" 1 "$name --quiet > /dev/full: status"
  expect_contains "$(cat full.err)" "Failed to write" "$name --quiet > /dev/full: message"
  expect_no_temp "$name > /dev/full"
done <<CASES
dump|--dump sample.eps
dump of a Macintosh container|--dump single.as
DCS 2.0 report|--dcs2-report four.eps
EPS test|--test-eps sample.eps
copy to standard output|--copy sample.eps --output -
extract to standard output|--extract-postscript doseps.eps --output -
CASES

# A standard output cut short after its first block (a full disk) fails too. The dump is far
# larger than a pipe's buffer, so the program is still writing when the reader goes.
python3 - "$OMBRASK" <<'PY' || fail "dump cut short after 4096 bytes reported success"
import os, subprocess, sys
with open('pages.ps', 'w') as f:
    f.write('%!PS-Adobe-3.0\n%%Pages: 20000\n%%EndComments\n')
    for i in range(1, 20001):
        f.write('%%%%Page: %d %d\nshowpage\n' % (i, i))
    f.write('%%EOF\n')
r, w = os.pipe()
p = subprocess.Popen([sys.argv[1], '--dump', 'pages.ps'], stdout=w, stderr=subprocess.PIPE)
os.close(w)
os.read(r, 4096)
os.close(r)
err = p.stderr.read().decode()
rc = p.wait()
sys.exit(0 if rc == 1 and 'Failed to write standard output' in err else 1)
PY

finish
