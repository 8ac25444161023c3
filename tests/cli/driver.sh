#!/usr/bin/env bash
# The main driver once a document is open: --bbox compatibility, the status line and --quiet,
# --debug over --quiet, both documents opened, and the Macintosh description of --dump.
. "$SRCDIR/tests/cli/lib.sh"
need gs tiffinfo convert

P=$OMBRASK
EPS=$FIXTURES/doc/plain.eps
NL='
'

# --- --bbox with a command that cannot use it: reported, cleared, the command still runs.
run "$P" --dump --bbox "$EPS"
expect_status 0 "--dump --bbox"
expect_eq "${out%%"$NL"*}" "Can't use --bbox with this command.  Ignoring --bbox." "--dump --bbox"
expect_contains "$out" "== DSC dump ==" "--dump --bbox still dumps"
expect_eq "${out##*"$NL"}" "OK" "--dump --bbox status line"
# Shown even with --quiet, which hides only the status line here.
run "$P" --dump --quiet -b "$EPS"
expect_status 0 "--dump --quiet -b"
expect_eq "${out%%"$NL"*}" "Can't use --bbox with this command.  Ignoring --bbox." "--quiet -b"
case "$out" in *"${NL}OK"*) fail "--quiet printed the status line" ;; esac

# --- --quiet: the dump itself and nothing else; without it, the dump and "OK".
run "$P" --dump "$EPS"
full=$out
run "$P" --dump --quiet "$EPS"
expect_status 0 "--dump --quiet"
expect_eq "$out" "${full%"${NL}OK"}" "--quiet drops only the status line"
# --debug wins over --quiet, so the status line is back.
run "$P" --quiet --debug --dump "$EPS"
expect_status 0 "--quiet --debug"
expect_eq "${out##*"$NL"}" "OK" "--debug clears --quiet"

# --- A document the command refuses: the reason, then "Failed"; with --quiet only the reason.
printf '%%!PS-Adobe-3.0\n%%%%Pages: 0\n%%%%EndComments\n%%%%EOF\n' >notepsf.ps
run "$P" --copy notepsf.ps out.eps
expect_status 1 "not EPSF"
expect_eq "$out" "Input file \"notepsf.ps\" is not EPSF.${NL}Failed" "not EPSF"
run "$P" --quiet --copy notepsf.ps out.eps
expect_status 1 "not EPSF, quiet"
expect_eq "$out" "Input file \"notepsf.ps\" is not EPSF." "not EPSF, quiet"
[ ! -e out.eps ] || fail "a refused document left an output"

# --- Both documents are opened even when the first is refused, and each reason is shown.
run "$P" --dcs2-single --combine-separations notepsf.ps notepsf.ps out.eps
expect_status 1 "two refused documents"
expect_eq "$out" "Input file \"notepsf.ps\" is not EPSF.${NL}Input file \"notepsf.ps\" is not EPSF.${NL}Failed" \
  "two refused documents"

# --- --dump of a Macintosh container: its description comes before the DSC dump.
# AppleSingle: header, two entries (Finder information, data fork), then their data.
size=$(stat -c %s "$EPS")
be32() { printf "\\$(printf %03o $(($1 >> 24 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 & 255)))"; }
{
  printf '\000\005\026\000\000\002\000\000'
  head -c 16 /dev/zero
  printf '\000\002'
  be32 9; be32 50; be32 32
  be32 1; be32 82; be32 "$size"
  printf 'EPSFombr\001'
  head -c 23 /dev/zero
  cat "$EPS"
} >single.as
[ "$(stat -c %s single.as)" = $((82 + size)) ] || fail "AppleSingle fixture has the wrong size"
run "$P" --dump single.as
expect_status 0 "--dump of AppleSingle"
expect_eq "$(printf '%s\n' "$out" | head -n 5)" "Macintosh Binary Format: AppleSingle
 File Type: EPSF
 File Creator: ombr
 Finder Info: 50 32
 Data Fork: 82 $size" "AppleSingle description"
