# Bounding boxes measured with the real bbox device: exact boxes of shapes of known extent,
# negative and far-away art, the limit of what can be measured, pages without marks, --quiet
# and --debug, and every way the interpreter can fail.
source "$SRCDIR/tests/cli/lib.sh"
need gs

# eps NAME BBOX MARKS: a one-page EPS file declaring BBOX and drawing MARKS.
eps() {
  printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: %s\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n%s\nshowpage\n%%%%EOF\n' \
    "$2" "$3" >"$1"
}
# marks_outside FILE LLX LLY URX URY: "none" when no pixel Ghostscript paints for FILE at
# 1200 dpi lies wholly outside the box, else the sides where one does. The page rendered is
# the box with 3 points (50 pixels) around it.
marks_outside() {
  local w h
  w=$(awk -v a="$2" -v b="$4" 'BEGIN { printf "%d", 100 + (b - a) * 1200 / 72 + 1 }')
  h=$(awk -v a="$3" -v b="$5" 'BEGIN { printf "%d", 100 + (b - a) * 1200 / 72 + 1 }')
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pgmraw -r1200 -g"${w}x$h" -sOutputFile=marks.pgm \
    -c "$((3 - $2)) $((3 - $3)) translate" -f "$1" >/dev/null 2>&1
  pnmcrop -verbose marks.pgm 2>&1 >/dev/null | awk -v w="$w" -v h="$h" \
    -v bw="$(($4 - $2))" -v bh="$(($5 - $3))" '
    /left/ { l = $3 } /right/ { r = $3 } /top/ { t = $3 } /bottom/ { b = $3 }
    /entirely background/ { blank = 1 }
    END {
      if (blank) { print "blank"; exit }
      out = ""
      if (l < 50) out = out " left"
      if (b < 50) out = out " bottom"
      if (w - r - 1 >= 50 + bw * 1200 / 72) out = out " right"
      if (h - t - 1 >= 50 + bh * 1200 / 72) out = out " top"
      print out == "" ? "none" : substr(out, 2)
    }'
}

rect='10 20 moveto 110 20 lineto 110 220 lineto 10 220 lineto closepath fill'
eps rect.eps '0 0 300 300' "$rect"
eps negative.eps '0 0 10 10' "$rect -50 -30 moveto -10 -30 lineto -10 -5 lineto closepath fill"
eps far.eps '0 0 10 10' '-2990 -2980 moveto -2900 -2980 lineto -2900 -2900 lineto closepath fill'

