# Faults every command that writes must survive: a full disk, an output directory that does not
# exist, the output named like the input, two runs sharing TEMP, an interpreter that is missing,
# fails or writes garbage, and an interrupt while the interpreter runs. Nothing may end in "OK"
# that did not succeed, and nothing may be left behind.
source "$SRCDIR/tests/cli/lib.sh"
need gs convert

expect_failed() {
  expect_status 1 "$1"
  case "$out" in *"
OK"* | "OK"*) fail "$1: reported OK" ;; esac
  expect_contains "$out" "Failed" "$1"
}
# same_but_dates A B: the same size and at most 20 bytes apart (TIFF DateTime, Macintosh dates).
same_but_dates() {
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] &&
    [ "$(cmp -l "$1" "$2" | wc -l)" -le 20 ]
}

cp "$SRCDIR/examples/sample.eps" page.eps
"$OMBRASK" --add-tiff6p-preview --quiet page.eps doseps.eps || fail "DOS EPS not made"
"$OMBRASK" --extract-preview --quiet doseps.eps preview.tif || fail "TIFF preview not made"
convert -size 16x8 gradient:red-blue BMP3:image.bmp || fail "BMP not made"
cp "$FIXTURES"/dcs2/four.eps* .
# One point high and 100 wide: 8194 pixels at 5900 dpi, past what a PICT holds.
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 100 1' '%%EndComments' \
  '0 0 100 1 rectfill' '%%EOF' >narrow.eps
"$OMBRASK" --dcs2-single --quiet four.eps single.eps || fail "single-file DCS 2.0 not made"

# name|options|input|uses the interpreter
writers='tiff4|--add-tiff4-preview|page.eps|gs
tiff6u|--add-tiff6u-preview|page.eps|gs
tiff6p|--add-tiff6p-preview|page.eps|gs
tiffg4|--add-tiff-preview --device tiffg4|page.eps|gs
epsi|--add-interchange-preview|page.eps|gs
wmf|--add-metafile-preview|page.eps|gs
pict-single|--add-pict-preview --mac-single|page.eps|gs
pict-binary|--add-pict-preview --mac-binary|page.eps|gs
pict-double|--add-pict-preview --mac-double|page.eps|gs
pict-rsrc|--add-pict-preview --mac-rsrc|page.eps|gs
user|--add-user-preview preview.tif|page.eps|-
postscript|--extract-postscript|doseps.eps|-
preview|--extract-preview|doseps.eps|-
bitmap|--bitmap|page.eps|gs
copy|--copy|page.eps|-
copy-bbox|--copy --bbox|page.eps|gs
copy-bmp|--copy|image.bmp|-
tiff6p-bbox|--add-tiff6p-preview --bbox|page.eps|gs
dcs2-single|--dcs2-single|four.eps|-
dcs2-multi|--dcs2-multi|single.eps|-
dcs2-composite|--dcs2-single --replace-composite|four.eps|gs'

printf '#!/bin/sh\nexit 1\n' >gs-fails
# Writes a file that is no bitmap wherever the output should go, and a report that is no box.
cat >gs-garbage <<'SH'
#!/bin/sh
for a; do case $a in -sOutputFile=*) printf 'BM\377\377\377\377garbage' >"${a#-sOutputFile=}" ;; esac; done
echo '%%BoundingBox: nonsense' >&2
SH
# Writes a bitmap whose header claims 2^31 - 1 pixels each way over 64 bytes of data.
cat >gs-huge <<'SH'
#!/bin/sh
for a; do case $a in -sOutputFile=*)
  printf 'BM\166\0\0\0\0\0\0\0\066\0\0\0\050\0\0\0\377\377\377\177\377\377\377\177\1\0\030\0' >"${a#-sOutputFile=}"
  head -c 88 /dev/zero >>"${a#-sOutputFile=}" ;;
esac; done
SH
# Notes its process and waits to be ended.
printf '#!/bin/sh\necho $$ >"%s/gs.pid"\nexec sleep 30\n' "$WORK" >gs-sleeps
chmod +x gs-fails gs-garbage gs-huge gs-sleeps
ln -s /dev/full full-link
mkdir a-directory

