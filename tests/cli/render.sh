# Page rendering with the real interpreter: device sizes at 72 and 288 dpi, pixels where the
# page draws, down-scaled previews, hostile file names, page selection, standard output,
# invalid boxes, long command lines, and interpreters that fail or write garbage.
source "$SRCDIR/tests/cli/lib.sh"
need gs convert identify pgrep

# eps NAME BBOX BODY: a one-page EPS file.
eps() {
  printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: %s\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n%s\nshowpage\n%%%%EOF\n' \
    "$2" "$3" >"$1"
}
# Grey level 0 (black) to 255 (white) of one pixel, whatever the file's colour model.
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.intensity+0.5)]" info:; }
size() { identify -format '%wx%h' "$1"; }
black=0
white=255

# A 200 x 300 point page with a black rectangle from (10, 20) to (110, 220).
eps square.eps '0 0 200 300' '10 20 moveto 110 20 lineto 110 220 lineto 10 220 lineto closepath fill'

# --bitmap renders at --dpi (never at --dpi-render); the picture's rows count from the top,
# so the rectangle spans x 10..109 and y 80..279 at 72 dpi, four times that at 288 dpi.
while IFS='|' read -r opts want_size checks; do
  run "$OMBRASK" --bitmap --quiet $opts square.eps page.bmp
  expect_status 0 "--bitmap $opts"
  expect_eq "$(size page.bmp)" "$want_size" "--bitmap $opts size"
  expect_eq "$(identify -format '%m %z' page.bmp)" "BMP3 8" "--bitmap $opts format"
  for c in $checks; do
    IFS=, read -r x y colour <<<"$c"
    expect_eq "$(pixel page.bmp "$x" "$y")" "${!colour}" "--bitmap $opts pixel $x,$y"
  done
  expect_clean "--bitmap $opts"
done <<'CASES'
--dpi 72|200x300|60,150,black 5,5,white 150,150,white 10,80,black 9,80,white 109,279,black 110,279,white 10,280,white 10,79,white
--dpi 288|800x1200|240,600,black 20,20,white 40,320,black 39,320,white 439,1119,black 440,1119,white 40,1120,white
--dpi 72 --dpi-render 288|200x300|60,150,black 9,80,white 110,279,white
CASES

# A preview rendered at 288 dpi and delivered at 72 dpi: the command line asks for 800 x 1200
# pixels, the TIFF holds the quarter-size picture with the rectangle in place.
run "$OMBRASK" --add-tiff6u-preview --dpi 72 --dpi-render 288 square.eps scaled.eps
expect_status 0 "scaled preview"
expect_contains "$out" "-sDEVICE=bmp16m -sOutputFile=" "scaled preview command"
expect_contains "$out" " -r288 -g800x1200 " "scaled preview rendering size"
run "$OMBRASK" --extract-preview --quiet scaled.eps scaled.tif
expect_status 0 "extract scaled preview"
expect_eq "$(size scaled.tif)" "200x300" "scaled preview size"
expect_eq "$(pixel scaled.tif 60 150)" "$black" "scaled preview inside"
expect_eq "$(pixel scaled.tif 150 150)" "$white" "scaled preview outside"
expect_eq "$(pixel scaled.tif 5 5)" "$white" "scaled preview corner"
expect_clean "scaled preview"
# Renderings in the other layouts (black and white, which the down-scaler cannot write,
# palette and grey) are scaled too rather than kept at the rendering size.
for opts in "--add-tiff4-preview" "--add-tiff6p-preview --device bmpmono" \
  "--add-tiff6p-preview --device bmp256" "--add-tiff6u-preview --device bmp16" \
  "--add-tiff6u-preview --device bmpgray"; do
  run "$OMBRASK" $opts --quiet --dpi 72 --dpi-render 288 square.eps other.eps
  expect_status 0 "scaled $opts"
  run "$OMBRASK" --extract-preview --quiet other.eps other.tif
  expect_eq "$(size other.tif)" "200x300" "scaled $opts: size"
  expect_eq "$(pixel other.tif 60 150)" "$black" "scaled $opts: inside"
  expect_eq "$(pixel other.tif 150 150)" "$white" "scaled $opts: outside"
done

# A file name full of shell syntax is one argument and is never interpreted.
hostile="a b'c\"\$(touch pwned).eps"
cp square.eps "$hostile"
run "$OMBRASK" --bitmap "$hostile" "out \$(touch pwned2); *.bmp"
expect_status 0 "hostile names"
expect_contains "$out" "-f \"$TEMP/tallix" "hostile names: page file quoted"
expect_contains "$out" "-sOutputFile=\"$TEMP/tallix" "hostile names: rendered in the private directory"
expect_eq "$(size "out \$(touch pwned2); *.bmp")" "200x300" "hostile names: rendered"
expect_eq "$(pixel "out \$(touch pwned2); *.bmp" 60 150)" "$black" "hostile names: pixels"
run "$OMBRASK" --add-tiff6p-preview --quiet "$hostile" "$hostile.out"
expect_status 0 "hostile names preview"
for f in pwned pwned2 "$TEMP/pwned" "$SRCDIR/pwned"; do
  [ -e "$f" ] && fail "a file name ran a command: $f exists"
