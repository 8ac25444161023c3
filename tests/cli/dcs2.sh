# DCS 2.0 end to end: round trips between the multi-file and single-file forms, plate offsets
# checked byte by byte in every container that carries them, the report of both forms, the
# composite rendered from the separations (CMYK pixels read back from Ghostscript), and the
# renaming, missing-separation, combine and file-name safety cases.
source "$SRCDIR/tests/cli/lib.sh"
need gs

cp "$FIXTURES"/dcs2/* .
NL=$'\n'
PLATES=(Cyan Magenta Yellow Black "Spot Orange")

# plate_offsets FILE: "name|offset|length" for each single-file plate comment of FILE.
plate_offsets() {
  grep -a '^%%PlateFile: (' "$1" | sed -n 's/^%%PlateFile: (\(.*\)) EPS #\([0-9]\{10\}\) \([0-9]\{10\}\)\r$/\1|\2|\3/p'
}
plate_names() { grep -a '^%%PlateFile: (' "$1" | sed 's/^%%PlateFile: (\(.*\)) EPS.*/\1/' | tr '\n' ',' ; }

# check_offsets FILE WHAT [SOURCE_PREFIX]: every plate comment of FILE points at exactly the
# bytes of the plate file SOURCE_PREFIX.name (default four.eps.name).
check_offsets() {
  local file=$1 what=$2 prefix=${3:-four.eps} n=0 name off len
  while IFS='|' read -r name off len; do
    n=$((n + 1))
    [ "$((10#$len))" = "$(stat -c %s "$prefix.$name")" ] || fail "$what: length of $name is $len"
    tail -c +"$((10#$off + 1))" "$file" | head -c "$((10#$len))" | cmp -s - "$prefix.$name" ||
      fail "$what: offset $off of $name does not point at its separation"
  done < <(plate_offsets "$file")
  [ "$n" -gt 0 ] || fail "$what: no single-file plate comments"
}

# --- Round trips ----------------------------------------------------------------------------
run "$OMBRASK" --dcs2-single four.eps single.eps
expect_status 0 "multi to single"
check_offsets single.eps "multi to single"
expect_eq "$(plate_names single.eps)" "Cyan,Magenta,Yellow,Black,Spot Orange," "single plate order"
last=$(plate_offsets single.eps | tail -n 1)
IFS='|' read -r _ off len <<<"$last"
expect_eq "$(stat -c %s single.eps)" "$((10#$off + 10#$len))" "single-file output ends with its last separation"
# The header comes out in CR LF, the composite body after it byte for byte.
header_lines=$(sed -n '1,/^%%EndComments/p' single.eps)
expect_eq "$(printf '%s\n' "$header_lines" | grep -vc $'\r$')" "0" "header lines end in CR LF"
body_in=$(sed -n '/^%%EndComments/,$p' four.eps | tail -n +2)
body_out=$(sed -n '/^%%EndComments/,/^%%EOF/{p;/^%%EOF/q}' single.eps | tail -n +2)
expect_eq "$body_out" "$body_in" "composite body copied verbatim"

run "$OMBRASK" --dcs2-multi single.eps back.eps
expect_status 0 "single to multi"
for p in "${PLATES[@]}"; do
  cmp -s "four.eps.$p" "back.eps.$p" || fail "round trip changed separation $p"
done
expect_contains "$(cat back.eps)" "%%PlateFile: (Spot Orange) EPS Local back.eps.Spot Orange"$'\r' "multi plate comment"
run "$OMBRASK" --dcs2-single back.eps single2.eps
cmp -s single.eps single2.eps || fail "multi to single to multi to single is not stable"
run "$OMBRASK" --dcs2-multi back.eps back2.eps
cmp -s <(sed 's/back2\.eps/back.eps/' back2.eps) back.eps || fail "multi to multi changed the file"

