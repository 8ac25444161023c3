# PNG, TIFF and JPEG pictures made here by ImageMagick, libtiff's tools and libjpeg's, in every
# layout the readers take, turned into EPS by --copy; Ghostscript renders each EPS and the
# render is compared with the picture's own pixels as an independent decoder gives them:
# exactly for the lossless formats, within one level for JPEG (against djpeg's decoding). Then
# the user preview, the embedded JPEG bytes, the page size, damaged files and the area limit.
source "$SRCDIR/tests/cli/lib.sh"
need gs convert cjpeg djpeg tiffcp tiffinfo python3
pixels() { python3 "$SRCDIR/tests/cli/pixels.py" "$@"; }

# The test pictures: a small photograph, and the same with a transparency ramp.
convert rose: rose.ppm || fail "picture not made"
alpha=(rose: '(' -size 70x46 gradient: ')' -alpha off -compose CopyOpacity -composite)

# render EPS DEVICE OUT: the EPS on a page of the picture's size, one pixel a point.
render() {
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE="$2" -r72 -g70x46 -sOutputFile="$3" "$1" >/dev/null
}

# check NAME INPUT MODE COMPOSITE TOLERANCE REDUCE [REFERENCE]: --copy of INPUT rendered and
# compared with REFERENCE (default the input itself).
check() {
  local name=$1 input=$2 mode=$3 device=ppmraw
  [ "$mode" = cmyk ] && device=pamcmyk32
  run "$OMBRASK" --copy --quiet "$input" "$name.eps"
  expect_status 0 "$name: --copy"
  [ -s "$name.eps" ] || { fail "$name: no EPS written"; return; }
  render "$name.eps" $device "$name.render" || { fail "$name: Ghostscript failed"; return; }
  why=$(pixels "$mode" "${7:-$input}" "$name.render" "$4" "$5" "$6") || fail "$name: $why"
}

# PNG: name | depth, colour type, interlace and tRNS as the file's header says | how it is made.
png_layout() {
  python3 - "$1" <<'EOF'
import struct, sys
d = open(sys.argv[1], 'rb').read()
w, h, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', d[16:29])
print(depth, colour, interlace, 'trns' if b'tRNS' in d else '-')
EOF
}
while IFS='|' read -r name layout how; do
  set -f
  # shellcheck disable=SC2086
  eval "convert $how" 2>/dev/null || { fail "$name: not made"; set +f; continue; }
  set +f
  expect_eq "$(png_layout $name.png)" "$layout" "$name: layout made"
  composite=8
  case $layout in 16*) composite=16 ;; esac
  check "$name" "$name.png" rgb $composite 0 round
done <<'ROWS'
grey1|1 0 0 -|rose: -colorspace Gray -threshold 50% -define png:bit-depth=1 -define png:color-type=0 grey1.png
grey2|2 0 0 -|rose: -colorspace Gray -define png:bit-depth=2 -define png:color-type=0 grey2.png
grey4|4 0 0 -|rose: -colorspace Gray -define png:bit-depth=4 -define png:color-type=0 grey4.png
grey8|8 0 0 -|rose: -colorspace Gray -define png:bit-depth=8 -define png:color-type=0 grey8.png
grey16|16 0 0 -|rose: -colorspace Gray -depth 16 -define png:bit-depth=16 -define png:color-type=0 grey16.png
grey-alpha8|8 4 0 -|"${alpha[@]}" -colorspace Gray -define png:color-type=4 -depth 8 grey-alpha8.png
grey-alpha16|16 4 0 -|"${alpha[@]}" -colorspace Gray -define png:color-type=4 -depth 16 grey-alpha16.png
palette|8 3 0 -|rose: -colors 16 PNG8:palette.png
palette4|4 3 0 -|rose: -colors 16 -define png:bit-depth=4 PNG8:palette4.png
palette-trns|8 3 0 trns|"${alpha[@]}" -colors 16 PNG8:palette-trns.png
rgb8|8 2 0 -|rose: PNG24:rgb8.png
rgb8-trns|8 2 0 trns|rose: -fuzz 20% -transparent white PNG24:rgb8-trns.png
rgb16|16 2 0 -|rose: -depth 16 PNG48:rgb16.png
rgba8|8 6 0 -|"${alpha[@]}" PNG32:rgba8.png
rgba16|16 6 0 -|"${alpha[@]}" -depth 16 PNG64:rgba16.png
rgb8-interlaced|8 2 1 -|rose: -interlace PNG PNG24:rgb8-interlaced.png
palette-interlaced|8 3 1 -|rose: -colors 16 -interlace PNG PNG8:palette-interlaced.png
grey2-interlaced|2 0 1 -|rose: -colorspace Gray -define png:bit-depth=2 -define png:color-type=0 -interlace PNG grey2-interlaced.png
rgba16-interlaced|16 6 1 -|"${alpha[@]}" -depth 16 -interlace PNG PNG64:rgba16-interlaced.png
ROWS

