# --test-eps against real Ghostscript: each fixture's report lines, box lines, summary and
# verdict; the one-point tolerance of the box; --quiet printing the verdict alone; inputs that
# cannot be tested; an interpreter that fails; and temporary files (kept only with --debug).
source "$SRCDIR/tests/cli/lib.sh"
need gs
T=$FIXTURES/test_eps

# The lines of a run that matter, each kind joined by ";".
report_lines() { grep '^EPSWARN' <<<"$out" | paste -sd';'; }
box_lines() { grep -E '^(File has |Correct is |File bounding box|Missing %%|Failed to calculate)' <<<"$out" | paste -sd';'; }
summary_lines() { grep -E '^(File used |PostScript appears|File claims|File is not)' <<<"$out" | paste -sd';'; }
verdict() { grep -E '^(PASS|FAIL): ' <<<"$out"; }

PASS='PASS: File appears to be well behaved EPS.'
FAIL='FAIL: File does not comply with EPS specification.'
PROHIBITED='File used PostScript operators that are prohibited in an EPS file.'
RISKY='File used operators that sometimes cause problems in an EPS file.'
WELL='PostScript appears well behaved.'
CLAIMS='File claims to be EPS.'
GOOD_BOX='File has   %%BoundingBox: 10 10 90 70;Correct is %%BoundingBox: 10 10 90 70'

# fixture|exit status|report lines|box lines|summary lines|verdict
while IFS='|' read -r name want report box summary result; do
  run "$OMBRASK" --test-eps "$T/$name.eps"
  expect_status "$want" "$name"
  expect_eq "$(report_lines)" "$report" "$name: report"
  expect_eq "$(box_lines)" "$box" "$name: box"
  expect_eq "$(summary_lines)" "$summary" "$name: summary"
  expect_eq "$(verdict)" "$result" "$name: verdict"
  expect_eq "$(tail -n 1 <<<"$out")" "$([ "$want" = 0 ] && echo OK || echo Failed)" "$name: last line"
  expect_contains "$out" '-dNOEPS -dNOPAUSE -dBATCH -dNODISPLAY' "$name: command line shown"
  expect_no_temp "$name"
done <<CASES
good|0|EPSWARN PASS|$GOOD_BOX|$WELL;$CLAIMS|$PASS
setmatrix|0|EPSWARN WARNING: EPS file should be careful using /setmatrix;EPSWARN PASS|$GOOD_BOX|$RISKY;$WELL;$CLAIMS|$PASS
initgraphics|1|EPSWARN FAIL: EPS file must not use /initgraphics;EPSWARN FAIL|$GOOD_BOX|$PROHIBITED;$CLAIMS|$FAIL
operand|1|EPSWARN FAIL: EPS file altered operand stack count;EPSWARN FAIL|$GOOD_BOX|$PROHIBITED;$CLAIMS|$FAIL
showpage_twice|1|EPSWARN FAIL: EPS file used showpage more than once;EPSWARN FAIL|$GOOD_BOX|$PROHIBITED;$CLAIMS|$FAIL
outside|1|EPSWARN PASS|File has   %%BoundingBox: 10 10 90 70;Correct is %%BoundingBox: 10 10 105 85;File bounding box needs to be larger|$WELL;$CLAIMS|$FAIL
CASES

# More misbehaviour, written here: name|PostScript of the page|report lines
while IFS='|' read -r name body report; do
  printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 10 10 90 70' '%%EndComments' "$body" '10 10 80 60 rectfill' '%%EOF' >"$name.eps"
  run "$OMBRASK" --test-eps "$name.eps"
  expect_status 1 "$name"
  expect_eq "$(report_lines)" "$report" "$name: report"
  expect_eq "$(verdict)" "$FAIL" "$name: verdict"
done <<'CASES'
dictstack|5 dict begin|EPSWARN FAIL: EPS file altered dictionary stack count;EPSWARN FAIL
copypage|copypage|EPSWARN FAIL: EPS file must not use /copypage;EPSWARN FAIL: EPS file forcibly output a page;EPSWARN FAIL
pagesize|a4 letter|EPSWARN FAIL: EPS file must not set page size: /a4;EPSWARN FAIL: EPS file must not set page size: /letter;EPSWARN FAIL
statusdict|statusdict begin end|EPSWARN FAIL: EPS file must not use /statusdict;EPSWARN FAIL
quit|quit|EPSWARN FAIL: EPS file must not use /quit
showpage-in-save|save showpage restore showpage|EPSWARN FAIL: EPS file used showpage more than once;EPSWARN FAIL
CASES