done
expect_clean "hostile names"

# Standard output: the BMP goes to the program's standard output.
"$OMBRASK" --bitmap --quiet --output - square.eps >stdout.bmp
"$OMBRASK" --bitmap --quiet square.eps file.bmp
expect_eq "$(size stdout.bmp)" "200x300" "--output - size"
cmp -s stdout.bmp file.bmp || fail "--output - differs from the file rendering"
# Without --quiet the command line and the status line go to standard error, beside the BMP.
"$OMBRASK" --bitmap --output - square.eps >unquiet.bmp 2>unquiet.err
grep -aq -- "-sOutputFile=\"$TEMP/tallix" unquiet.err || fail "--output -: command line not shown"
expect_eq "$(tail -c 3 unquiet.err)" "OK" "--output -: status line last"
cmp -s unquiet.bmp file.bmp || fail "--output -: the BMP alone on standard output"

# Pages: --page-number 0 and 1 both pick the first page; one beyond the last fails and says
# which page was asked for and how many there are; a file without page comments renders its
# only page whatever the number.
for page in 0 1; do
  run "$OMBRASK" --bitmap --quiet --page-number "$page" square.eps "p$page.bmp"
  expect_status 0 "page $page"
  expect_eq "$(pixel "p$page.bmp" 60 150)" "$black" "page $page pixels"
done
run "$OMBRASK" --bitmap --page-number 2 square.eps p2.bmp
expect_status 1 "page beyond the last"
expect_eq "$out" "Page 2 was asked for, but the document has 1 page
Failed" "page beyond the last: message"
[ -e p2.bmp ] && fail "page beyond the last: output written"
printf '%%!PS-Adobe-3.0\n%%%%BoundingBox: 0 0 40 40\n%%%%Pages: 3\n%%%%EndComments\n%%%%Page: 1 1\nshowpage\n%%%%Page: 2 2\nshowpage\n%%%%Page: 3 3\nshowpage\n%%%%EOF\n' >three.ps
run "$OMBRASK" --bitmap --quiet --page-number 7 three.ps p7.bmp
expect_status 1 "page 7 of 3"
expect_eq "$out" "Page 7 was asked for, but the document has 3 pages" "page 7 of 3: message under --quiet"
[ -e p7.bmp ] && fail "page 7 of 3: output written"
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 40 40\n%%%%EndComments\n0 0 moveto 20 0 lineto 20 40 lineto 0 40 lineto closepath fill\n' >nopages.eps
run "$OMBRASK" --bitmap --quiet --page-number 5 nopages.eps nopages.bmp
expect_status 0 "no pages: page number ignored"
expect_eq "$(pixel nopages.bmp 10 20) $(pixel nopages.bmp 30 20)" "$black $white" "no pages: pixels"

# Boxes that give no raster: the message, no output, no temporary file.
eps empty.eps '10 10 10 20' ''
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 1 1\n%%%%HiResBoundingBox: 0 0 0.2 0.2\n%%%%EndComments\nshowpage\n' >tiny.eps
while IFS='|' read -r file opts; do
  run "$OMBRASK" --bitmap $opts "$file" invalid.bmp
  expect_status 1 "invalid box $file $opts"
  expect_contains "$out" "BoundingBox is invalid" "invalid box $file $opts"
  [ -e invalid.bmp ] && fail "invalid box $file $opts: output written"
  expect_clean "invalid box $file $opts"
done <<'CASES'
empty.eps|
tiny.eps|
square.eps|--dpi 0
square.eps|--dpi -72
CASES

# Command lines longer than 2047 characters run whole: a long interpreter path, a long
# --gs-args, a long page file name and an output that is a link into a deep directory.
long=$(printf 'd%.0s' $(seq 1 200))
deep="$WORK/$long/$long/$long/$long"
mkdir -p "$deep" "$TEMP/$long/$long"
ln -s "$(command -v gs)" "$WORK/$long/gs"
touch "$deep/target.bmp"
ln -s "$deep/target.bmp" link.bmp
gsargs=$(for i in $(seq 1 45); do printf -- '-dUNUSED_OPTION_%02d=1 ' "$i"; done)
run env TEMP="$TEMP/$long/$long" "$OMBRASK" --bitmap --gs "$WORK/$long/gs" --gs-args "$gsargs" square.eps link.bmp
expect_status 0 "long command line"
cmdline=$(printf '%s\n' "$out" | grep -- '-sDEVICE=bmp16m')
[ "${#cmdline}" -gt 2047 ] || fail "long command line: only ${#cmdline} characters"
expect_contains "$cmdline" "-dUNUSED_OPTION_45=1  -c " "long command line: whole --gs-args"
expect_eq "$(size "$deep/target.bmp")" "200x300" "long command line: rendered"
[ -z "$(ls -A "$TEMP/$long/$long")" ] || fail "long command line: temporary files left"
rm -rf "$WORK/$long" "$TEMP/$long" link.bmp