# Measured boxes of shapes of known extent: the integer box exact (the bbox device's own
# padding of up to a device pixel taken off), the fine box within 0.01 pt of the marks, and
# no mark Ghostscript draws at 1200 dpi outside the integer box. Strokes: a 4-point line from
# (20, 30) to (120, 30) with butt, round and projecting caps, and a 1-point diagonal.
eps frac.eps '0 0 10 10' '10.3 20.7 50.25 60.6 rectfill'
eps unit.eps '0 0 10 10' '10 10 1 1 rectfill'
eps halves.eps '0 0 10 10' '0.5 0.5 99.5 49.5 rectfill'
eps butt.eps '0 0 10 10' '4 setlinewidth 0 setlinecap 20 30 moveto 120 30 lineto stroke'
eps round.eps '0 0 10 10' '4 setlinewidth 1 setlinecap 20 30 moveto 120 30 lineto stroke'
eps square.eps '0 0 10 10' '4 setlinewidth 2 setlinecap 20 30 moveto 120 30 lineto stroke'
eps vertical.eps '0 0 10 10' '1 setlinewidth 0 setlinecap 50.5 10 moveto 50.5 90 lineto stroke'
eps wide.eps '0 0 10 10' '0 0 40000 21 rectfill'
eps below.eps '0 0 10 10' '-50000 -60000.25 10 10 rectfill'
eps huge.eps '0 0 10 10' '-300000 -2 600000 4 rectfill'
eps million.eps '0 0 10 10' '1000000 20 5 5 rectfill'
eps hairline.eps '0 0 10 10' '0 setlinewidth 10 30 moveto 110 30 lineto stroke'
# Art so wide that one window holds it only at a lower resolution, or so far out that the
# interpreter's single-precision arithmetic is coarser than the device, is measured to that
# precision (the last column), and the integer box still holds all of it.
# near GOT WANT TOLERANCE: "near" when every value of GOT is within TOLERANCE of WANT and the
# box GOT holds the box WANT.
near() {
  awk -v got="$1" -v want="$2" -v tol="$3" 'BEGIN {
    n = split(got, g, " "); split(want, w, " "); ok = n == 4
    for (i = 1; i <= 4; i++) { d = g[i] - w[i]; if (d < 0) d = -d; if (d > tol) ok = 0 }
    if (g[1] > w[1] + 0.0005 || g[2] > w[2] + 0.0005) ok = 0
    if (g[3] < w[3] - 0.0005 || g[4] < w[4] - 0.0005) ok = 0
    print ok ? "near" : got }'
}
while IFS='|' read -r file want_box want_hires tolerance; do
  run "$OMBRASK" --copy --bbox --quiet "$file" "out-$file"
  expect_status 0 "--copy --bbox $file"
  got=$(grep '^%%BoundingBox:' "out-$file" | cut -d' ' -f2-)
  if [ -z "$tolerance" ]; then
    expect_eq "$got" "$want_box" "box of $file"
    tolerance=0.01
  else
    expect_eq "$(near "$got" "$want_box" 1)" near "box of $file within a point of $want_box"
  fi
  hires=$(grep '^%%HiResBoundingBox:' "out-$file" | cut -d' ' -f2-)
  expect_eq "$(awk -v got="$hires" -v want="$want_hires" -v tol="$tolerance" 'BEGIN {
      n = split(got, g, " "); split(want, w, " "); ok = n == 4
      for (i = 1; i <= 4; i++) { d = g[i] - w[i]; if (d < 0) d = -d; if (d > tol) ok = 0 }
      print ok ? "near" : got }')" near "fine box of $file within $tolerance of $want_hires"
  expect_eq "$(grep -c 'BoundingBox:' "out-$file")" 2 "one pair of box comments in $file"
  read -r llx lly urx ury <<<"$got"
  if [ $((urx - llx)) -lt 2000 ] && [ $((ury - lly)) -lt 2000 ]; then
    expect_eq "$(marks_outside "$file" "$llx" "$lly" "$urx" "$ury")" none "marks of $file at 1200 dpi"
  fi
  # Measuring the copy again gives the same boxes.
  run "$OMBRASK" --copy --bbox --quiet "out-$file" "again-$file"
  expect_eq "$(grep 'BoundingBox:' "again-$file")" "$(grep 'BoundingBox:' "out-$file")" \
    "boxes of the copy of $file"
  expect_clean "--copy --bbox $file"
done <<'CASES'
rect.eps|10 20 110 220|10 20 110 220
negative.eps|-50 -30 110 220|-50 -30 110 220
far.eps|-2990 -2980 -2900 -2900|-2990 -2980 -2900 -2900
frac.eps|10 20 61 82|10.3 20.7 60.55 81.3
unit.eps|10 10 11 11|10 10 11 11
halves.eps|0 0 100 50|0.5 0.5 100 50
butt.eps|20 28 120 32|20 28 120 32
round.eps|18 28 122 32|18 28 122 32
square.eps|18 28 122 32|18 28 122 32
vertical.eps|50 10 51 90|50 10 51 90
wide.eps|0 0 40000 21|0 0 40000 21
below.eps|-50000 -60001 -49990 -59990|-50000 -60000.25 -49990 -59990.25
huge.eps|-300000 -2 300000 2|-300000 -2 300000 2|0.08
million.eps|1000000 20 1000005 25|1000000 20 1000005 25|0.08
hairline.eps|10 29 110 31|10 30 110 30
CASES

# Marks beyond what can be measured fail with a message rather than a clipped box; a page
# with no marks keeps 0 0 0 0, with a warning.
eps beyond.eps '0 0 10 10' '0 0 moveto 1e9 0 lineto 1e9 10 lineto closepath fill'
run "$OMBRASK" --copy --bbox beyond.eps beyond-out.eps
expect_status 1 "marks beyond the limit"
expect_contains "$out" "The page's marks reach the limit of what can be measured (-72000000 to 72000000 points from the origin): the bounding box would be clipped" "limit message"
[ -e beyond-out.eps ] && fail "marks beyond the limit: output written"
eps blank.eps '0 0 10 10' '% nothing drawn'
run "$OMBRASK" --copy --bbox blank.eps blank-out.eps
expect_status 0 "page without marks"
expect_contains "$out" "Warning: the page has no marks; its bounding box stays 0 0 0 0" "no marks warning"
expect_eq "$(grep '^%%BoundingBox:' blank-out.eps)" '%%BoundingBox: 0 0 0 0' "box of a page without marks"
expect_clean "limits"

