#!/usr/bin/env bash
# Hostile EPS files against the interpreter's box: each run has a private temporary directory
# (mode 0700) and gives every interpreter a directory of its own inside it; safe mode is asked
# for explicitly and GS_OPTIONS cannot turn it off; the interpreter reads /dev/null and prints
# to standard error; output names and TEMP never reach it with their "%" signs or as options;
# OMBRASK_TIME_LIMIT ends a page that loops; a signal at any point ends the interpreter and
# removes every temporary file. Every case is checked against what a file outside the box
# still holds.
source "$SRCDIR/tests/cli/lib.sh"
need gs convert identify tiffinfo ps

expect_clean() {
  expect_no_temp "$1"
  local stray
  stray=$(ls -A | grep '^\.tallix' || true)
  [ -z "$stray" ] || fail "$1: temporary output left behind: $stray"
}
# centre FILE: the red value of the pixel at 50,50, 0 (black) to 1 (white).
centre() { convert "$1" -format '%[fx:p{50,50}.r]' info: 2>/dev/null; }

cp "$SRCDIR/examples/sample.eps" page.eps

# Files outside any run's box, in a TEMP that other runs share: a secret, a file to delete, a
# name to plant, and another run's artwork inside a private-looking directory.
shared=$WORK/shared
mkdir -p "$shared/tallixOTHER"
chmod 700 "$shared/tallixOTHER"
printf 'secret\n' >"$shared/secret"
chmod 600 "$shared/secret"
printf 'artwork\n' >"$shared/tallixOTHER/artwork"
chmod 600 "$shared/tallixOTHER/artwork"

# hostile_eps FILE DIR: a page that paints itself black if it can read DIR/secret or the other
# run's artwork, deletes DIR/victim and plants DIR/planted, each where it is allowed to.
hostile_eps() {
  cat >"$1" <<EOF
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 100 100
%%EndComments
{ ($2/secret) (r) file closefile 0 0 100 100 rectfill } stopped pop
{ ($shared/tallixOTHER/artwork) (r) file closefile 0 0 100 100 rectfill } stopped pop
{ ($2/victim) deletefile } stopped pop
{ ($2/planted) (w) file dup (x) writestring closefile } stopped pop
0 0 1 1 rectfill
showpage
%%EOF
EOF
}

# outside_intact DIR WHAT: the victim is still there and nothing was planted.
outside_intact() {
  [ -f "$1/victim" ] || fail "$2: a file outside the box was deleted"
  [ -e "$1/planted" ] && fail "$2: a file was planted outside the box"
  rm -f "$1/planted"
  touch "$1/victim"
}

# --- Item: the interpreter's temporary directory is a private one ----------------------------
# The control: with safe mode turned off deliberately (--gs-args), the page does reach out,
# so the checks below can see a leak.
touch "$shared/victim"
hostile_eps hostile.eps "$shared"
run env TEMP="$shared" "$OMBRASK" --bitmap --quiet --gs-args -dNOSAFER hostile.eps control.bmp
expect_status 0 "control run"
expect_eq "$(centre control.bmp)" 0 "control: the unsafe page reads the secret"
[ -e "$shared/planted" ] || fail "control: the unsafe page plants a file"
rm -f "$shared/planted"
touch "$shared/victim"

printf 'P5\n4 4\n255\n' >user.pgm
head -c 16 /dev/zero >>user.pgm
# TEMP shared, world-writable (sticky or not) or unset: nothing outside the box is reached.
outside=$(mktemp -d "${TMPDIR:-/tmp}/ombrask-outside.XXXXXX")
chmod 755 "$outside"
printf 'secret\n' >"$outside/secret"
chmod 600 "$outside/secret"
for mode in shared 1777 0777 unset; do
  case $mode in
    shared) dir=$shared ;;
    unset) dir=$outside ;;
    *) dir=$WORK/tmp$mode && mkdir -p "$dir" && chmod "$mode" "$dir" && cp -p "$shared/secret" "$dir/" ;;
  esac
  touch "$dir/victim"
  hostile_eps "hostile-$mode.eps" "$dir"
  for cmd in "--add-tiff6p-preview" "--add-tiff4-preview" "--add-interchange-preview" \
    "--add-metafile-preview" "--add-pict-preview --mac-single" "--copy --bbox" "--bitmap" \
    "--test-eps" "--add-tiff-preview --device tiffg4"; do
    what="$mode TEMP: $cmd"
    rm -f out.eps
    if [ "$mode" = unset ]; then
      run env -u TEMP -u TMPDIR "$OMBRASK" $cmd --quiet "hostile-$mode.eps" out.eps
    else
      run env TEMP="$dir" "$OMBRASK" $cmd --quiet "hostile-$mode.eps" out.eps
    fi
    case $cmd in --test-eps) ;; *) expect_status 0 "$what" ;; esac
    outside_intact "$dir" "$what"
  done
  # What the page drew shows whether it read anything.
  if [ "$mode" = unset ]; then
    run env -u TEMP -u TMPDIR "$OMBRASK" --bitmap --quiet "hostile-$mode.eps" read.bmp
  else
    run env TEMP="$dir" "$OMBRASK" --bitmap --quiet "hostile-$mode.eps" read.bmp
  fi
  # Only the one-point mark is black: the 100-point square stays white at its centre.
  expect_eq "$(centre read.bmp)" 1 "$mode TEMP: nothing read outside the box"
  outside_intact "$dir" "$mode TEMP: --bitmap"
  expect_eq "$(ls -A "$dir" | grep -v '^\(secret\|victim\|tallixOTHER\)$')" "" "$mode TEMP: temporary files left"
