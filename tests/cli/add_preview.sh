# Adding TIFF and user previews: DOS EPS files checked by independent readers (file,
# tiffinfo, exiftool, ImageMagick), the PostScript section against the input, the picture
# against the page, and the ways the command fails without leaving anything behind.
source "$SRCDIR/tests/cli/lib.sh"
need gs tiffinfo tiffdump convert identify exiftool file

# Grey level 0 (black) to 255 (white), and the colour, of one pixel.
grey() { convert "$1" -format "%[fx:int(255*p{$2,$3}.intensity+0.5)]" info:; }
colour() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:; }
# The page rendered by Ghostscript alone, as raw RGB, for comparing what two files draw.
render() { gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -g100x80 -sOutputFile=- "$1"; }

# A 100 x 80 point page: a black square at the lower left, a red one at the upper right.
cat >page.eps <<'EPS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 100 80
%%Pages: 1
%%EndComments
%%Page: 1 1
0 0 moveto 40 0 lineto 40 40 lineto 0 40 lineto closepath fill
1 0 0 setrgbcolor 60 40 moveto 100 40 lineto 100 80 lineto 60 80 lineto closepath fill
showpage
%%EOF
EPS
"$OMBRASK" --copy --quiet page.eps copy.eps || fail "--copy of the page"

# name|options|bits per sample|samples|compression|colour of the red square (- not checked)|
# the Ghostscript device whose own rendering the preview must equal. The pnm devices are read
# back as portable anymaps once the BMP reader has refused them.
while IFS='|' read -r name opts bits samples compression red device; do
  run "$OMBRASK" $opts page.eps "$name.eps"
  expect_status 0 "$name"
  expect_contains "$(file -b "$name.eps")" "DOS EPS Binary File" "$name: file(1)"
  run "$OMBRASK" --extract-preview --quiet "$name.eps" "$name.tif"
  expect_status 0 "$name: extract preview"
  exiftool -b -TIFFPreview "$name.eps" >"$name.exif.tif"
  cmp -s "$name.exif.tif" "$name.tif" || fail "$name: exiftool finds another preview"
  info=$(tiffinfo -D "$name.tif" 2>"$name.warn")
  [ -s "$name.warn" ] && fail "$name: tiffinfo warns: $(cat "$name.warn")"
  tiffdump "$name.tif" >/dev/null 2>"$name.warn" || fail "$name: tiffdump fails"
  [ -s "$name.warn" ] && fail "$name: tiffdump warns: $(cat "$name.warn")"
  expect_contains "$info" "Image Width: 100 Image Length: 80" "$name: size"
  expect_contains "$info" "Resolution: 72, 72" "$name: resolution"
  expect_contains "$info" "Compression Scheme: $compression" "$name: compression"
  [ "$bits" = 1 ] && ! grep -q 'Bits/Sample' <<<"$info" || expect_contains "$info" "Bits/Sample: $bits" "$name: bits"
  [ "$samples" = 1 ] || expect_contains "$info" "Samples/Pixel: $samples" "$name: samples"
  expect_eq "$(grey "$name.tif" 20 60)" 0 "$name: black square"
  expect_eq "$(grey "$name.tif" 80 60)" 255 "$name: white corner"
  [ "$red" = - ] || expect_eq "$(colour "$name.tif" 80 20)" "$red" "$name: red square"
  gs -q -dNOPAUSE -dBATCH -sDEVICE="$device" -r72 -g100x80 -sOutputFile="$name.ref" page.eps
  [ "$(convert "$name.tif" -depth 8 rgb:- | md5sum)" = "$(convert "$name.ref" -depth 8 rgb:- | md5sum)" ] || fail "$name: pixels differ from Ghostscript's $device rendering"
  # The PostScript section is exactly the copy, and draws what the input draws.
  run "$OMBRASK" --extract-postscript --quiet "$name.eps" "$name.ps"
  cmp -s "$name.ps" copy.eps || fail "$name: PostScript section is not the copy"
  [ "$(render "$name.ps" | md5sum)" = "$(render page.eps | md5sum)" ] || fail "$name: PostScript section draws something else"
  expect_clean "$name"