# TIFF: name | what tiffinfo must show | how it is made | colour model | 8-bit reduction.
convert rose: -depth 8 -compress none base.tif && convert rose: -colorspace CMYK -depth 8 \
  -compress none cmyk.tif && convert rose: -monochrome -depth 1 -compress none mono.tif ||
  fail "TIFF bases not made"
while IFS='|' read -r name shows how mode reduce; do
  eval "$how" >/dev/null 2>&1 || { fail "$name: not made"; continue; }
  info=$(tiffinfo "$name.tif" 2>/dev/null | tr -s ' \n' ' ')
  expect_contains "$info" "$shows" "$name: layout made"
  check "$name" "$name.tif" "$mode" 8 0 "$reduce"
done <<'ROWS'
strips|Compression Scheme: None|cp base.tif strips.tif|rgb|round
strips-of-3|Rows/Strip: 3|tiffcp -r 3 base.tif strips-of-3.tif|rgb|round
lzw|Compression Scheme: LZW|tiffcp -c lzw base.tif lzw.tif|rgb|round
deflate|Compression Scheme: AdobeDeflate|tiffcp -c zip base.tif deflate.tif|rgb|round
packbits|Compression Scheme: PackBits|tiffcp -c packbits base.tif packbits.tif|rgb|round
tiles|Tile Width: 16 Tile Length: 16|tiffcp -t -w 16 -l 16 -c lzw base.tif tiles.tif|rgb|round
planes|separate image planes|tiffcp -p separate -c zip base.tif planes.tif|rgb|round
big-endian|Compression Scheme: LZW|tiffcp -B -c lzw base.tif big-endian.tif|rgb|round
bigtiff|Compression Scheme: LZW|tiffcp -8 -c lzw base.tif bigtiff.tif|rgb|round
jpeg-rgb|Photometric Interpretation: RGB color|tiffcp -r 16 -c jpeg:r base.tif jpeg-rgb.tif|rgb|round
jpeg-ycbcr|Photometric Interpretation: YCbCr|tiffcp -r 16 -c jpeg base.tif jpeg-ycbcr.tif|rgb|round
rgb16|Bits/Sample: 16|convert rose: -depth 16 -compress none rgb16.tif|rgb|round
rgba|unassoc-alpha|convert "${alpha[@]}" -depth 8 rgba.tif|rgb|round
rgba-associated|assoc-alpha|convert "${alpha[@]}" -depth 8 -define tiff:alpha=associated rgba-associated.tif|rgb|round
grey8|min-is-black|convert rose: -colorspace Gray -depth 8 grey8.tif|rgb|round
grey16|Bits/Sample: 16|convert rose: -colorspace Gray -depth 16 grey16.tif|rgb|trunc
grey4|Bits/Sample: 4|convert rose: -colorspace Gray -depth 4 grey4.tif|rgb|round
min-is-white|min-is-white|convert rose: -colorspace Gray -define quantum:polarity=min-is-white -compress none min-is-white.tif|rgb|round
bilevel|Bits/Sample: 1|cp mono.tif bilevel.tif|rgb|round
ccitt-g3|CCITT Group 3|convert rose: -monochrome -compress fax ccitt-g3.tif|rgb|round
ccitt-g4|CCITT Group 4|convert rose: -monochrome -compress Group4 ccitt-g4.tif|rgb|round
palette|palette color|convert rose: -colors 16 -type Palette -compress none palette.tif|rgb|trunc
cmyk|Photometric Interpretation: separated|test -s cmyk.tif|cmyk|round
cmyk-planes|separate image planes|tiffcp -p separate cmyk.tif cmyk-planes.tif|cmyk|round
cmyk-tiles|Tile Width: 16|tiffcp -t -w 16 -l 16 -c zip cmyk.tif cmyk-tiles.tif|cmyk|round
cmyk-lzw|Compression Scheme: LZW|tiffcp -c lzw cmyk.tif cmyk-lzw.tif|cmyk|round
cmyk16|Bits/Sample: 16|convert rose: -colorspace CMYK -depth 16 -compress none cmyk16.tif|cmyk|round
ROWS
# CMYK stays CMYK: the EPS draws in DeviceCMYK.
grep -q '^/DeviceCMYK setcolorspace' cmyk.eps || fail "cmyk: not drawn in CMYK"