# Without --quiet the command line and the device's report lines are shown; with --quiet
# nothing is, and -dQUIET is passed.
run "$OMBRASK" --copy --bbox rect.eps loud.eps
expect_status 0 "loud run"
expect_contains "$out" '"gs" -dSAFER  -dNOPAUSE -dBATCH -dNOINTERPOLATE -dFIXEDMEDIA -dFIXEDRESOLUTION -sDEVICE=bbox -r8000 -dDEVICEWIDTHPOINTS=72000 -dDEVICEHEIGHTPOINTS=72000  -c "<</PageOffset [3000 3000]>> setpagedevice /stroke { currentlinewidth 0 eq { systemdict /stroke get exec } { strokepath fill } ifelse } bind def" -f "' "logged command"
expect_contains "$out" '%%BoundingBox: 10 20 110 220' "logged box"
expect_contains "$out" '%%HiResBoundingBox: 10.000 20.000 110.000 220.000' "logged fine box"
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
expect_eq "$(head -n 13 "$WORK/args" | tr '\n' '|')" '-dSAFER|-dQUIET|-dNOPAUSE|-dBATCH|-dNOINTERPOLATE|-dFIXEDMEDIA|-dFIXEDRESOLUTION|-sDEVICE=bbox|-r8000|-dDEVICEWIDTHPOINTS=72000|-dDEVICEHEIGHTPOINTS=72000|-dSAFER|-sFONTPATH=/a b|' "arguments"
# The integer box comes from the fine one: each edge rounded outward.
expect_eq "$(grep '^%%BoundingBox:' rec.eps)" '%%BoundingBox: 1 2 4 5' "box from the report"
expect_eq "$(grep '^%%HiResBoundingBox:' rec.eps)" '%%HiResBoundingBox: 1.500 2.500 3.500 4.500' "fine box from the report"

# --debug keeps the page file and the report file for inspection.
run "$OMBRASK" --copy --bbox --debug rect.eps debug.eps
expect_status 0 "--debug run"
expect_eq "$(ls "$TEMP"/*/ | wc -l)" 2 "--debug keeps page and report files"
grep -q '^%%HiResBoundingBox: 3009.99' "$TEMP"/*/* || fail "--debug: report file not kept"
rm -rf "$TEMP"/*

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
/nonexistent|Can't start Ghostscript "/nonexistent": No such file or directory
./exit1.sh|Ghostscript failed to obtain bounding box
./nolines.sh|Didn't get bounding box
./garbage.sh|Didn't get bounding box
./nohires.sh|Didn't get hires bounding box
./killed.sh|Ghostscript failed to obtain bounding box
CASES
run "$OMBRASK" --copy --bbox --gs ./nolines.sh rect.eps failed.eps
expect_contains "$out" "$(printf "Didn't get bounding box\nDidn't get hires bounding box")" "both missing boxes reported"
# --quiet keeps the messages in the log only; what the interpreter itself printed goes to
# standard error, never into standard output.
run "$OMBRASK" --copy --bbox --quiet --gs ./nolines.sh rect.eps failed.eps
expect_status 1 "--quiet failure"
expect_eq "$out" "" "--quiet failure output"
expect_eq "$err" "GPL Ghostscript banner" "--quiet failure: the interpreter's output"

# Writing over the input keeps the input until the copy is complete.
cp rect.eps same.eps
run "$OMBRASK" --copy --bbox --quiet --gs ./exit1.sh same.eps same.eps
expect_status 1 "failed copy over the input"
cmp -s rect.eps same.eps || fail "failed copy over the input destroyed it"
run "$OMBRASK" --copy --bbox --quiet same.eps same.eps
expect_status 0 "copy over the input"
expect_eq "$(grep '^%%BoundingBox:' same.eps)" '%%BoundingBox: 10 20 110 220' "box written over the input"
expect_clean "copy over the input"

finish
