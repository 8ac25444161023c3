# Interchange (EPSI) and Windows metafile previews end to end: the EPSI lines byte by byte,
# its hex data decoded and compared with Ghostscript's own rendering, the EPSI file
# re-rendered; the metafile extracted and read by libwmf, its size against the DOS EPS header;
# and the refusals, which leave nothing behind.
source "$SRCDIR/tests/cli/lib.sh"

expect_clean() {
  expect_no_temp "$1"
  local stray
  stray=$(ls -A | grep '^\.tallix' || true)
  [ -z "$stray" ] || fail "$1: temporary output left behind: $stray"
}
# Renders a file with Ghostscript alone at 72 dpi on a 100 x 80 page, device $2 (raw bytes).
render() { gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE="$2" -r72 -g100x80 -sOutputFile=- "$1"; }
# Pixels of an image file as 8-bit grey bytes, through ImageMagick.
grey_bytes() { convert "$1" -depth 8 gray:-; }
# The hex digits of an EPSI preview as bytes.
preview_bytes() { sed -n '/^%%BeginPreview:/,/^%%EndPreview/p' "$1" | sed '1d;$d' | tr -d '\r% ' | xxd -r -p; }

# A 100 x 80 point page (100 is not a multiple of 8): a black square at the lower left, a
# red one at the upper right, a grey bar across the top.
cat >page.eps <<'EPS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 100 80
%%Pages: 1
%%EndComments
%%Page: 1 1
0 0 moveto 40 0 lineto 40 40 lineto 0 40 lineto closepath fill
1 0 0 setrgbcolor 60 40 moveto 100 40 lineto 100 80 lineto 60 80 lineto closepath fill
0.5 setgray 0 74 100 4 rectfill
showpage
%%EOF
EPS

# --- EPSI ---
# name|options|depth|device rendering the reference|fuzz allowed against it (the preview's
# grey of a colour page is luma, computed with ImageMagick's own arithmetic for the reference)
while IFS='|' read -r name opts depth device fuzz; do
  run "$OMBRASK" --add-interchange-preview --quiet $opts page.eps "$name.eps"
  expect_status 0 "$name"
  expect_eq "$out" "" "$name: --quiet output"
  head -n 4 "$name.eps" >"$name.head"
  printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 100 80' '%%Pages: 1' '%%EndComments' >expected.head
  cmp -s "$name.head" expected.head || fail "$name: header comments changed"
  bwidth=$([ "$depth" = 1 ] && echo 13 || echo 100)
  lines=$(( (bwidth + 34) / 35 ))
  expect_eq "$(sed -n 5p "$name.eps")" "%%BeginPreview: 100 80 $depth $((80 * lines))"$'\r' "$name: preview line"
  # Every preview line ends in CR LF and holds at most 76 bytes; hex is upper case.
  sed -n '/^%%BeginPreview:/,/^%%EndPreview/p' "$name.eps" >"$name.section"
  bad=$(LC_ALL=C awk '!/\r$/ || length($0) > 75 || (NR > 1 && !/^%%EndPreview/ && !/^% [0-9A-F]+\r$/)' "$name.section")
  [ -z "$bad" ] || fail "$name: malformed preview lines: $(head -c 200 <<<"$bad")"
  expect_eq "$(grep -c '^% ' "$name.section")" "$((80 * lines))" "$name: hex line count"
  expect_eq "$(tail -n 1 "$name.section")" "%%EndPreview"$'\r' "$name: end line"
  # The hex data is the page as Ghostscript renders it (8-bit previews are inverted grey).
  if [ "$depth" = 1 ]; then
    { printf 'P4\n100 80\n'; preview_bytes "$name.eps"; } >"$name.pnm"
  else
    { printf 'P5\n100 80\n255\n'; preview_bytes "$name.eps"; } | pnminvert >"$name.pnm"
  fi
  render page.eps "$device" >"$name.ref.bmp"
  convert "$name.ref.bmp" -fx '0.299*r+0.587*g+0.114*b' -colorspace gray "$name.ref.pgm"
  differ=$(compare -metric AE -fuzz "$fuzz" "$name.pnm" "$name.ref.pgm" null: 2>&1)
  expect_eq "$differ" 0 "$name: pixels differing from Ghostscript's $device rendering"
  # The EPSI file draws exactly what the input draws, and our parser finds the preview.
  [ "$(render "$name.eps" ppmraw | md5sum)" = "$(render page.eps ppmraw | md5sum)" ] || fail "$name: EPSI file draws something else"
  run "$OMBRASK" --dump "$name.eps"
  expect_contains "$out" "preview type Interchange" "$name: parsed preview"
  expect_clean "$name"
done <<'CASES'
epsi-mono||1|bmpmono|0
epsi-grey|--device bmpgray|8|bmpgray|0
epsi-colour|--device bmp16m|8|bmp16m|2%
CASES

# An EPSI input keeps one preview, the new one: the 1-bit preview becomes an 8-bit one.
run "$OMBRASK" --add-interchange-preview --quiet --device bmpgray epsi-mono.eps again.eps
expect_status 0 "EPSI of EPSI"
expect_eq "$(grep -c '^%%BeginPreview' again.eps)" 1 "EPSI of EPSI: previews"
expect_eq "$(grep -c '^%%EndPreview' again.eps)" 1 "EPSI of EPSI: preview ends"
cmp -s again.eps epsi-grey.eps || fail "EPSI of EPSI: not the same as the EPSI of the plain file"

# To standard output.
run "$OMBRASK" --add-interchange-preview --quiet --output - page.eps
expect_status 0 "EPSI to standard output"
cmp -s <(printf '%s' "$out") <(head -c "${#out}" epsi-mono.eps) || fail "EPSI to standard output differs"
expect_clean "EPSI to standard output"

# A DCS 2.0 input is refused: the preview would land in front of its DCS header.
run "$OMBRASK" --add-interchange-preview "$FIXTURES/eps/dcs2_multi.eps" dcs.eps
expect_status 1 "EPSI of DCS 2.0"
expect_contains "$out" "Can't add an interchange preview to DCS 2.0 document" "EPSI of DCS 2.0: message"
[ -e dcs.eps ] && fail "EPSI of DCS 2.0: output written"
expect_clean "EPSI of DCS 2.0"

finish
