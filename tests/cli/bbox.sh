# Bounding boxes measured with the real bbox device: the values Ghostscript reports less the
# page shift, negative boxes, --quiet and --debug, and every way the interpreter can fail.
source "$SRCDIR/tests/cli/lib.sh"
need gs

# eps NAME BBOX MARKS: a one-page EPS file declaring BBOX and drawing MARKS.
eps() {
  printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: %s\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n%s\nshowpage\n%%%%EOF\n' \
    "$2" "$3" >"$1"
}
# What the bbox device itself says about FILE, less the 3000-point shift, as "llx lly urx ury".
device_box() {
  gs -q -dNOPAUSE -dBATCH -sDEVICE=bbox \
    -c "<</PageSize [9400 9400] /PageOffset [3000 3000]>> setpagedevice" -f "$1" 2>&1 |
    awk '/^%%BoundingBox:/ { print $2-3000, $3-3000, $4-3000, $5-3000 }'
}
# No temporary file and no half-written output beside the outputs.
expect_clean() {
  expect_no_temp "$1"
  local stray
  stray=$(ls -A | grep '^\.tallix' || true)
  [ -z "$stray" ] || fail "$1: temporary output left behind: $stray"
}

rect='10 20 moveto 110 20 lineto 110 220 lineto 10 220 lineto closepath fill'
eps rect.eps '0 0 300 300' "$rect"
eps negative.eps '0 0 10 10' "$rect -50 -30 moveto -10 -30 lineto -10 -5 lineto closepath fill"
eps far.eps '0 0 10 10' '-2990 -2980 moveto -2900 -2980 lineto -2900 -2900 lineto closepath fill'

# Measured boxes: exactly the device's report less the shift. With Ghostscript 10 at its
# default resolution the rectangle gives 9 19 111 221 (the device pads by a fraction). Fine
# values get a half added before truncation toward zero, so negative ones move up by up to
# a thousandth (the device says 2949.983910 for the negative page: -50.015).
while IFS='|' read -r file want_box want_hires; do
  run "$OMBRASK" --copy --bbox --quiet "$file" "out-$file"
  expect_status 0 "--copy --bbox $file"
  got=$(grep '^%%BoundingBox:' "out-$file" | cut -d' ' -f2-)
  expect_eq "$got" "$want_box" "box of $file"
  expect_eq "$got" "$(device_box "$file")" "box of $file against the bbox device"
  expect_eq "$(grep '^%%HiResBoundingBox:' "out-$file" | cut -d' ' -f2-)" "$want_hires" \
    "fine box of $file"
  expect_eq "$(grep -c 'BoundingBox:' "out-$file")" 2 "one pair of box comments in $file"
  # The written box is what the device finds in the copy itself.
  expect_eq "$(device_box "out-$file")" "$want_box" "bbox device on the copy of $file"
  expect_clean "--copy --bbox $file"
done <<'CASES'
rect.eps|9 19 111 221|9.991 19.986 110.009 220.002
negative.eps|-51 -31 111 221|-50.015 -29.999 110.009 220.002
far.eps|-2991 -2981 -2899 -2899|-2990.009 -2980.001 -2899.990 -2899.991
CASES

# Without --quiet the command line and the device's report lines are shown; with --quiet
# nothing is, and -dQUIET is passed.
run "$OMBRASK" --copy --bbox rect.eps loud.eps
expect_status 0 "loud run"
expect_contains "$out" '"gs"  -dNOPAUSE -dBATCH -sDEVICE=bbox   -c "<</PageSize [9400 9400] /PageOffset [3000 3000]>> setpagedevice" -f "' "logged command"
expect_contains "$out" '%%BoundingBox: 3009 3019 3111 3221' "logged report"
expect_contains "$out" '%%HiResBoundingBox: 3009.99' "logged fine report"
expect_contains "$out" 'OK' "status line"
run "$OMBRASK" --copy --bbox --quiet rect.eps quiet.eps
expect_eq "$out" "" "--quiet prints nothing"