# --- Both forms through every container that carries the PostScript -------------------------
# Inside AppleSingle and MacBinary the plate offsets count from the data fork, inside DOS EPS
# from the first byte of the file; read back, every separation and the composite must be the
# same bytes as from the bare document.
"$OMBRASK" --quiet --dcs2-multi four.eps bare.eps || fail "bare multi-file copy"
while IFS='|' read -r kind make; do
  for form in four.eps single.eps; do
    what="$form in $kind"
    rm -f in-box.bin && $make --quiet "$form" in-box.bin || { fail "$what: not made"; continue; }
    # The data fork itself, taken out again, is a document whose offsets count from its start.
    run "$OMBRASK" --quiet --extract-postscript in-box.bin fork.eps
    expect_status 0 "$what: extract"
    [ "$form" = single.eps ] && check_offsets fork.eps "$what: data fork"
    run "$OMBRASK" --quiet --dcs2-multi in-box.bin multi.eps
    expect_status 0 "$what: to multi-file"
    for p in "${PLATES[@]}"; do
      cmp -s "four.eps.$p" "multi.eps.$p" || fail "$what: separation $p taken from the wrong bytes"
    done
    cmp -s <(sed 's/multi\.eps/bare.eps/' multi.eps) bare.eps || fail "$what: composite changed"
    run "$OMBRASK" --quiet --dcs2-single in-box.bin one.eps
    expect_status 0 "$what: to single-file"
    check_offsets one.eps "$what: to single-file"
    cmp -s one.eps single.eps || fail "$what: single-file copy differs from the bare one"
    rm -f multi.eps* one.eps fork.eps
  done
done <<CASES
AppleSingle|$OMBRASK --add-pict-preview --mac-single
MacBinary|$OMBRASK --add-pict-preview --mac-binary
DOS EPS|$OMBRASK --add-tiff4-preview
CASES

# --- A multi-file copy is all or nothing -------------------------------------------------
# A later plate that cannot take its bytes (its name links to a full device) fails the run and
# leaves neither the earlier plates nor the main file.
mkdir allornothing
ln -s /dev/full "allornothing/out.eps.Yellow"
run "$OMBRASK" --dcs2-multi single.eps allornothing/out.eps
expect_status 1 "plate on a full device"
expect_contains "$out" 'Failed to write "/dev/full"' "plate on a full device: message"
expect_eq "$(ls -A allornothing)" "out.eps.Yellow" "plate on a full device: files left"
rm -rf allornothing

# --- Report of both forms ------------------------------------------------------------------
run "$OMBRASK" --quiet --dcs2-report four.eps
expect_status 0 "report of the multi-file form"
expect_eq "$out" "Type	DCS2.0
Preview	None
BoundingBox	0	0	60	40
HiBoundingBox	0	0	60	40
Composite	$(stat -c %s four.eps)
Cyan	108	1	0	0	0
Magenta	113	0	1	0	0
Yellow	110	0	0	1	0
Black	110	0	0	0	1
Spot Orange	117	0	0.5	1	0" "multi-file report"
multi_report=$out
run "$OMBRASK" --quiet --dcs2-report single.eps
expect_status 0 "report of the single-file form"
expect_eq "$(grep -v '^Composite' <<<"$out")" "$(grep -v '^Composite' <<<"$multi_report")" "both forms report alike"
expect_contains "$out" "Composite	$(plate_offsets single.eps | head -n 1 | cut -d'|' -f2 | sed 's/^0*//')" "composite length"

# A separation declared beyond the end of the file: warned about, and its copy is cut to the
# file so that the output's offsets stay right.
head -c -40 single.eps >short.eps
run "$OMBRASK" --dcs2-report short.eps
expect_status 1 "report with a separation beyond EOF"
expect_contains "$out" "WARNING: separation Spot Orange extends beyond EOF" "beyond EOF warning"
expect_contains "$out" "Spot Orange	117	0	0.5	1	0" "beyond EOF still reported"
run "$OMBRASK" --dcs2-single --ignore-warnings short.eps short-copy.eps
expect_status 0 "copy of a file with a separation beyond EOF"
IFS='|' read -r _ off len < <(plate_offsets short-copy.eps | tail -n 1)
expect_eq "$((10#$len))" "77" "separation cut to the file"
expect_eq "$(stat -c %s short-copy.eps)" "$((10#$off + 10#$len))" "cut separation ends the file"

printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 60 40\n%%%%CyanPlate: four.eps.Cyan\n%%%%BlackPlate: four.eps.Black\n%%%%EndComments\n' >dcs1.eps
run "$OMBRASK" --quiet --dcs2-report dcs1.eps
expect_eq "$out" "Type	DCS1.0${NL}Preview	None${NL}BoundingBox	0	0	60	40${NL}HiResBoundingBox${NL}Composite	$(stat -c %s dcs1.eps)${NL}Cyan	108	1	0	0	0${NL}Black	110	0	0	0	1" "DCS 1.0 report"
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 100 100\n%%%%EndComments\n%%%%EOF\n' >plain.eps
run "$OMBRASK" --quiet --dcs2-report plain.eps
expect_status 1 "report of a plain EPS file"
expect_eq "$out" "Type	EPSF${NL}Preview	None${NL}BoundingBox	0	0	100	100${NL}HiResBoundingBox" "plain EPS report"