done
rm -rf "$outside"

# A DCS 2.0 composite rendered from hostile separations stays in the box as well.
mkdir dcs
cp "$FIXTURES"/dcs2/four.eps* dcs/
sed -i "s|^0 0 20 40 rectfill|{ ($shared/victim) deletefile } stopped pop { ($shared/planted) (w) file closefile } stopped pop\n&|" dcs/four.eps.Cyan
grep -q deletefile dcs/four.eps.Cyan || fail "hostile separation not made"
touch "$shared/victim"
run env TEMP="$shared" "$OMBRASK" --dcs2-single --replace-composite --quiet dcs/four.eps composite.eps
expect_status 0 "--replace-composite"
outside_intact "$shared" "--replace-composite"
expect_eq "$(ls -A "$shared" | grep -v '^\(secret\|victim\|tallixOTHER\)$')" "" "--replace-composite: temporary files left"

# --- Item: safe mode asked for explicitly, GS_OPTIONS cannot turn it off ------------------
run "$OMBRASK" --bitmap page.eps shown.bmp
expect_contains "$out" '"gs" -dSAFER ' "logged command shows -dSAFER"
for value in -dNOSAFER -dDELAYSAFER "-dSAFER=false" "--permit-file-write=/"; do
  touch "$shared/victim"
  run env TEMP="$shared" GS_OPTIONS="$value" "$OMBRASK" --bitmap hostile.eps refused.bmp
  expect_status 1 "GS_OPTIONS=$value"
  expect_contains "$out" "GS_OPTIONS turns off Ghostscript's safe mode" "GS_OPTIONS=$value: message names the variable"
  [ -e refused.bmp ] && fail "GS_OPTIONS=$value: output written"
  outside_intact "$shared" "GS_OPTIONS=$value"
  expect_clean "GS_OPTIONS=$value"
done
run env TEMP="$shared" GS_OPTIONS="-sFONTPATH=$WORK/fonts -dNOPAUSE" "$OMBRASK" --bitmap --quiet hostile.eps fonts.bmp
expect_status 0 "GS_OPTIONS with a font path keeps working"
outside_intact "$shared" "GS_OPTIONS with a font path"
# A pipe is no file a safe interpreter opens.
cat >pipe.eps <<EOF
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 100 100
{ (%pipe%touch $WORK/RAN-PIPE) (w) file closefile } stopped pop
showpage
EOF
run "$OMBRASK" --bitmap --quiet pipe.eps pipe.bmp
[ -e "$WORK/RAN-PIPE" ] && fail "%pipe% ran a command"

# --- Item: the interpreter never reads our input nor writes our output ---------------------
cat >chatty.eps <<'EOF'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 100 100
%%EndComments
(HOSTILE) print (-BYTES) print flush
{ (%stdin) (r) file 100 string readline pop pop } stopped pop
0 0 10 10 rectfill
showpage
%%EOF
EOF
"$OMBRASK" --copy --bbox --quiet chatty.eps chatty-file.eps
"$OMBRASK" --copy --bbox --quiet --output - chatty.eps >chatty-stdout.eps 2>chatty.err
cmp -s chatty-file.eps chatty-stdout.eps || fail "standard output holds more than the data"
grep -q HOSTILE-BYTES chatty-stdout.eps && fail "the interpreter's bytes entered the data"
"$OMBRASK" --bitmap --quiet --output - chatty.eps >chatty.bmp 2>/dev/null
grep -aq HOSTILE-BYTES chatty.bmp && fail "the interpreter's bytes entered the bitmap"
# A batch loop reading names from standard input loses none of them.
printf 'one\ntwo\nthree\n' | while read -r f; do "$OMBRASK" --bitmap --quiet chatty.eps "batch-$f.bmp"; done
for f in one two three; do [ -s "batch-$f.bmp" ] || fail "batch loop: $f skipped"; done