# A recording stand-in shows the exact arguments: --gs-args split by the quoting rules and
# placed after the device, the page file last.
cat >record.sh <<SH
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >"$WORK/args"
echo '%%BoundingBox: 3001 3002 3003 3004' >&2
echo '%%HiResBoundingBox: 3001.5 3002.5 3003.5 3004.5' >&2
SH
chmod +x record.sh
run "$OMBRASK" --copy --bbox --quiet --gs ./record.sh --gs-args '-dSAFER "-sFONTPATH=/a b"' rect.eps rec.eps
expect_status 0 "recording interpreter"
expect_eq "$(head -n 6 "$WORK/args" | tr '\n' '|')" '-dQUIET|-dNOPAUSE|-dBATCH|-sDEVICE=bbox|-dSAFER|-sFONTPATH=/a b|' "arguments"
expect_eq "$(grep '^%%BoundingBox:' rec.eps)" '%%BoundingBox: 1 2 3 4' "box from the report"
expect_eq "$(grep '^%%HiResBoundingBox:' rec.eps)" '%%HiResBoundingBox: 1.500 2.500 3.500 4.500' "fine box from the report"

# --debug keeps the page file and the report file for inspection.
run "$OMBRASK" --copy --bbox --debug rect.eps debug.eps
expect_status 0 "--debug run"
expect_eq "$(ls "$TEMP" | wc -l)" 2 "--debug keeps page and report files"
grep -q '^%%HiResBoundingBox: 3009.99' "$TEMP"/* || fail "--debug: report file not kept"
rm -f "$TEMP"/*

# Failures: the message, exit status 1, no output and no temporary file.
printf '#!/bin/sh\necho "%%%%BoundingBox: 3000 3000 3001 3001" >&2\necho "%%%%HiResBoundingBox: 3000 3000 3001 3001" >&2\nexit 1\n' >exit1.sh
printf '#!/bin/sh\necho "GPL Ghostscript banner"\necho "nothing useful" >&2\n' >nolines.sh
printf '#!/bin/sh\necho "%%%%BoundingBox: 3000 x 3001 3001" >&2\necho "%%%%HiResBoundingBox: 3000 3000 3001 3001" >&2\n' >garbage.sh
printf '#!/bin/sh\necho "%%%%BoundingBox: 3000 3000 3001 3001" >&2\n' >nohires.sh
printf '#!/bin/sh\nkill -9 $$\n' >killed.sh
chmod +x exit1.sh nolines.sh garbage.sh nohires.sh killed.sh
while IFS='|' read -r gs messages; do
  run "$OMBRASK" --copy --bbox --gs "$gs" rect.eps failed.eps
  expect_status 1 "$gs"
  expect_contains "$out" "$messages" "$gs message"
  expect_contains "$out" "Failed" "$gs status line"
  [ -e failed.eps ] && fail "$gs: output written"
  expect_clean "$gs"
done <<'CASES'
/nonexistent|Ghostscript failed to obtain bounding box
./exit1.sh|Ghostscript failed to obtain bounding box
./nolines.sh|Didn't get bounding box
./garbage.sh|Didn't get bounding box
./nohires.sh|Didn't get hires bounding box
./killed.sh|Ghostscript failed to obtain bounding box
CASES
run "$OMBRASK" --copy --bbox --gs ./nolines.sh rect.eps failed.eps
expect_contains "$out" "$(printf "Didn't get bounding box\nDidn't get hires bounding box")" "both missing boxes reported"
# --quiet keeps the messages in the log only: just what the interpreter itself printed.
run "$OMBRASK" --copy --bbox --quiet --gs ./nolines.sh rect.eps failed.eps
expect_status 1 "--quiet failure"
expect_eq "$out" "GPL Ghostscript banner" "--quiet failure output"

# Writing over the input keeps the input until the copy is complete.
cp rect.eps same.eps
run "$OMBRASK" --copy --bbox --quiet --gs ./exit1.sh same.eps same.eps
expect_status 1 "failed copy over the input"
cmp -s rect.eps same.eps || fail "failed copy over the input destroyed it"
run "$OMBRASK" --copy --bbox --quiet same.eps same.eps
expect_status 0 "copy over the input"
expect_eq "$(grep '^%%BoundingBox:' same.eps)" '%%BoundingBox: 9 19 111 221' "box written over the input"
expect_clean "copy over the input"

finish