# --- Every other command that copies a single-file document keeps its offsets --------------
"$OMBRASK" --quiet --copy --output - single.eps >stdout.eps
cmp -s stdout.eps single.eps || fail "--copy of a single-file document to standard output"
for order in "" --doseps-reverse; do
  run "$OMBRASK" --add-tiff6p-preview $order single.eps preview.eps
  expect_status 0 "tiff preview $order"
  check_offsets preview.eps "tiff preview $order"
done
ps_start=$(od -An -tu4 -j4 -N4 preview.eps | tr -d ' ')
[ "$ps_start" -gt 30 ] || fail "reversed DOS EPS should put the preview first"
# Its PostScript taken out again is a single-file document whose offsets are its own.
run "$OMBRASK" --extract-postscript preview.eps extracted.eps
expect_status 0 "extract PostScript of a DOS EPS single-file document"
check_offsets extracted.eps "extracted PostScript"
cmp -s extracted.eps single.eps || fail "extracted PostScript differs from the single-file input"
# A single-file document inside a DOS EPS file converts back to the same separations.
run "$OMBRASK" --dcs2-multi preview.eps frompreview.eps
expect_status 0 "multi-file from a DOS EPS file"
for p in "${PLATES[@]}"; do
  cmp -s "four.eps.$p" "frompreview.eps.$p" || fail "separation $p out of a DOS EPS file"
done
run "$OMBRASK" --quiet --dcs2-report preview.eps
expect_eq "$(sed -n 2p <<<"$out")" "Preview	TIFF" "report of a DOS EPS file"
expect_eq "$(grep -v '^Composite\|^Preview' <<<"$out")" "$(grep -v '^Composite\|^Preview' <<<"$multi_report")" "DOS EPS report"
# Converted in place, a multi-file document keeps its separations.
cp back.eps inplace.eps
for p in "${PLATES[@]}"; do cp "back.eps.$p" "inplace.eps.$p"; done
run "$OMBRASK" --dcs2-multi inplace.eps inplace.eps
expect_status 0 "multi-file in place"
for p in "${PLATES[@]}"; do
  cmp -s "four.eps.$p" "inplace.eps.$p" || fail "in-place conversion changed separation $p"
done
cmp -s <(sed 's/inplace\.eps/back.eps/' inplace.eps) back.eps || fail "in-place conversion changed the composite"
# A preview can only carry its separations with it: the multi-file form becomes single-file.
run "$OMBRASK" --add-tiff6p-preview four.eps preview-multi.eps
expect_status 0 "tiff preview of the multi-file form"
check_offsets preview-multi.eps "tiff preview of the multi-file form"

# --- Renaming, missing separations, combining, file-name safety ---------------------------
cat >blue.eps <<'EPS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 60 40
%%DocumentCustomColors: (Spot Blue)
%%RGBCustomColor: 0 0 1 (Spot Blue)
%%PlateFile: (Spot Blue) EPS Local blue.eps.Spot Blue
%%PlateFile: (Spot Orange) EPS Local blue.eps.Spot Orange
%%EndComments
EPS
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 60 40\n0 0 5 5 rectfill\n' >"blue.eps.Spot Blue"
cp "four.eps.Spot Orange" "blue.eps.Spot Orange"
grep -v "Spot Orange" blue.eps >blue-only.eps
sed 's/four\.eps\.Yellow/gone.eps.Yellow/' four.eps >missing.eps