# JPEG: name | colour model | how it is made | Decode array the EPS must give. The reference
# is libjpeg's own decoding: djpeg for grey and RGB, ImageMagick (through libjpeg) for CMYK,
# which djpeg does not write.
while IFS='|' read -r name mode how decode; do
  eval "$how" 2>/dev/null || { fail "$name: not made"; continue; }
  reference=$name.jpg
  if [ "$mode" = rgb ]; then
    djpeg -pnm "$name.jpg" >"$name.pnm" || fail "$name: djpeg failed"
    reference=$name.pnm
  fi
  check "$name" "$name.jpg" "$mode" 8 1 round "$reference"
  expect_contains "$(cat "$name.eps")" "/Decode [ $decode]" "$name: Decode array"
  expect_contains "$(cat "$name.eps")" "/DCTDecode filter" "$name: embedded, not decoded"
done <<'ROWS'
baseline|rgb|cjpeg -quality 85 rose.ppm >baseline.jpg|0 1 0 1 0 1 
progressive|rgb|cjpeg -progressive rose.ppm >progressive.jpg|0 1 0 1 0 1 
grey|rgb|cjpeg -grayscale rose.ppm >grey.jpg|0 1 
restarts|rgb|cjpeg -restart 1 -sample 1x1 rose.ppm >restarts.jpg|0 1 0 1 0 1 
rgb-components|rgb|cjpeg -rgb rose.ppm >rgb-components.jpg|0 1 0 1 0 1 
after-end|rgb|(cjpeg rose.ppm; printf 'not JPEG data %%%%EOF\n') >after-end.jpg|0 1 0 1 0 1 
cmyk-adobe|cmyk|convert rose: -colorspace CMYK cmyk-adobe.jpg|1 0 1 0 1 0 1 0 
cmyk-progressive|cmyk|convert rose: -colorspace CMYK -interlace JPEG cmyk-progressive.jpg|1 0 1 0 1 0 1 0 
ROWS
expect_contains "$(cat progressive.eps)" "%%LanguageLevel: 3" "progressive: language level"
case $(cat baseline.eps) in *LanguageLevel*) fail "baseline: language level said" ;; esac

# The JPEG's bytes are in the EPS unchanged, as ASCII85 or as hexadecimal text.
unwrap() {
  python3 - "$1" "$2" <<'EOF'
import base64, binascii, sys
text = open(sys.argv[1], 'rb').read()
data = text.split(b'} exec\n', 1)[1]
if sys.argv[2] == 'a85':
    data = base64.a85decode(data.split(b'~>', 1)[0], adobe=False, ignorechars=b' \n')
else:
    data = binascii.unhexlify(b''.join(data.split(b'>', 1)[0].split()))
sys.stdout.buffer.write(data)
EOF
}
unwrap baseline.eps a85 >baseline.back && cmp -s baseline.back baseline.jpg ||
  fail "baseline: JPEG bytes not embedded unchanged (ASCII85)"
run "$OMBRASK" --copy --quiet --image-encode 0 baseline.jpg hex.eps
expect_status 0 "JPEG as hexadecimal"
unwrap hex.eps hex >hex.back && cmp -s hex.back baseline.jpg ||
  fail "baseline: JPEG bytes not embedded unchanged (hexadecimal)"
render hex.eps ppmraw hex.render && why=$(pixels rgb baseline.pnm hex.render 8 1 round) ||
  fail "JPEG as hexadecimal: $why"

# Every encoding and compression of the image writer carries a PNG with transparency.
for encode in 0 1; do
  for compress in 0 1 2; do
    what="rgba8.png --image-encode $encode --image-compress $compress"
    run "$OMBRASK" --copy --quiet --image-encode $encode --image-compress $compress rgba8.png \
      coded.eps
    expect_status 0 "$what"
    render coded.eps ppmraw coded.render && why=$(pixels rgb rgba8.png coded.render 8 0) ||
      fail "$what: $why"
  done
done

# The page follows --dpi for every format: 70 x 46 pixels at 300 dpi are 16.8 x 11.04 points.
for input in rgb8.png strips.tif baseline.jpg; do
  run "$OMBRASK" --copy --quiet --dpi 300 "$input" dpi.eps
  expect_status 0 "$input at 300 dpi"
  expect_contains "$(cat dpi.eps)" "%%BoundingBox: 0 0 17 12" "$input at 300 dpi"
  expect_contains "$(cat dpi.eps)" "%%HiResBoundingBox: 0 0 16.8 11.04" "$input at 300 dpi"
done

