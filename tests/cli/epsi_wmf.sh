# Interchange (EPSI) and Windows metafile previews end to end: the EPSI lines byte by byte,
# its hex data decoded and compared with Ghostscript's own rendering, the EPSI file
# re-rendered; the metafile extracted and read by libwmf, its size against the DOS EPS header;
# and the refusals, which leave nothing behind.
source "$SRCDIR/tests/cli/lib.sh"
need gs xxd pnminvert convert identify compare file wmf2gd wmf2svg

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

# ImageMagick's EPSI writer puts %%BeginDefaults before the preview: that preview is still the
# one replaced. The result is byte for byte what the same file without its old preview gives,
# keeps the defaults, and draws what the input draws.
render page.eps png16m >page.png
convert page.png EPSI:magick.epsi
expect_eq "$(grep -c '^%%BeginPreview: 100 80 1 ' magick.epsi)" 1 "ImageMagick EPSI: its own preview"
[ "$(grep -n '^%%BeginDefaults' magick.epsi | cut -d: -f1)" -lt "$(grep -n '^%%BeginPreview' magick.epsi | cut -d: -f1)" ] ||
  fail "ImageMagick EPSI: defaults no longer before the preview; this case tests nothing"
sed '/^%%BeginPreview/,/^%%EndPreview/d' magick.epsi >magick-plain.eps
run "$OMBRASK" --add-interchange-preview --quiet --device bmpgray magick.epsi magick-new.eps
expect_status 0 "ImageMagick EPSI"
run "$OMBRASK" --add-interchange-preview --quiet --device bmpgray magick-plain.eps magick-plain-new.eps
expect_status 0 "ImageMagick EPSI without its preview"
expect_eq "$(grep -c '^%%BeginPreview' magick-new.eps)" 1 "ImageMagick EPSI: previews"
expect_eq "$(grep -c '^%%EndPreview' magick-new.eps)" 1 "ImageMagick EPSI: preview ends"
expect_eq "$(grep -c '^%%BeginPreview: 100 80 8 ' magick-new.eps)" 1 "ImageMagick EPSI: the new preview"
expect_eq "$(grep -c '^%%BeginDefaults' magick-new.eps)" 1 "ImageMagick EPSI: defaults kept"
cmp -s magick-new.eps magick-plain-new.eps || fail "ImageMagick EPSI: not the same as without its old preview"
[ "$(render magick-new.eps ppmraw | md5sum)" = "$(render magick.epsi ppmraw | md5sum)" ] ||
  fail "ImageMagick EPSI: the result draws something else"
expect_clean "ImageMagick EPSI"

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

# --- Metafile ---
# 99 x 61 points, so that PNM rows (unpadded) are shorter than the metafile's 4-byte rows.
sed -e 's/0 0 100 80/0 0 99 61/' -e 's/0 74 100 4/0 55 99 4/' -e 's/100 40/99 40/' \
  -e 's/100 80/99 61/' -e 's/60 80/60 61/' page.eps >wpage.eps
"$OMBRASK" --copy --quiet wpage.eps wcopy.eps || fail "--copy of the metafile page"
u16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }
# Grey levels of a picture averaged over 10 x 10 cells, as a PGM: the libwmf drawing smooths
# what it stretches, so pixels are compared by area.
cells() { convert "$1" -alpha off -colorspace gray -scale 10% -depth 8 "$2"; }

# name|options|bits per pixel (the BMP reader turns palette pictures into colour ones)|
# Ghostscript device and resolution of the reference rendering
while IFS='|' read -r name opts depth device dpi; do
  run "$OMBRASK" --add-metafile-preview --quiet $opts wpage.eps "$name.eps"
  expect_status 0 "$name"
  expect_contains "$(file -b "$name.eps")" "DOS EPS Binary File" "$name: file(1)"
  expect_eq "$(u32 "$name.eps" 20)$(u32 "$name.eps" 24)" "00" "$name: no TIFF section"
  wmf_begin=$(u32 "$name.eps" 12)
  wmf_length=$(u32 "$name.eps" 16)
  case "$opts" in *--doseps-reverse*) expect_eq "$wmf_begin" 30 "$name: metafile first" ;; esac
  expect_eq "$(stat -c %s "$name.eps")" "$((30 + $(u32 "$name.eps" 8) + wmf_length))" "$name: file size against the header"
  run "$OMBRASK" --extract-preview --quiet "$name.eps" "$name.wmf"
  expect_status 0 "$name: extract preview"
  # The placeable header, then the metafile whose size field matches what was written.
  expect_eq "$(stat -c %s "$name.wmf")" "$((22 + wmf_length))" "$name: extracted size"
  expect_eq "$((2 * $(u32 "$name.wmf" 28)))" "$wmf_length" "$name: 2 x size against the DOS EPS header"
  h=$(u16 "$name.wmf" 56)
  w=$(u16 "$name.wmf" 58)
  expect_eq "$(u16 "$name.wmf" 102)" "$depth" "$name: bits per pixel"
  # libwmf lists the records: window origin and extent, then one stretch-DIB per band.
  bytewidth=$(( (w * depth + 31) / 32 * 4 ))
  ny=$(( 64000 / bytewidth ))
  bands=$(( (h + ny - 1) / ny ))
  records=$(wmf2svg --wmf-diagnostics -o "$name.svg" "$name.wmf" 2>&1 | grep '^New Record:' | awk '{print $3}' | uniq -c | xargs)
  expect_eq "$records" "1 SETWINDOWORG 1 SETWINDOWEXT $bands STRETCHDIB" "$name: records"
  # libwmf draws the page Ghostscript renders.
  wmf2gd -t png --maxwidth="$w" --maxheight="$h" --maxsize -o "$name.png" "$name.wmf" >/dev/null 2>&1 || fail "$name: wmf2gd"
  expect_eq "$(identify -format %wx%h "$name.png")" "${w}x$h" "$name: drawn size"
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE="$device" -r"$dpi" -g"${w}x$h" -sOutputFile="$name.ref" wpage.eps
  cells "$name.png" "$name.a.pgm"
  cells "$name.ref" "$name.b.pgm"
  pae=$(compare -metric PAE "$name.a.pgm" "$name.b.pgm" null: 2>&1 | sed 's/ .*//')
  [ "${pae%.*}" -le 6554 ] 2>/dev/null || fail "$name: drawing differs from Ghostscript's $device rendering (peak error $pae of 65535)"
  run "$OMBRASK" --extract-postscript --quiet "$name.eps" "$name.ps"
  cmp -s "$name.ps" wcopy.eps || fail "$name: PostScript section is not the copy"
  expect_clean "$name"