# Each row: command | arguments | exit status | text the output must contain | plate names of
# out.eps ("-" when no output may be written).
cases=(
  "--dcs2-single|--rename-separation Cyan Process_Cyan four.eps|0||Process_Cyan,Magenta,Yellow,Black,Spot Orange,"
  "--dcs2-single|--rename-separation Nothing X four.eps|0||Cyan,Magenta,Yellow,Black,Spot Orange,"
  "--dcs2-single|--rename-separation Magenta Cyan four.eps|1|Duplicate separations are not permitted.|-"
  "--dcs2-single|missing.eps|1|Separation \"Yellow\" is missing file \"gone.eps.Yellow\"|-"
  "--dcs2-single|--missing-separations missing.eps|0|Separation \"Yellow\" is missing file|Cyan,Magenta,Black,Spot Orange,"
  "--dcs2-multi|--missing-separations missing.eps|0||Cyan,Magenta,Black,Spot Orange,"
  "--dcs2-single|--debug --missing-separations missing.eps|0|Skipping missing separation page 3 \"Yellow\"|Cyan,Magenta,Black,Spot Orange,"
  "--dcs2-single|--combine-separations blue-only.eps four.eps|0||Cyan,Magenta,Yellow,Black,Spot Orange,Spot Blue,"
  "--dcs2-single|--combine-separations blue.eps four.eps|1|Separation \"Spot Orange\" appears in both files|-"
  "--dcs2-single|--combine-separations blue.eps --rename-separation \"Spot Orange\" Amber four.eps|1|Separation \"Amber\" appears in both files|-"
  "--dcs2-multi|--rename-separation Cyan sub/Cyan four.eps|1|Separation name \"sub/Cyan\" can't be used in a file name|-"
  "--dcs2-multi|--rename-separation Cyan .. four.eps|1|can't be used in a file name|-"
  "--dcs2-single|--rename-separation Cyan \"\" four.eps|1|Separation \"Cyan\" can't be renamed to an empty name|-"
  "--dcs2-single|plain.eps|1|Input file is not DCS 2.0|-"
)
for row in "${cases[@]}"; do
  IFS='|' read -r cmd args want_status want_text want_plates <<<"$row"
  rm -f out.eps out.eps.*
  eval "set -- $args"
  run "$OMBRASK" "$cmd" "$@" out.eps
  expect_status "$want_status" "$cmd $args"
  [ -z "$want_text" ] || expect_contains "$out" "$want_text" "$cmd $args"
  if [ "$want_plates" = "-" ]; then
    left=$(ls out.eps* 2>/dev/null)
    [ -z "$left" ] || fail "$cmd $args: output written although it failed: $left"
  else
    expect_eq "$(plate_names out.eps)" "$want_plates" "$cmd $args: plates"
    if [ "$cmd" = --dcs2-single ]; then
      while IFS='|' read -r name off len; do
        src=four.eps.$name
        [ "$name" = "Process_Cyan" ] && src=four.eps.Cyan
        [ "$name" = "Spot Blue" ] && src="blue.eps.Spot Blue"
        tail -c +"$((10#$off + 1))" out.eps | head -c "$((10#$len))" | cmp -s - "$src" ||
          fail "$cmd $args: $name not at its offset"
      done < <(plate_offsets out.eps)
    else
      for p in Cyan Magenta Black "Spot Orange"; do
        cmp -s "four.eps.$p" "out.eps.$p" || fail "$cmd $args: plate file $p"
      done
      [ ! -e out.eps.Yellow ] || fail "$cmd $args: missing separation written"
    fi
  fi
done
# The tolerance itself: a box 2 points wider combines with --combine-tolerance 2, not with 1.
sed 's/ 60 40/ 62 40/' blue-only.eps >wide.eps
for t in 2 1; do
  run "$OMBRASK" --dcs2-single --combine-tolerance $t --combine-separations wide.eps four.eps tol.eps
  if [ $t = 2 ]; then expect_status 0 "tolerance 2"; else expect_status 1 "tolerance 1"; fi
done
expect_contains "$out" "Bounding Boxes don't match" "tolerance 1 message"
# The rebuilt colour comments name what was written, under the new names.
run "$OMBRASK" --dcs2-single --rename-separation Cyan "Process Cyan" --combine-separations blue-only.eps four.eps named.eps
expect_status 0 "renamed and combined"
expect_eq "$(grep -a '^%%Document\|^%%CMYK\|^%%RGB\|^%%+' named.eps | tr -d '\r')" "%%DocumentProcessColors: Magenta Yellow Black
%%DocumentCustomColors: (Process Cyan) (Spot Orange) (Spot Blue)
%%CMYKCustomColor: 1 0 0 0 (Process Cyan)
%%+ 0 0.5 1 0 (Spot Orange)
%%RGBCustomColor: 0 0 1 (Spot Blue)" "rebuilt colour comments"

# Names from the document itself are made safe for file names; the comments keep them.
sed 's/(Black) EPS Local four.eps.Black/(..\/..\/Black) EPS Local four.eps.Black/' four.eps >unsafe.eps
mkdir sub
run "$OMBRASK" --dcs2-multi unsafe.eps sub/out.eps
expect_status 0 "multi-file with an unsafe separation name"
cmp -s four.eps.Black "sub/out.eps..._.._Black" || fail "unsafe name not made safe"
expect_contains "$(cat sub/out.eps)" "%%PlateFile: (../../Black) EPS Local out.eps..._.._Black"$'\r' "comment keeps the name, the file named beside the main file"
[ "$(ls -A sub | wc -l)" = 6 ] || fail "unexpected files: $(ls -A sub)"
run "$OMBRASK" --dcs2-multi --output - four.eps
expect_status 1 "multi-file form on standard output"
expect_contains "$err" "needs an output file name" "multi-file to standard output message"
expect_eq "$out" "" "multi-file to standard output: nothing on standard output"
ls ./.Cyan ./-.Cyan 2>/dev/null && fail "plate files written for standard output"