done <<'CASES'
tiff4|--add-tiff4-preview|1|1|None|0,0,0|bmpmono
tiff4-colour-device|--add-tiff4-preview --device bmp16m|1|1|None|0,0,0|bmpmono
tiff6u|--add-tiff6u-preview|8|3|None|255,0,0|bmp16m
tiff6p|--add-tiff6p-preview|8|3|PackBits|255,0,0|bmp16m
tiff6p-reverse|--add-tiff6p-preview --doseps-reverse|8|3|PackBits|255,0,0|bmp16m
tiff6p-grey|--add-tiff6p-preview --device bmpgray|8|1|PackBits|-|bmpgray
tiff6p-ppm|--add-tiff6p-preview --device ppmraw|8|3|PackBits|255,0,0|ppmraw
tiff6p-pbm|--add-tiff6p-preview --device pbmraw|1|1|PackBits|0,0,0|pbmraw
tiff6u-cmyk|--add-tiff6u-preview --device pamcmyk32|8|3|None|255,0,0|pamcmyk32
gs-tiffg4|--add-tiff-preview --device tiffg4|1|1|CCITT Group 4|0,0,0|tiffg4
gs-tiff24nc|--add-tiff-preview --device tiff24nc|8|3|None|255,0,0|tiff24nc
CASES

# tiffsep writes a file per separation beside the one asked for, as its reference run here
# shows; those written beside the preview go with the run's temporary directory.
run "$OMBRASK" --add-tiff-preview --device tiffsep --quiet page.eps tiffsep.eps
expect_status 0 "tiffsep"
run "$OMBRASK" --extract-preview --quiet tiffsep.eps tiffsep.tif
expect_status 0 "tiffsep: extract preview"
expect_contains "$(tiffinfo tiffsep.tif 2>&1)" "Photometric Interpretation: separated" "tiffsep: CMYK composite"
gs -q -dNOPAUSE -dBATCH -sDEVICE=tiffsep -r72 -g100x80 -sOutputFile=tiffsep.ref page.eps
for plate in Cyan Magenta Yellow Black; do
  [ -e "tiffsep.ref($plate).tif" ] || fail "tiffsep wrote no $plate separation; the leftover check tests nothing"
done
[ "$(convert tiffsep.tif -depth 8 cmyk:- | md5sum)" = "$(convert tiffsep.ref -depth 8 cmyk:- | md5sum)" ] ||
  fail "tiffsep: pixels differ from Ghostscript's tiffsep rendering"
expect_clean "tiffsep: separation files"

# PackBits decodes to the same pixels as the uncompressed preview.
[ "$(convert tiff6p.tif -depth 8 rgb:- | md5sum)" = "$(convert tiff6u.tif -depth 8 rgb:- | md5sum)" ] || fail "PackBits preview decodes to other pixels"
# --doseps-reverse puts the preview first: the TIFF starts at byte 30.
expect_contains "$(file -b tiff6p-reverse.eps)" "TIFF starts at byte 30 " "reversed order"
# The TIFF 4 preview really is one bit deep whatever --device says.
cmp -s tiff4.tif tiff4-colour-device.tif || fail "--device changed the TIFF 4 preview"

# The metafile and interchange previews reach their writers with the rendered page: a
# metafile section in a DOS EPS file, a 1-bit preview of the page's size in the EPSI file.
run "$OMBRASK" --add-metafile-preview --quiet page.eps wmf.eps
expect_status 0 "--add-metafile-preview"
expect_contains "$(file -b wmf.eps)" "Metafile starts at byte" "--add-metafile-preview container"
run "$OMBRASK" --add-interchange-preview --quiet page.eps epsi.eps
expect_status 0 "--add-interchange-preview"
expect_eq "$(grep -a '^%%BeginPreview:' epsi.eps | tr -d '\r')" "%%BeginPreview: 100 80 1 80" "--add-interchange-preview size"
expect_clean "metafile and interchange previews"