# --debug logs the command line and keeps the page file and the rendered BMP.
run "$OMBRASK" --bitmap --debug square.eps debug.bmp
expect_status 0 "--debug"
expect_contains "$out" '-sDEVICE=bmp16m' "--debug command line"
expect_eq "$(ls "$TEMP"/*/ | wc -l)" 2 "--debug keeps the page file and the rendering"
cmp -s debug.bmp "$(grep -L 'Tallix_save restore' "$TEMP"/*/*)" || fail "--debug: rendering kept"
grep -q 'Tallix_save restore' "$TEMP"/*/* || fail "--debug: page file content"
rm -rf "$TEMP"/*
run "$OMBRASK" --add-tiff6u-preview --debug --dpi-render 144 square.eps debug.eps
expect_status 0 "--debug preview"
kept=$(for f in "$TEMP"/*/*; do identify -format '%m %wx%h\n' "$f" 2>/dev/null; done | grep -c '^BMP3 400x600$')
expect_eq "$kept" 1 "--debug keeps the rendered BMP"
grep -lq 'Tallix_save restore' "$TEMP"/*/* || fail "--debug preview: page file not kept"
rm -rf "$TEMP"/*

# Interpreters that fail: missing, exiting non-zero after writing, writing a cut BMP.
cat >exit2.sh <<'SH'
#!/bin/sh
for a; do case "$a" in -sOutputFile=*) printf 'BM partial' >"${a#-sOutputFile=}" ;; esac; done
exit 2
SH
cat >cutbmp.sh <<SH
#!/bin/sh
for a; do case "\$a" in -sOutputFile=*) head -c 1000 "$WORK/page.bmp" >"\${a#-sOutputFile=}" ;; esac; done
SH
chmod +x exit2.sh cutbmp.sh
while IFS='|' read -r gs cmd message; do
  run "$OMBRASK" $cmd --gs "$gs" square.eps failed.out
  expect_status 1 "$gs $cmd"
  expect_contains "$out" "$message" "$gs $cmd"
  expect_contains "$out" "Failed" "$gs $cmd status line"
  [ -e failed.out ] && fail "$gs $cmd: output written"
  expect_clean "$gs $cmd"
done <<'CASES'
/nonexistent|--bitmap|Can't start Ghostscript "/nonexistent": No such file or directory
./exit2.sh|--bitmap|Ghostscript failed to create preview image
/nonexistent|--add-tiff6u-preview|Couldn't make preview image
./exit2.sh|--add-tiff6p-preview|Couldn't make preview image
./cutbmp.sh|--add-tiff4-preview|Couldn't make preview image
/nonexistent|--add-tiff-preview --device tiffg4|Can't start Ghostscript "/nonexistent": No such file or directory
CASES

# No temporary file can be made: the directory that could not take one is named, each step
# says which file it wanted, and nothing is written.
while IFS='|' read -r cmd message; do
  run env TEMP="$WORK/no/such/dir" "$OMBRASK" $cmd square.eps notemp.out
  expect_status 1 "no temporary file: $cmd"
  expect_contains "$out" "Can't create temporary directory in \"$WORK/no/such/dir\"" "no temporary file: $cmd"
  expect_contains "$out" "$message" "no temporary file: $cmd"
  [ -e notemp.out ] && fail "no temporary file: $cmd: output written"
  expect_clean "no temporary file: $cmd"
done <<'CASES'
--bitmap|Can't create temporary bitmap file
--copy --bbox|Can't create temporary ps file
--add-tiff6u-preview|Can't create temporary bitmap file
--add-tiff-preview --device tiffg4|Can't create temporary tiff file
CASES

# Interrupted: SIGTERM ends the interpreter and the run, and no temporary file remains.
cat >endless.sh <<'SH'
#!/bin/sh
i=0
while [ $i -lt 100 ]; do i=$((i+1)); sleep 0.1; done
SH
chmod +x endless.sh
"$OMBRASK" --bitmap --quiet --gs "$WORK/endless.sh" square.eps killed.bmp &
pid=$!
sleep 0.5
kill -TERM "$pid"
started=$(date +%s)
wait "$pid"
status=$?
[ $(($(date +%s) - started)) -le 3 ] || fail "interrupt: the run went on"
expect_eq "$status" 143 "interrupt: ended by SIGTERM"
pgrep -f "$WORK/endless.sh" >/dev/null && fail "interrupt: the interpreter is still running"
[ -e killed.bmp ] && fail "interrupt: output written"
expect_clean "interrupt"

finish