done <<'CASES'
wmf-mono|--device bmpmono|1|bmpmono|72
wmf-16|--device bmp16|24|bmp16|72
wmf-grey|--device bmpgray|8|bmpgray|72
wmf-256|--device bmp256|24|bmp256|72
wmf-colour||24|bmp16m|72
wmf-reverse|--doseps-reverse|24|bmp16m|72
wmf-pnm|--device pnmraw|24|pnmraw|72
wmf-pgm|--device pgmraw|8|pgmraw|72
wmf-pbm|--device pbmraw|1|pbmraw|72
wmf-bands|--dpi 300|24|bmp16m|300
wmf-downscaled|--dpi 72 --dpi-render 300|24|bmp16m|72
wmf-downscaled-grey|--device pgmraw --dpi 72 --dpi-render 216|8|pgmraw|72
CASES

# Boxes the 16-bit records cannot hold are refused with a reason, and nothing is left behind.
# name|bounding box|device|reason
while IFS='|' read -r name box device why; do
  sed "s/0 0 99 61/$box/" wpage.eps >"$name.in.eps"
  run "$OMBRASK" --add-metafile-preview --device "$device" "$name.in.eps" "$name.eps"
  expect_status 1 "$name"
  expect_contains "$out" "$why" "$name: message"
  [ -e "$name.eps" ] && fail "$name: output written"
  expect_clean "$name"
done <<'CASES'
wmf-row-too-long|0 0 21334 2|bmp16m|a row exceeds the 64000 bytes of one metafile record
wmf-too-tall|0 0 2 32768|bmpmono|metafile coordinates end at 32767
wmf-cmyk|0 0 99 61|bmp32b|only 1, 4, 8 and 24 bits a pixel can be written
CASES

# A DCS 2.0 document keeps its separations behind a metafile preview, in both section orders:
# every plate comment points at exactly the bytes of its separation in the output.
mkdir dcs && cp "$FIXTURES"/dcs2/* dcs/
cd dcs || exit 1 # plate files are named relative to the working directory
"$OMBRASK" --dcs2-single --quiet four.eps single.eps || fail "DCS 2.0 single-file fixture"
for order in "" --doseps-reverse; do
  run "$OMBRASK" --add-metafile-preview --quiet $order single.eps wmf.eps
  expect_status 0 "DCS 2.0 metafile preview $order"
  plates=0
  while IFS='|' read -r name off len; do
    plates=$((plates + 1))
    tail -c +"$((10#$off + 1))" wmf.eps | head -c "$((10#$len))" | cmp -s - "four.eps.$name" ||
      fail "DCS 2.0 metafile preview $order: plate $name not at $off"
  done < <(grep -a '^%%PlateFile: (' wmf.eps | sed -n 's/^%%PlateFile: (\(.*\)) EPS #\([0-9]\{10\}\) \([0-9]\{10\}\)\r$/\1|\2|\3/p')
  expect_eq "$plates" 5 "DCS 2.0 metafile preview $order: plate comments"
done
expect_eq "$(u32 wmf.eps 12)" 30 "DCS 2.0 metafile preview reversed: metafile first"
run "$OMBRASK" --add-interchange-preview single.eps epsi.eps
expect_status 1 "EPSI of single-file DCS 2.0"
[ -e epsi.eps ] && fail "EPSI of single-file DCS 2.0: output written"
cd .. || exit 1
expect_clean "DCS 2.0"

finish