mac_line=$(printf '%s\n' "$out" | grep -n -m1 '^Macintosh Binary Format' | cut -d: -f1)
dsc_line=$(printf '%s\n' "$out" | grep -n -m1 '^== DSC dump ==' | cut -d: -f1)
[ -n "$dsc_line" ] && [ "$mac_line" -lt "$dsc_line" ] || fail "description not before the DSC dump"
[ "$(printf '%s\n' "$out" | grep -c '^Macintosh Binary Format')" = 1 ] || fail "description not shown once"
# A plain EPS file has no description.
run "$P" --dump "$EPS"
case "$out" in *"Macintosh Binary Format"*) fail "plain EPS described as a container" ;; esac

# --- --bbox with --add-pict-preview: reported and cleared, and the preview is still written.
run "$P" --add-pict-preview --bbox --mac-single "$EPS" pict.as
expect_status 0 "--add-pict-preview --bbox"
expect_eq "${out%%"$NL"*}" "Can't use --bbox with this command.  Ignoring --bbox." "pict --bbox"
[ -s pict.as ] || fail "--add-pict-preview --bbox wrote nothing"

# --- The commands that copy the PostScript keep --bbox, except for DCS 2.0 input.
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 10 10\n%%%%PlateFile: (Cyan) EPS Local cyan.eps\n%%%%EndComments\n0 0 moveto 10 10 lineto stroke\n%%%%EOF\n' >dcs2.eps
for cmd in --copy -t4 -t6u -t6p -i -w; do
  run "$P" "$cmd" --bbox dcs2.eps dcs2-out.eps
  expect_eq "${out%%"$NL"*}" "Ignoring --bbox for DCS 2.0." "$cmd --bbox on DCS 2.0"
  case "$out" in *"Can't use --bbox"*) fail "$cmd refused --bbox" ;; esac
  run "$P" "$cmd" --bbox "$EPS" out-bbox.eps
  case "$out" in *"Ignoring --bbox"*) fail "$cmd --bbox ignored on a plain EPS file: $out" ;; esac
done

# --- A successful command with --quiet prints nothing at all.
run "$P" --quiet --copy "$EPS" copy.eps
expect_status 0 "--quiet --copy"
expect_eq "$out$err" "" "--quiet --copy output"
[ -s copy.eps ] || fail "--quiet --copy wrote nothing"
# "--output -" is standard output: the same bytes as the file.
"$P" --quiet --copy --output - "$EPS" >stdout.eps
cmp -s stdout.eps copy.eps || fail "--output - did not write the copy to standard output"

# --- The rendering resolution is raised to --dpi, never lowered: preview sizes in pixels of
# the 100 x 50 point box of the fixture.
for case in "--dpi 144:200x100" "--dpi 72 --dpi-render 300:100x50" "--dpi-render 300 --dpi 36:50x25"; do
  args=${case%%:*}
  rm -f p.eps p.tif
  # shellcheck disable=SC2086
  "$P" --quiet --add-tiff6u-preview $args "$EPS" p.eps && "$P" --quiet --extract-preview p.eps p.tif ||
    fail "$args: no preview"
  size=$(tiffinfo p.tif 2>/dev/null | sed -n 's/.*Image Width: \([0-9]*\) Image Length: \([0-9]*\).*/\1x\2/p')
  expect_eq "$size" "${case##*:}" "preview size with $args"
done

# --- --page-number counts from 1; 0, negative and non-numeric values give the first page.
# (A document with more pages is never accepted as EPS, so only the one page can be rendered.)
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 20 20\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n0.5 setgray 0 0 20 20 rectfill showpage\n%%%%Trailer\n%%%%EOF\n' >grey.eps
for n in 1 0 -4 first; do
  rm -f page.bmp
  "$P" --quiet --bitmap --device bmpgray --page-number "$n" grey.eps page.bmp ||
    fail "--page-number $n: failed"
  grey=$(convert page.bmp -format '%[fx:mean]' info: 2>/dev/null)
  expect_eq "$(printf '%.1f' "$grey")" "0.5" "grey of --page-number $n"
done
run "$P" --bitmap --device bmpgray --page-number 2 grey.eps page2.bmp
expect_status 1 "--page-number beyond the last page"
expect_eq "$out" "Page 2 was asked for, but the document has 1 page
Failed" "--page-number 2 says which page and how many"
[ ! -e page2.bmp ] || fail "--page-number 2 left an output"

expect_no_temp "driver"
finish