# --- Item: names reach the interpreter without their "%" signs, absolute --------------------
run "$OMBRASK" --bitmap --quiet page.eps '%pipe%touch RAN; cat >/dev/null #/o.bmp'
expect_status 1 "%pipe% output name"
[ -e RAN ] && fail "%pipe% in the output name ran a command"
mkdir 'o%d'
run "$OMBRASK" --bitmap --quiet page.eps 'o%d/x.bmp'
expect_status 0 "output directory with %d"
expect_eq "$(identify -format '%m %wx%h' 'o%d/x.bmp' 2>/dev/null)" "BMP3 320x200" "o%d/x.bmp holds the bitmap"
ls -d o[0-9]* >/dev/null 2>&1 && fail "the bitmap went to another directory"
mkdir 'pct%d%s'
run env TEMP="$WORK/pct%d%s" "$OMBRASK" --add-tiff6p-preview page.eps pct.eps
expect_status 0 "TEMP with %"
expect_contains "$out" "-sOutputFile=\"$WORK/pct%%d%%s/tallix" "TEMP with %: doubled for the interpreter"
"$OMBRASK" --extract-preview --quiet pct.eps pct.tif && expect_eq "$(tiffinfo pct.tif 2>/dev/null | grep -c 'Image Width: 320')" 1 "TEMP with %: preview"
ls -d pct[0-9]* >/dev/null 2>&1 && fail "TEMP with %: written elsewhere"
[ -z "$(ls -A 'pct%d%s')" ] || fail "TEMP with %: temporary files left"
mkdir -- -dash
run env TEMP=-dash "$OMBRASK" --add-tiff6p-preview page.eps dash.eps
expect_status 0 "relative TEMP starting with -"
expect_contains "$out" "-f \"$WORK/-dash/tallix" "relative TEMP: an absolute name for the interpreter"
[ -z "$(ls -A -- -dash)" ] || fail "relative TEMP: temporary files left"

# --- Item: a time limit for every interpreter run ------------------------------------------
marker=loop-$RANDOM$RANDOM
cat >"$marker.eps" <<'EOF'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 100 100
%%EndComments
{} loop
showpage
%%EOF
EOF
for cmd in "--bitmap" "--add-tiff6p-preview" "--copy --bbox" "--test-eps"; do
  start=$SECONDS
  run env OMBRASK_TIME_LIMIT=1 "$OMBRASK" $cmd "$marker.eps" looped.out
  expect_status 1 "time limit: $cmd"
  expect_contains "$out" "OMBRASK_TIME_LIMIT" "time limit: $cmd: message names the limit"
  [ $((SECONDS - start)) -lt 30 ] || fail "time limit: $cmd took $((SECONDS - start)) s"
  ps -eo args | grep -F "$marker" | grep -v grep && fail "time limit: $cmd: the interpreter still runs"
  [ -e looped.out ] && fail "time limit: $cmd: output written"
  expect_clean "time limit: $cmd"
done
run env OMBRASK_TIME_LIMIT=soon "$OMBRASK" --bitmap page.eps soon.bmp
expect_status 1 "time limit that is no number"
expect_contains "$out" "OMBRASK_TIME_LIMIT must be a number of seconds" "time limit that is no number"
run env OMBRASK_TIME_LIMIT=0 "$OMBRASK" --bitmap --quiet page.eps nolimit.bmp
expect_status 0 "OMBRASK_TIME_LIMIT=0 is no limit"

# --- Item: a world-writable TEMP where another user swaps the interpreter's output for a link
# The stand-in interpreter lets another user try the swap by hand before the real one runs.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  mkdir -m 0777 "$WORK/open"
  chmod 755 "$WORK"
  printf 'precious\n' >"$WORK/precious"
  cat >racer.sh <<SH
#!/bin/sh
for a; do case "\$a" in -sOutputFile=*) o=\${a#-sOutputFile=} ;; esac; done
setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "rm -f '\$o'; ln -s '$WORK/precious' '\$o'" 2>/dev/null
stat -c '%a %U' "\$(dirname "\$o")" "\$TMPDIR" >>"$WORK/racer.log"
echo "\$TMPDIR" >>"$WORK/racer.log"
exec gs "\$@"
SH
  chmod +x racer.sh
  run env TEMP="$WORK/open" "$OMBRASK" --add-tiff6p-preview --quiet --gs ./racer.sh page.eps raced.eps
  expect_status 0 "link race in a world-writable TEMP"
  expect_eq "$(cat "$WORK/precious")" "precious" "link race: the file outside TEMP is untouched"
  expect_eq "$(sed -n 1,2p "$WORK/racer.log" | tr '\n' '|')" "700 root|700 root|" "link race: private directories"
  case $(sed -n 3p "$WORK/racer.log") in "$WORK/open/tallix"*/gs*) ;; *) fail "link race: TMPDIR $(sed -n 3p "$WORK/racer.log")" ;; esac
  [ -z "$(ls -A "$WORK/open")" ] || fail "link race: temporary files left"
  chmod 700 "$WORK"