# A PAM is a picture too, not a document without DSC comments.
convert rose: -depth 8 rose.pam && check pam rose.pam rgb 8 0 round rose.ppm

# User previews: a PNG goes through the TIFF writer, composited over white; a TIFF keeps its
# bytes, once libtiff has read it; one libtiff cannot read is refused with libtiff's reason.
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 70 46' '%%EndComments' \
  '0 0 moveto 70 46 lineto stroke' '%%EOF' >page.eps
run "$OMBRASK" --add-user-preview rgba8.png page.eps user-png.eps
expect_status 0 "PNG user preview"
run "$OMBRASK" --extract-preview --quiet user-png.eps user-png.tif
expect_status 0 "PNG user preview extracted"
why=$(pixels rgb rgba8.png user-png.tif 8 0) || fail "PNG user preview: $why"
run "$OMBRASK" --add-user-preview lzw.tif page.eps user-tiff.eps
expect_status 0 "TIFF user preview"
run "$OMBRASK" --extract-preview --quiet user-tiff.eps user-tiff.tif
cmp -s user-tiff.tif lzw.tif || fail "TIFF user preview: bytes changed"
head -c 3000 lzw.tif >cut.tif
run "$OMBRASK" --add-user-preview cut.tif page.eps user-cut.eps
expect_status 1 "cut TIFF user preview"
expect_contains "$out" 'Bitmap file "cut.tif" can'"'"'t be read as TIFF: ' "cut TIFF user preview"
[ -e user-cut.eps ] && fail "cut TIFF user preview: output written"

# Pages rendered by Ghostscript's PNG devices are read back like its BMP renders: the preview
# made from each has the same pixels (the transparent page of pngalpha over white).
printf '%s\n' '%!PS-Adobe-3.0 EPSF-3.0' '%%BoundingBox: 0 0 70 46' '%%EndComments' \
  '1 0 0 setrgbcolor 10 10 30 20 rectfill 0 0 1 setrgbcolor 40 5 20 30 rectfill' '%%EOF' \
  >colour.eps
for pair in png16m:bmp16m pnggray:bmpgray pngalpha:bmp16m; do
  for device in ${pair%:*} ${pair#*:}; do
    run "$OMBRASK" --add-tiff6p-preview --quiet --device $device colour.eps "$device.eps"
    expect_status 0 "preview rendered by $device"
    run "$OMBRASK" --extract-preview --quiet "$device.eps" "$device.tif"
    convert "$device.tif" -depth 8 rgb:"$device.rgb" || fail "$device: preview not readable"
  done
  cmp -s "${pair%:*}.rgb" "${pair#*:}.rgb" || fail "preview rendered by ${pair%:*}: not as ${pair#*:}"
done

# Damaged pictures are refused with the reader's reason; nothing is written.
head -c 1500 rgb8.png >cut.png
head -c 1200 baseline.jpg >cut.jpg
head -c 100 baseline.jpg >head.jpg
python3 -c "
import sys
d = bytearray(open('rgb8.png', 'rb').read()); d[40] ^= 0xFF; open('crc.png', 'wb').write(d)"
printf 'II*\0\10\0\0\0\0\0' >no-directory.tif
# A CCITT stream blanked half-way: libtiff only warns and makes up white rows, which must not
# pass for the picture.
python3 -c "
d = bytearray(open('ccitt-g4.tif', 'rb').read()); d[108:200] = bytes(92)
open('ccitt-blank.tif', 'wb').write(d)"
while IFS='|' read -r input message; do
  run "$OMBRASK" --copy "$input" damaged.eps
  expect_status 1 "$input"
  expect_contains "$out" "Bitmap file \"$input\" can't be read as $message" "$input"
  [ -e damaged.eps ] && fail "$input: output written"
  rm -f damaged.eps
done <<'ROWS'
cut.png|PNG: the file ends before its image data does
crc.png|PNG: 
cut.tif|TIFF: 
no-directory.tif|TIFF: 
ccitt-blank.tif|TIFF: Premature EOL at line
cut.jpg|JPEG: it ends before its image data does
head.jpg|JPEG: 
ROWS

# The area limit is met before any pixel is allocated, for every reader.
for input in rgb8.png strips.tif baseline.jpg rose.ppm rose.pam; do
  OMBRASK_AREA_LIMIT=3000 run "$OMBRASK" --copy "$input" limited.eps
  expect_status 1 "$input over the area limit"
  expect_contains "$out" "of 70 x 46 pixels exceeds the area limit of 3000 pixels" \
    "$input over the area limit"
  [ -e limited.eps ] && fail "$input over the area limit: output written"
done
expect_no_temp "images"
finish
