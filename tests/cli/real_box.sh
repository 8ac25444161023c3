# A %%BoundingBox: of real numbers, as some producers write it, is accepted by every command
# in every --ignore-* mode the way Ghostscript's EPS cropping takes it: rounded outward, the
# values kept as the fine box when there is none, with an informational DSC message, and
# copies write a conforming integer box.
source "$SRCDIR/tests/cli/lib.sh"

printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0.5 0.5 100.7 60.2' '%%EndComments' \
  '0 0 1 setrgbcolor 10 10 50 40 rectfill' '%%EOF' >real.eps

for mode in "" --ignore-information --ignore-warnings --ignore-errors; do
  run "$OMBRASK" --copy $mode real.eps copy.eps
  expect_status 0 "--copy $mode"
  expect_eq "$(grep 'BoundingBox:' copy.eps | paste -sd';')" \
    '%%BoundingBox: 0 0 101 61;%%HiResBoundingBox: 0.500 0.500 100.700 60.200' "--copy $mode: boxes"
  if [ -z "$mode" ]; then
    expect_contains "$out" "The bounding box must be in integer coordinates," "--copy: informational message"
  fi
  for cmd in --add-tiff6p-preview --add-interchange-preview --add-metafile-preview; do
    run "$OMBRASK" "$cmd" --quiet $mode real.eps "p$cmd.eps"
    expect_status 0 "$cmd $mode"
  done
  run "$OMBRASK" --extract-postscript --quiet p--add-tiff6p-preview.eps back.ps
  expect_contains "$(cat back.ps)" '%%BoundingBox: 0 0 101 61' "preview $mode: integer box"
  run "$OMBRASK" --bitmap --quiet $mode --device ppmraw real.eps page.ppm
  expect_status 0 "--bitmap $mode"
  expect_contains "$(pamfile page.ppm)" "100 by 60" "--bitmap $mode: the fine box's size"
  run "$OMBRASK" --test-eps $mode real.eps
  expect_contains "$out" 'File has   %%BoundingBox: 0 0 101 61' "--test-eps $mode: box"
  expect_contains "$out" 'PASS: File appears to be well behaved EPS.' "--test-eps $mode: verdict"
  run "$OMBRASK" --dump $mode real.eps
  expect_status 0 "--dump $mode"
done
# The copy is conforming: it passes the EPS test with no DSC message at all.
run "$OMBRASK" --test-eps copy.eps
expect_contains "$out" 'PASS: File appears to be well behaved EPS.' "the copy passes"
case "$out" in *"integer coordinates"*) fail "the copy still has a box of real numbers" ;; esac
expect_no_temp "real box"

finish