while IFS='|' read -r name opts input gs; do
  # shellcheck disable=SC2086
  run "$OMBRASK" $opts --quiet "$input" "ref-$name"
  if [ "$status" != 0 ]; then
    fail "$name: reference run failed: $out $err"
    continue
  fi
  # A full disk (also behind a link, whose name the plate files of a multi-file DCS 2.0 take),
  # a missing directory and a directory as the output are failures that leave no file behind.
  targets=(full-link "$WORK/no-such-dir/out" a-directory)
  [ "$name" = dcs2-multi ] || targets+=(/dev/full) # its plates would be made in /dev
  for target in "${targets[@]}"; do
    run "$OMBRASK" $opts "$input" "$target"
    expect_failed "$name to $target"
    expect_clean "$name to $target"
    left=$(ls -A | grep -e '^full-link.' -e '^a-directory.' || true)
    [ -z "$(ls -A a-directory)" ] || fail "$name to $target: written into the directory"
    [ -z "$left" ] || fail "$name to $target: files left behind: $left"
    rm -rf full-link.* a-directory.* a-directory/*
  done
  run "$OMBRASK" $opts "$input" - >/dev/full
  expect_status 1 "$name to a full standard output"
  # The output named like the input: written as if it were elsewhere, and the input survives a
  # failure untouched.
  # Names of one length, so that the output's own name written inside it (the plate files of
  # a multi-file DCS 2.0) keeps every offset when one is turned into the other.
  cp "$input" "own-$name"
  run "$OMBRASK" $opts --quiet "own-$name" "own-$name"
  expect_status 0 "$name in place"
  for ref in "ref-$name" "ref-$name".*; do
    [ -e "$ref" ] || continue
    sed "s/own-$name/ref-$name/g" "own-${ref#ref-}" >own.cmp
    same_but_dates own.cmp "$ref" || fail "$name in place: $ref is not what it writes elsewhere"
  done
  expect_clean "$name in place"
  if [ "$gs" = gs ]; then
    cp "$input" "own-$name"
    run "$OMBRASK" $opts --quiet --gs ./gs-fails "own-$name" "own-$name"
    expect_status 1 "$name in place, failing"
    cmp -s "own-$name" "$input" || fail "$name in place, failing: input changed"
    expect_clean "$name in place, failing"
  fi
  rm -f own-"$name"* own.cmp
done <<<"$writers"

# Input through a pipe is read once, into a temporary copy: the result of the same file, and
# the copy removed afterwards.
for opts in "--dump" "--copy" "--add-tiff4-preview"; do
  outarg=(piped.out)
  fileout=(file.out)
  [ "$opts" = --dump ] && outarg=() && fileout=()
  rm -f piped.out file.out
  run "$OMBRASK" $opts <(cat page.eps) "${outarg[@]}"
  expect_status 0 "$opts from a pipe"
  piped=$out
  run "$OMBRASK" $opts page.eps "${fileout[@]}"
  if [ "$opts" = --dump ]; then
    expect_eq "$piped" "$out" "$opts from a pipe: the file's dump"
  else
    same_but_dates piped.out file.out || fail "$opts from a pipe: not the file's result"
  fi
  expect_clean "$opts from a pipe"
done

# An interpreter missing, failing or writing garbage: the system's messages, exit 1, nothing
# written. --bitmap hands the output file to the interpreter and reads nothing back, so only
# the interpreter's exit code can fail it.
while IFS='|' read -r opts input gs message; do
  outarg=(bad.out)
  [ "$opts" = --test-eps ] && outarg=() # writes no file
  run "$OMBRASK" $opts --gs "$gs" "$input" "${outarg[@]}"
  expect_failed "$opts --gs $gs"
  expect_contains "$out" "$message" "$opts --gs $gs"
  [ -e bad.out ] && fail "$opts --gs $gs: output written"
  expect_clean "$opts --gs $gs"
  rm -f bad.out
done <<'CASES'
--add-tiff4-preview|page.eps|/nonexistent|Can't start Ghostscript "/nonexistent": No such file or directory
--add-tiff6p-preview|page.eps|nosuchgs-in-path|Can't start Ghostscript "nosuchgs-in-path": No such file or directory in the PATH "
--add-tiff-preview --device png16m|page.eps|gs|Ghostscript device "png16m" did not write TIFF: --add-tiff-preview needs a TIFF device
--add-pict-preview --mac-single --dpi 5900|narrow.eps|gs|A PICT preview holds at most 8191 x 32767 pixels; this one is 8194 x 82 (a lower --dpi makes it smaller)
--add-tiff4-preview|page.eps|./gs-fails|Couldn't make preview image
--add-tiff4-preview|page.eps|./gs-garbage|Couldn't make preview image
--add-tiff6p-preview|page.eps|/nonexistent|Couldn't make preview image
--add-tiff6p-preview|page.eps|./gs-garbage|Couldn't make preview image
--add-tiff-preview --device tiffg4|page.eps|./gs-fails|Ghostscript failed to create preview image
--add-tiff-preview --device tiffg4|page.eps|./gs-garbage|Ghostscript device "tiffg4" did not write TIFF
--add-tiff6p-preview|page.eps|./gs-huge|Couldn't make preview image
--add-pict-preview --mac-rsrc|page.eps|./gs-huge|Couldn't make preview image
--add-metafile-preview|page.eps|./gs-huge|Couldn't make preview image
--dcs2-single --replace-composite|four.eps|./gs-huge|Failed to make image for separation (Cyan)
--add-interchange-preview|page.eps|./gs-fails|Couldn't make preview image
--add-interchange-preview|page.eps|./gs-garbage|Couldn't make preview image
--add-pict-preview --mac-single|page.eps|/nonexistent|Couldn't make preview image
--add-pict-preview --mac-binary|page.eps|./gs-garbage|Couldn't make preview image
--bitmap|page.eps|/nonexistent|Can't start Ghostscript "/nonexistent": No such file or directory
--bitmap|page.eps|./gs-fails|Ghostscript failed to create preview image
--copy --bbox|page.eps|/nonexistent|Can't start Ghostscript "/nonexistent": No such file or directory
--copy --bbox|page.eps|./gs-fails|Ghostscript failed to obtain bounding box
--copy --bbox|page.eps|./gs-garbage|Didn't get bounding box
--add-tiff6u-preview --bbox|page.eps|./gs-garbage|BoundingBox is invalid
--add-metafile-preview|page.eps|./gs-fails|Couldn't make preview image
--add-metafile-preview|page.eps|./gs-garbage|Couldn't make preview image
--dcs2-single --replace-composite|four.eps|./gs-fails|Ghostscript failed to create preview image
--dcs2-single --replace-composite|four.eps|./gs-garbage|Failed to make image for separation (Cyan)
--test-eps|page.eps|/nonexistent|File could not be tested: Ghostscript "/nonexistent" did not run the test
--test-eps|page.eps|/nonexistent|Can't start Ghostscript "/nonexistent": No such file or directory
--test-eps|page.eps|./gs-fails|File could not be tested: Ghostscript "./gs-fails" did not run the test
--test-eps|page.eps|./gs-garbage|File could not be tested: Ghostscript "./gs-garbage" did not run the test
CASES

# Runs at once in the same TEMP: each writes what it writes alone, and TEMP is empty after.
for opts in "--add-tiff6p-preview" "--copy --bbox" "--add-pict-preview --mac-single" \
  "--add-interchange-preview"; do
  "$OMBRASK" $opts --quiet page.eps alone.out || fail "$opts alone"
  pids=()
  for i in 1 2 3 4; do
    "$OMBRASK" $opts --quiet page.eps "together-$i.out" >/dev/null 2>&1 &
    pids+=($!)
  done
  for i in 1 2 3 4; do
    wait "${pids[$((i - 1))]}" || fail "$opts together $i: failed"
    same_but_dates "together-$i.out" alone.out || fail "$opts together $i: wrong output"
  done
  expect_clean "$opts together"
  rm -f alone.out together-*.out
done

# An interrupt while the interpreter runs: the interpreter is ended, the run fails, nothing is
# left behind. The program starts with the signal at its default action, as from a terminal.
ended() { [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]; }
while IFS='|' read -r opts input sig; do
  rm -f "$WORK/gs.pid"
  outarg=(stopped.out)
  [ "$opts" = --test-eps ] && outarg=()
  env --default-signal="$sig" "$OMBRASK" $opts --gs ./gs-sleeps "$input" "${outarg[@]}" \
    >stopped.txt 2>&1 &
  pid=$!
  for _ in $(seq 100); do [ -s "$WORK/gs.pid" ] && break; sleep 0.05; done
  child=$(cat "$WORK/gs.pid" 2>/dev/null)
  [ -n "$child" ] || fail "$opts $sig: the interpreter never started"
  kill -s "$sig" "$pid"
  for _ in $(seq 100); do ended "$pid" && break; sleep 0.05; done
  ended "$pid" || { fail "$opts $sig: the program is still running"; kill -9 "$pid"; }
  wait "$pid"
  status=$?
  [ "$status" = 0 ] && fail "$opts $sig: succeeded"
  [ -n "$child" ] && ! ended "$child" && { fail "$opts $sig: the interpreter still runs"; kill -9 "$child"; }
  grep -qx OK stopped.txt && fail "$opts $sig: reported OK"
  [ -e stopped.out ] && fail "$opts $sig: output written"
  expect_clean "$opts $sig"
done <<'CASES'
--bitmap|page.eps|INT
--bitmap|page.eps|TERM
--add-tiff6p-preview|page.eps|INT
--add-pict-preview --mac-double|page.eps|TERM
--copy --bbox|page.eps|INT
--copy --bbox|page.eps|TERM
--add-interchange-preview|page.eps|INT
--dcs2-single --replace-composite|four.eps|TERM
--add-metafile-preview|page.eps|INT
--test-eps|page.eps|INT
--test-eps|page.eps|TERM
CASES

finish