# --- Composite from the separations ----------------------------------------------------------
# cmyk_at FILE.pam X Y: the four ink bytes of a pixel (row 0 at the top).
cmyk_at() {
  local hdr
  hdr=$(grep -a -b -m1 '^ENDHDR' "$1" | cut -d: -f1)
  od -An -tu1 -j "$((hdr + 7 + 4 * ($3 * 60 + $2)))" -N4 "$1" | tr -s ' ' | sed 's/^ //'
}
render_cmyk() { gs -q -dSAFER -dNOPAUSE -dBATCH -dEPSCrop -sDEVICE=pamcmyk32 -r72 -sOutputFile="$2" "$1"; }
# Sample points (image x, y) in each area and the inks expected there.
samples=("10 29|255 0 255 0" "10 9|255 0 0 0" "30 29|0 0 255 0" "30 9|0 255 0 0")
printf '%%%%CMYKCustomColor: 1 0 0 0 (Spot Orange)\n%%%%RGBCustomColor: 1 1 1 (Black)\n' >colours.txt
comp_cases=(
  "four.eps|--replace-composite|0 127 255 0|0 0 0 255"
  "single.eps|--replace-composite|0 127 255 0|0 0 0 255"
  "four.eps|--replace-composite --custom-colours colours.txt|255 0 0 0|0 0 0 0"
)
for row in "${comp_cases[@]}"; do
  IFS='|' read -r input args orange black <<<"$row"
  eval "set -- $args"
  run "$OMBRASK" --dcs2-single "$@" "$input" comp.eps
  expect_status 0 "composite $row"
  check_offsets comp.eps "composite $row"
  grep -aq "the composite the separations make together" comp.eps && fail "$row: old composite kept"
  expect_contains "$(cat comp.eps)" "%%BeginDocument: composite"$'\r' "$row: wrapper"
  render_cmyk comp.eps comp.pam
  for s in "${samples[@]}" "50 9|$orange" "50 29|$black"; do
    IFS='|' read -r xy want <<<"$s"
    set -- $xy
    got=$(cmyk_at comp.pam "$1" "$2")
    # 0.5 of 255 is 127.5: either neighbour is right.
    [ "$got" = "$want" ] || [ "$got" = "${want/127/128}" ] || fail "$row: pixel $xy is $got, expected $want"
  done
done
expect_contains "$out" "Skipping blank separation Black" "blank separation skipped"
# The composite drawn from the separations matches the one the document carries.
run "$OMBRASK" --dcs2-single --replace-composite --quiet four.eps comp.eps
render_cmyk comp.eps comp.pam
render_cmyk four.eps original.pam
for s in "${samples[@]}" "50 29|"; do
  set -- ${s%%|*}
  expect_eq "$(cmyk_at comp.pam "$1" "$2")" "$(cmyk_at original.pam "$1" "$2")" "composite against the original at $1 $2"
done
# With %%Pages: 1 the composite is a page of its own.
sed 's/^%%Title:/%%Pages: 1\n%%Title:/; s/^%%EndComments/&\n%%Page: 1 1/' four.eps >pages.eps
run "$OMBRASK" --dcs2-single --replace-composite --quiet pages.eps comp.eps
expect_status 0 "composite with %%Pages: 1"
expect_contains "$(cat comp.eps)" "%%Page: 1 1"$'\r\n'"%%BeginDocument: composite"$'\r\n' "page wrapper"
grep -v 'Custom' four.eps | sed 's/^%%PlateFile: (Spot Orange)/%%PlateFile: (Mystery)/' >mystery.eps
run "$OMBRASK" --dcs2-single --replace-composite mystery.eps comp-bad.eps
expect_status 1 "unknown colour"
expect_contains "$out" "Unrecognised colour (Mystery)" "unknown colour message"
[ ! -e comp-bad.eps ] || fail "failed composite left an output"
expect_no_temp "composites"
# --debug traces the colours file (and keeps its temporary files).
printf 'not a colour\n%%%%CMYKCustomColor: 0 1 1\n' >>colours.txt
run "$OMBRASK" --debug --dcs2-single --replace-composite --custom-colours colours.txt four.eps comp.eps
expect_status 0 "composite with a partly unrecognised colours file"
expect_contains "$out" "CMYK Colour: 1 0 0 0 (Spot Orange)${NL}RGB Colour: 1 1 1 (Black)${NL}Unrecognised line: not a colour${NL}${NL}Unrecognised line: %%CMYKCustomColor: 0 1 1${NL}${NL}" "colours file trace"

finish