# The PICT preview goes to the Macintosh container asked for.
run "$OMBRASK" --add-pict-preview --mac-single --quiet page.eps pict.as
expect_status 0 "--add-pict-preview"
expect_contains "$(file -b pict.as)" "AppleSingle" "--add-pict-preview container"
# Extracting from the Macintosh container gives back the copy and the picture.
run "$OMBRASK" --extract-postscript --quiet pict.as pict.ps
expect_status 0 "--extract-postscript of AppleSingle"
cmp -s pict.ps copy.eps || fail "--extract-postscript of AppleSingle is not the copy"
run "$OMBRASK" --extract-preview --quiet pict.as pict.pict
expect_status 0 "--extract-preview of AppleSingle"
expect_eq "$(identify -format '%m %wx%h' pict.pict)" "PICT 100x80" "--extract-preview of AppleSingle"
expect_clean "--add-pict-preview"

# With --bbox the copy carries the measured boxes and the preview the measured size.
run "$OMBRASK" --add-tiff6u-preview --bbox --quiet page.eps measured.eps
expect_status 0 "--bbox preview"
run "$OMBRASK" --extract-postscript --quiet measured.eps measured.ps
expect_eq "$(grep '^%%BoundingBox:' measured.ps)" "%%BoundingBox: 0 0 100 80" "--bbox preview: box"
expect_contains "$(grep '^%%HiResBoundingBox:' measured.ps)" "%%HiResBoundingBox: " "--bbox preview: fine box"
"$OMBRASK" --extract-preview --quiet measured.eps measured.tif
expect_contains "$(tiffinfo measured.tif 2>&1)" "Image Width: 100 Image Length: 80" "--bbox preview: size"

# User previews: a BMP or PNM becomes a PackBits TIFF of the same pixels; a TIFF is attached
# unchanged.
gs -q -dNOPAUSE -dBATCH -sDEVICE=bmp16m -g100x80 -sOutputFile=user.bmp page.eps
convert user.bmp user.ppm
for user in user.bmp user.ppm; do
  run "$OMBRASK" --add-user-preview "$user" --quiet page.eps "$user.eps"
  expect_status 0 "user preview $user"
  "$OMBRASK" --extract-preview --quiet "$user.eps" "$user.tif"
  expect_contains "$(tiffinfo "$user.tif" 2>&1)" "Compression Scheme: PackBits" "user preview $user: compression"
  [ "$(convert "$user.tif" -depth 8 rgb:- | md5sum)" = "$(convert "$user" -depth 8 rgb:- | md5sum)" ] || fail "user preview $user: pixels differ"
  expect_clean "user preview $user"
done
run "$OMBRASK" --add-user-preview tiff6u.tif --quiet page.eps user-tiff.eps
expect_status 0 "user TIFF preview"
exiftool -b -TIFFPreview user-tiff.eps | cmp -s - tiff6u.tif || fail "user TIFF preview not attached unchanged"

# A regular output is filled in place, its header written last; standard output cannot be
# rewound and gets the same bytes through temporary files. Only the TIFF clock may differ.
undated() { perl -0777 -pe 's/\d{4}:\d\d:\d\d \d\d:\d\d:\d\d/DATE/g' "$1"; }
dcs2=$FIXTURES/dcs2/four.eps
while IFS='|' read -r name opts input; do
  run "$OMBRASK" $opts --quiet "$input" "$name.file.eps"
  expect_status 0 "$name: to a file"
  "$OMBRASK" $opts --quiet "$input" --output - >"$name.stdout.eps" || fail "$name: to standard output"
  [ "$(undated "$name.file.eps" | md5sum)" = "$(undated "$name.stdout.eps" | md5sum)" ] || fail "$name: the file and standard output differ"
  expect_clean "$name: file and standard output"
done <<CASES
tiff6p-both|--add-tiff6p-preview|page.eps
tiff6p-reverse-both|--add-tiff6p-preview --doseps-reverse|page.eps
user-tiff-both|--add-user-preview tiff6u.tif --doseps-reverse|page.eps
dcs2-both|--add-tiff4-preview|$dcs2
dcs2-reverse-both|--add-tiff6p-preview --doseps-reverse|$dcs2
CASES
# The plate offsets of the DCS 2.0 copy point at the plates wherever the PostScript section
# starts: each extracted copy is the DCS 2.0 copy of the input on its own.
"$OMBRASK" --copy --quiet "$dcs2" dcs2.copy.eps || fail "--copy of the DCS 2.0 file"
for name in dcs2-both dcs2-reverse-both; do
  "$OMBRASK" --extract-postscript --quiet "$name.file.eps" "$name.ps" || fail "$name: extract"
  cmp -s "$name.ps" dcs2.copy.eps || fail "$name: PostScript section is not the DCS 2.0 copy"