# The box may be one point too small on every side, no more: declared 0 0 100 100.
# marks (x y w h)|box lines|verdict
while IFS='|' read -r marks box result; do
  printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 100 100' '%%EndComments' "$marks rectfill" 'showpage' '%%EOF' >tol.eps
  run "$OMBRASK" --test-eps tol.eps
  expect_eq "$(box_lines)" "$box" "marks $marks: box"
  expect_eq "$(verdict)" "$result" "marks $marks: verdict"
done <<CASES
-0.5 0.5 101 99|File has   %%BoundingBox: 0 0 100 100;Correct is %%BoundingBox: -1 0 101 100|$PASS
-1.5 0.5 102 99|File has   %%BoundingBox: 0 0 100 100;Correct is %%BoundingBox: -2 0 101 100;File bounding box needs to be larger|$FAIL
-0.5 0.5 102 99|File has   %%BoundingBox: 0 0 100 100;Correct is %%BoundingBox: -1 0 102 100;File bounding box needs to be larger|$FAIL
0.5 -1.5 99 102|File has   %%BoundingBox: 0 0 100 100;Correct is %%BoundingBox: 0 -2 100 101;File bounding box needs to be larger|$FAIL
CASES

# With --quiet only the verdict is printed, whatever the outcome.
for name in good initgraphics; do
  run "$OMBRASK" --test-eps --quiet "$T/$name.eps"
  expect_eq "$out" "$([ "$name" = good ] && echo "$PASS" || echo "$FAIL")" "$name --quiet"
done

# Documents that fail other checks. name|input|exit status|expected text ("" none)|verdict ("" none)
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%Pages: 1' '%%EndComments' '10 10 80 60 rectfill' '%%EOF' >nobox.eps
printf '%s\n' '%!PS-Adobe-3.0' '%%BoundingBox: 10 10 90 70' '%%Pages: 1' '%%EndComments' '%%Page: 1 1' '10 10 80 60 rectfill' 'showpage' '%%EOF' >noteps.ps
"$OMBRASK" --add-tiff4-preview --quiet "$T/good.eps" doseps.eps || fail "DOS EPS fixture"
cp "$T/good.eps" 'a "name" with $(blanks).eps'
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 10 10 90 70' '%%EndComments' 'no_such_operator' '%%EOF' >gserror.eps
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: -2147483648 -2147483648 2147483647 2147483647' '%%EndComments' '10 10 80 60 rectfill' '%%EOF' >huge.eps
# Art far from the origin, below the first measuring window, and art as wide as 40000 points.
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: -50000 -50000 -49900 -49950' '%%EndComments' '-50000 -50000 100 50 rectfill' '%%EOF' >far.eps
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 40000 21' '%%EndComments' '0 0 40000 21 rectfill' '%%EOF' >wide.eps
while IFS='|' read -r name input want text result; do
  run "$OMBRASK" --test-eps "$input"
  expect_status "$want" "$name"
  [ -z "$text" ] || expect_contains "$out" "$text" "$name: message"
  expect_eq "$(verdict)" "$result" "$name: verdict"
  case "$err" in *"runtime error"* | *Sanitizer*) fail "$name: sanitizer report: $err" ;; esac
  expect_no_temp "$name"
done <<CASES
no bounding box|nobox.eps|1|Missing %%BoundingBox|$FAIL
not EPSF|noteps.ps|1|File is not EPS.|$FAIL
DSC warning|$FIXTURES/doc/warn.eps|1|$WELL|$FAIL
DSC error|$FIXTURES/doc/error.eps|1|$WELL|$FAIL
DOS EPS|doseps.eps|0|Correct is %%BoundingBox: 10 10 90 70|$PASS
odd file name|a "name" with \$(blanks).eps|0|Correct is %%BoundingBox: 10 10 90 70|$PASS
box at the ends of int|huge.eps|0|Correct is %%BoundingBox: 10 10 90 70|$PASS
art far from the origin|far.eps|0|Correct is %%BoundingBox: -50000 -50000 -49900 -49950|$PASS
art 40000 points wide|wide.eps|0|Correct is %%BoundingBox: 0 0 40000 21|$PASS
PostScript error|gserror.eps|1|Ghostscript failed to interpret file|$FAIL
not DSC|$FIXTURES/doc/nodsc.ps|1|didn't have DSC comments||
PDF|$FIXTURES/pdf/classic.pdf|1|Failed||
CASES

