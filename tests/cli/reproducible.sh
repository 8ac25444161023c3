#!/usr/bin/env bash
# SOURCE_DATE_EPOCH: the dates the program writes (the TIFF DateTime of its previews, also of
# those Ghostscript's TIFF devices write, and the two dates of a MacBinary header) come from it
# instead of the clock, in UTC, so two runs a second apart give the same bytes; a value that is not a plain count of seconds is refused
# before anything is written.
. "$(dirname "$0")/lib.sh"
need gs tiffinfo od
sample=$SRCDIR/examples/sample.eps
# A zone far from UTC, given as a POSIX rule so that no time zone database is needed.
export TZ=JST-9

# datetime EPS: the DateTime tag of the TIFF preview of a DOS EPS file.
datetime() {
  "$OMBRASK" --quiet --extract-preview "$1" "$1.tif" &&
    tiffinfo "$1.tif" 2>/dev/null | sed -n 's/^ *DateTime: //p'
}

# Each row: the command's options | the output name. Both runs of a row write the same name
# (in two directories), since a Macintosh container records its own name.
while IFS='|' read -r opts name; do
  for run_dir in first second; do
    mkdir -p "$run_dir"
    (cd "$run_dir" && SOURCE_DATE_EPOCH=1700000000 "$OMBRASK" --quiet $opts "$sample" "$name")
    status=$?
    expect_status 0 "$opts, $run_dir run"
    [ "$run_dir" = first ] && sleep 1.1 # the clock moves on between the two runs
  done
  cmp -s "first/$name" "second/$name" || fail "$opts: two runs with SOURCE_DATE_EPOCH differ"
done <<'ROWS'
--add-tiff6p-preview|tiff6p.eps
--add-tiff6u-preview|tiff6u.eps
--add-tiff-preview --device tiffg4|g4.eps
--add-tiff-preview --device tiff24nc|tiff24nc.eps
--add-pict-preview --mac-binary|pict.bin
--add-pict-preview --mac-single|pict.as
--add-pict-preview --mac-double|._pict
--add-metafile-preview|wmf.eps
--add-interchange-preview|sample.epsi
ROWS

# The dates themselves: 1700000000 is 2023-11-14 22:13:20 UTC, 2082844800 seconds after the
# Macintosh epoch of 1904 that is 0xE179A180.
expect_eq "$(datetime first/tiff6p.eps)" "2023:11:14 22:13:20" "TIFF 6 DateTime from SOURCE_DATE_EPOCH"
expect_eq "$(datetime first/tiff6u.eps)" "2023:11:14 22:13:20" "uncompressed TIFF 6 DateTime"
expect_eq "$(datetime first/g4.eps)" "2023:11:14 22:13:20" "DateTime of Ghostscript's tiffg4"
expect_eq "$(datetime first/tiff24nc.eps)" "2023:11:14 22:13:20" "DateTime of Ghostscript's tiff24nc"
expect_eq "$(od -An -tx1 -j91 -N8 first/pict.bin | tr -d ' \n')" "e179a180e179a180" \
  "MacBinary creation and modification dates"
SOURCE_DATE_EPOCH=253402300799 "$OMBRASK" --quiet --add-tiff6p-preview "$sample" last.eps
expect_eq "$(datetime last.eps)" "9999:12:31 23:59:59" "the last second SOURCE_DATE_EPOCH may name"

# Unset or empty: the clock, in local time.
for value in unset empty; do
  before=$(date +%Y:%m:%d\ %H:%M:%S)
  if [ "$value" = unset ]; then
    (unset SOURCE_DATE_EPOCH; "$OMBRASK" --quiet --add-tiff6p-preview "$sample" clock.eps)
  else
    SOURCE_DATE_EPOCH= "$OMBRASK" --quiet --add-tiff6p-preview "$sample" clock.eps
  fi
  after=$(date +%Y:%m:%d\ %H:%M:%S)
  got=$(datetime clock.eps)
  [[ ! "$got" < "$before" && ! "$got" > "$after" ]] ||
    fail "SOURCE_DATE_EPOCH $value: DateTime [$got] is not the local time between [$before] and [$after]"
done

# Refused values: the message, status 1, no output and no temporary file.
for value in yesterday -1 1.5 " 1700000000" 253402300800 99999999999999999999; do
  run env SOURCE_DATE_EPOCH="$value" "$OMBRASK" --add-tiff6p-preview "$sample" refused.eps
  expect_status 1 "SOURCE_DATE_EPOCH=[$value]"
  expect_eq "$out" "SOURCE_DATE_EPOCH is not a whole number of seconds since 1970: \"$value\"
Failed" "SOURCE_DATE_EPOCH=[$value] message"
  [ -e refused.eps ] && fail "SOURCE_DATE_EPOCH=[$value]: an output was written"
  expect_no_temp "SOURCE_DATE_EPOCH=[$value]"
done
finish