done

# Failures: the message, exit status 1, no output and no temporary file.
printf 'neither TIFF nor metafile\n' >text.prev
printf 'II' >short.prev
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%EndComments\n0 0 moveto 10 10 lineto stroke\n' >nobox.eps
cp page.eps 'in put.eps'
while IFS='|' read -r what opts input output message; do
  run "$OMBRASK" $opts "$input" "$output"
  expect_status 1 "$what"
  expect_contains "$out" "$message" "$what"
  [ -e "$output" ] && fail "$what: output written"
  expect_clean "$what"
done <<'CASES'
preview neither TIFF nor metafile|--add-user-preview text.prev|page.eps|bad.eps|Preview file "text.prev" is not TIFF or Windows Metafile
preview of two bytes|--add-user-preview short.prev|page.eps|bad.eps|Preview file "short.prev" is not TIFF or Windows Metafile
missing user preview|--add-user-preview missing.prev|page.eps|bad.eps|missing.prev
EPS without a bounding box|--add-tiff6u-preview|nobox.eps|bad.eps|EPS had unacceptable warnings or errors.
output directory missing|--add-tiff6p-preview|in put.eps|no/such/dir/out.eps|no/such/dir/out.eps
Ghostscript device writes no TIFF|--add-tiff-preview --device bmp16m|page.eps|bad.eps|Ghostscript device "bmp16m" did not write TIFF: --add-tiff-preview needs a TIFF device
Ghostscript missing|--add-tiff6p-preview --gs /nonexistent|page.eps|bad.eps|Couldn't make preview image
CASES
cmp -s page.eps 'in put.eps' || fail "input changed"

# Writing over the input replaces it only when the new file is complete.
cp page.eps same.eps
run "$OMBRASK" --add-tiff6p-preview --quiet --gs /nonexistent same.eps same.eps
expect_status 1 "failed preview over the input"
cmp -s page.eps same.eps || fail "failed preview over the input destroyed it"
run "$OMBRASK" --add-tiff6p-preview --quiet same.eps same.eps
expect_status 0 "preview over the input"
"$OMBRASK" --extract-postscript --quiet same.eps same.ps
cmp -s same.ps copy.eps || fail "preview over the input: PostScript section is not the copy"
"$OMBRASK" --extract-preview --quiet same.eps same.tif
[ "$(convert same.tif -depth 8 rgb:- | md5sum)" = "$(convert tiff6p.tif -depth 8 rgb:- | md5sum)" ] || fail "preview over the input: other pixels"
expect_clean "preview over the input"

# The render is read while the interpreter writes it. An interpreter that writes another format
# than the device's (here a PPM), or opens its output twice, still gives the page's pixels.
cat >gs-ppm <<SH
#!/bin/sh
for a; do case \$a in -sOutputFile=*) o=\${a#-sOutputFile=} ;; esac; done
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -g100x80 -sOutputFile=- "$WORK/page.eps" >"\$o"
SH
cat >gs-twice <<SH
#!/bin/sh
for a; do case \$a in -sOutputFile=*) o=\${a#-sOutputFile=} ;; esac; done
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bmp16m -r72 -g100x80 -sOutputFile="$WORK/whole.bmp" "$WORK/page.eps"
head -c 100 "$WORK/whole.bmp" >"\$o"
tail -c +101 "$WORK/whole.bmp" >>"\$o"
SH
chmod +x gs-ppm gs-twice
for fake in gs-ppm gs-twice; do
  run "$OMBRASK" --add-tiff6p-preview --quiet --gs "./$fake" page.eps "$fake.eps"
  expect_status 0 "$fake"
  "$OMBRASK" --extract-preview --quiet "$fake.eps" "$fake.tif"
  [ "$(convert "$fake.tif" -depth 8 rgb:- | md5sum)" = "$(convert tiff6p.tif -depth 8 rgb:- | md5sum)" ] || fail "$fake: other pixels"
  expect_clean "$fake"
done

finish