# Interpreters that fail, print nothing, crash or are missing have not tested the file: the
# run says so, gives no verdict and fails, also under --quiet. One that reports an error on its
# standard output has run the file, which then fails.
printf '#!/bin/sh\nexit 1\n' >gs-fails
printf '#!/bin/sh\nexit 0\n' >gs-silent
printf '#!/bin/sh\nkill -SEGV $$\n' >gs-crashes
printf '#!/bin/sh\necho "Error: /undefined in foo"\nexit 1\n' >gs-reports-error
chmod +x gs-fails gs-silent gs-crashes gs-reports-error
while IFS='|' read -r name text verdict_wanted; do
  for quiet in "" --quiet; do
    run "$OMBRASK" --test-eps $quiet --gs "$WORK/$name" "$T/good.eps"
    expect_status 1 "$name $quiet"
    expect_contains "$out" "$text" "$name $quiet: message"
    expect_eq "$(box_lines)" "" "$name $quiet: box"
    expect_eq "$(verdict)" "$verdict_wanted" "$name $quiet: verdict"
    expect_no_temp "$name $quiet"
  done
done <<CASES
gs-fails|File could not be tested: Ghostscript "$WORK/gs-fails" did not run the test|
gs-silent|File could not be tested: Ghostscript "$WORK/gs-silent" did not run the test|
gs-crashes|File could not be tested: Ghostscript "$WORK/gs-crashes" did not run the test|
gs-missing|File could not be tested: Ghostscript "$WORK/gs-missing" did not run the test|
gs-reports-error|$FAIL|$FAIL
CASES
run "$OMBRASK" --test-eps --gs "$WORK/gs-reports-error" "$T/good.eps"
expect_contains "$out" "Ghostscript failed to interpret file" "gs-reports-error: message"

# No temporary directory: the test file cannot be made, and there is no verdict.
TEMP=$WORK/missing run "$OMBRASK" --test-eps "$T/good.eps"
expect_status 1 "no temporary directory"
expect_contains "$out" "Can't create temporary directory in \"$WORK/missing\"" "no temporary directory: message"
expect_contains "$out" "Can't create temporary ps file" "no temporary directory: file message"
expect_eq "$(verdict)" "" "no temporary directory: verdict"

# --debug keeps the test file, the report and the page measured for the box.
run "$OMBRASK" --test-eps --debug "$T/good.eps"
expect_eq "$(verdict)" "$PASS" "--debug verdict"
kept=$(grep -l 'epswarn_check' "$TEMP"/*/* 2>/dev/null | wc -l)
expect_eq "$kept" 1 "--debug keeps the test file"
grep -qx 'EPSWARN PASS' "$TEMP"/*/* 2>/dev/null || fail "--debug keeps the report"
grep -lq 'Tallix_save' "$TEMP"/*/* 2>/dev/null || fail "--debug keeps the measured page"
expect_eq "$(grep -c '' "$(grep -l 'epswarn_check' "$TEMP"/*/* | head -n 1)")" "$((134 + $(grep -c '' "$T/good.eps") + 11))" "test file: 134 + page + 11 lines"
# The test file ends with the closing text, byte for byte.
printf '%s\n' '%!' '% Check that all is well' 'epswarn_check' '%epswarn_save restore' \
  '//globaldict /eps_warn_ok get not ' ' {eps_warn_file (' 'EPSWARN FAIL\n) writestring} ' \
  ' {eps_warn_file (' 'EPSWARN PASS\n) writestring} ' ' ifelse' 'systemdict begin % so quit works...' >epilog.expected
tail -n 11 "$(grep -l 'epswarn_check' "$TEMP"/*/* | head -n 1)" | cmp -s - epilog.expected || fail "closing text of the test file"
rm -rf "$TEMP"/*

finish