else
  echo "SKIP: link race needs root and setpriv to act as a second user" >&2
fi

# --- Item: a TEMP as long as the system allows; past that the message names the limit -------
long=$WORK
while [ ${#long} -lt 300 ]; do long=$long/$(printf 'l%.0s' $(seq 1 60)); done
mkdir -p "$long"
run env TEMP="$long" "$OMBRASK" --add-tiff6p-preview --quiet page.eps long.eps
expect_status 0 "TEMP of ${#long} bytes"
[ -z "$(ls -A "$long")" ] || fail "long TEMP: temporary files left"
toolong=/$(printf 'x%.0s' $(seq 1 4100))
run env TEMP="$toolong" "$OMBRASK" --add-tiff6p-preview page.eps toolong.eps
expect_status 1 "TEMP past the limit"
expect_contains "$out" "limited to 4095 bytes" "TEMP past the limit: message names the limit"

# --- Neither TEMP nor TMPDIR: /tmp, not the current directory ------------------------------
mkdir ro
run env -C ro -u TEMP -u TMPDIR "$OMBRASK" --copy --bbox ../page.eps ../fromro.eps
expect_status 0 "no TEMP nor TMPDIR"
expect_contains "$out" "-f \"/tmp/tallix" "no TEMP nor TMPDIR: temporary files in /tmp"
[ -z "$(ls -A ro)" ] || fail "no TEMP nor TMPDIR: files in the current directory"

# --- Signals at any point: the interpreter ends, nothing is left, the run dies by the signal -
# Job control gives background runs the default actions for SIGINT and SIGQUIT back.
set -m
cat >slowgs.sh <<SH
#!/bin/sh
echo \$\$ >"$WORK/slowgs.pid"
exec sleep 60
SH
chmod +x slowgs.sh
printf 'old output\n' >old.bmp
cp page.eps page.orig
# wait_for TEST: up to 20 s for a condition.
wait_for() {
  local i
  for i in $(seq 1 2000); do
    eval "$1" && return 0
    sleep 0.01
  done
  return 1
}
for sig in INT TERM HUP QUIT ALRM; do
  rm -f slowgs.pid
  "$OMBRASK" --bitmap --quiet --gs ./slowgs.sh page.eps old.bmp >/dev/null 2>&1 &
  pid=$!
  wait_for '[ -s slowgs.pid ]' || fail "SIG$sig: the interpreter never started"
  kill -"$sig" "$pid"
  wait "$pid"
  status=$?
  expect_eq "$status" "$((128 + $(kill -l "$sig")))" "SIG$sig during the interpreter: status"
  gspid=$(cat slowgs.pid)
  kill -0 "$gspid" 2>/dev/null && { fail "SIG$sig: the interpreter still runs"; kill "$gspid"; }
  expect_eq "$(cat old.bmp)" "old output" "SIG$sig: the old output is untouched"
  cmp -s page.eps page.orig || fail "SIG$sig: the input changed"
  rm -f core core.*
  expect_clean "SIG$sig during the interpreter"
done

# During a large decompression, and while an output is written beside its target.
head -c 400M /dev/zero | gzip -1 >big.eps.gz
{
  printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 10 10\n%%%%EndComments\n'
  yes '% a line of filler for a long page' | head -c 300M
  printf '%%%%EOF\n'
} >big.eps
for sig in INT TERM HUP QUIT ALRM; do
  "$OMBRASK" --copy --quiet big.eps.gz old.bmp >/dev/null 2>&1 &
  pid=$!
  wait_for '[ -n "$(find "$TEMP" -type f -size +1M 2>/dev/null)" ]' || fail "SIG$sig: no decompression seen"
  kill -"$sig" "$pid"
  wait "$pid"
  expect_eq "$?" "$((128 + $(kill -l "$sig")))" "SIG$sig during a decompression: status"
  expect_eq "$(cat old.bmp)" "old output" "SIG$sig during a decompression: the old output"
  rm -f core core.*
  expect_clean "SIG$sig during a decompression"

  "$OMBRASK" --copy --quiet big.eps old.bmp >/dev/null 2>&1 &
  pid=$!
  wait_for 'ls -A | grep -q "^\.tallix"' || fail "SIG$sig: no output in progress seen"
  kill -"$sig" "$pid"
  wait "$pid"
  expect_eq "$?" "$((128 + $(kill -l "$sig")))" "SIG$sig while writing the output: status"
  expect_eq "$(cat old.bmp)" "old output" "SIG$sig while writing the output: the old output"
  rm -f core core.*
  expect_clean "SIG$sig while writing the output"
done
set +m
rm -f big.eps big.eps.gz

finish
